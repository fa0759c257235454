/*
 * Table tests for GetClientIP and CheckLANRestriction, each built from a Request holding only a
 * remote address and headers. Header-supplied addresses count only when the peer is loopback. The
 * LAN check then compares the resulting address against comma-separated prefixes taken from the
 * settings.
 */
#include <gtest/gtest.h>

#include "http/lan_helper.hpp"

using namespace taruvo::http;

namespace {
Request request_from(std::string remote, std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request r;
    r.remote_address = std::move(remote);
    for (auto& [k, v] : headers) r.headers.add(k, v);
    return r;
}
}  // namespace

// The port and IPv6 brackets are stripped. Headers are ignored from a non-loopback peer. From
// loopback, CF-Connecting-IP is taken over X-Forwarded-For, and X-Forwarded-For's first entry,
// trimmed, over X-Real-IP. An empty first entry falls through to X-Real-IP, and an unparsable
// remote is returned unchanged.
TEST(GetClientIP, ProxyHeadersTrustedOnlyFromLoopback) {
    struct Case {
        std::string remote;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string expected;
    } cases[] = {
        {"100.64.0.5:5555", {}, "100.64.0.5"},
        {"100.64.0.5:5555", {{"X-Forwarded-For", "192.168.1.9"}}, "100.64.0.5"},
        {"100.64.0.5:5555", {{"CF-Connecting-IP", "10.0.0.1"}}, "100.64.0.5"},
        {"127.0.0.1:40000", {{"X-Forwarded-For", " 192.168.1.9 , 10.0.0.1"}}, "192.168.1.9"},
        {"127.0.0.1:40000", {{"CF-Connecting-IP", " 10.1.1.1 "}, {"X-Forwarded-For", "192.168.1.9"}}, "10.1.1.1"},
        {"127.0.0.1:40000", {{"X-Real-IP", "172.16.0.4"}}, "172.16.0.4"},
        {"127.0.0.1:40000", {{"X-Forwarded-For", " , 1.2.3.4"}, {"X-Real-IP", "172.16.0.4"}}, "172.16.0.4"},
        {"127.0.0.1:40000", {}, "127.0.0.1"},
        {"[::1]:40000", {{"X-Real-IP", "10.9.9.9"}}, "10.9.9.9"},
        {"[fe80::1]:40000", {}, "fe80::1"},
        {"not-an-address", {}, "not-an-address"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetClientIP(request_from(c.remote, c.headers)), c.expected) << c.remote;
}

TEST(CheckLANRestriction, AdmissionTable) {
    // The prefix list most admission cases share.
    taruvo::repository::SettingsMap on = {{"lan_only_mode", "1"}, {"allowed_ip_prefixes", "192.168.,10.,172.16.,127.0.0.1,::1"}};
    struct Case {
        taruvo::repository::SettingsMap settings;
        std::string remote;
        bool admitted;
    } cases[] = {
        {{}, "100.64.0.5:1", true},
        {{{"lan_only_mode", ""}}, "100.64.0.5:1", true},
        {{{"lan_only_mode", "0"}}, "100.64.0.5:1", true},
        {{{"lan_only_mode", "true"}}, "100.64.0.5:1", true},
        {{{"lan_only_mode", "1yes"}}, "100.64.0.5:1", false},
        {on, "100.64.0.5:1", false},
        {on, "10.0.0.7:1", true},
        {on, "192.168.1.20:1", true},
        {on, "172.16.9.9:1", true},
        {on, "172.17.0.1:1", false},
        {on, "127.0.0.1:1", true},
        {on, "[::1]:1", true},
        {on, "[::ffff:10.0.0.7]:1", false},  // IPv6 form does not match an IPv4 prefix
        {{{"lan_only_mode", "1"}, {"allowed_ip_prefixes", ""}}, "10.2.3.4:1", true},
        {{{"lan_only_mode", "1"}, {"allowed_ip_prefixes", " 100.64. , ,"}}, "100.64.0.5:1", true},
        {{{"lan_only_mode", "1"}, {"allowed_ip_prefixes", "100.64."}}, "10.2.3.4:1", false},
    };
    for (const auto& c : cases) {
        auto result = CheckLANRestriction(request_from(c.remote), c.settings);
        EXPECT_EQ(result.has_value(), c.admitted) << c.remote;
    }
}

TEST(CheckLANRestriction, RefusalNamesTheAddress) {
    // The refusal names the forwarded address taken from the loopback peer's header, not the
    // peer's own address.
    auto result = CheckLANRestriction(request_from("127.0.0.1:9", {{"X-Forwarded-For", "100.64.0.5"}}),
                                      {{"lan_only_mode", "1"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "Akses Ditolak: Fitur Kunci Jaringan Lokal (LAN-Only) aktif. IP perangkat Anda (100.64.0.5) tidak "
              "terdaftar dalam subnet LAN / Wi-Fi sekolah yang diizinkan.");
}
