/*
 * Works out which address a request came from and applies the LAN-only setting. Forwarding headers
 * are consulted only when the direct peer is a loopback address; otherwise the peer's own host is
 * used. CheckLANRestriction compares that address by string prefix against the configured
 * prefixes, or the default ones when none are set.
 */
#include "http/lan_helper.hpp"

#include <optional>

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo::http {

namespace {

// "host:port" → host; "[v6]:port" → v6. The whole text when it does not split.
std::string host_of(std::string_view address) {
    if (address.starts_with('[')) {
        size_t close = address.find("]:");
        if (close != std::string_view::npos) return std::string(address.substr(1, close - 1));
        return std::string(address);
    }
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || address.find(':') != colon) return std::string(address);
    return std::string(address.substr(0, colon));
}

bool is_loopback(std::string_view host) { return host.starts_with("127.") || host == "::1"; }

// The first entry of X-Forwarded-For, when present and not blank.
std::optional<std::string> first_forwarded_for(const Request& request) {
    auto forwarded = request.headers.get("X-Forwarded-For");
    if (!forwarded) return std::nullopt;
    std::string first = text::trim(forwarded->substr(0, forwarded->find(',')));
    if (first.empty()) return std::nullopt;
    return first;
}

std::string setting(const repository::SettingsMap& settings, const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

}  // namespace

std::string GetClientIP(const Request& request) {
    std::string remote_host = host_of(request.remote_address);
    if (is_loopback(remote_host)) {
        // Order of preference: CF-Connecting-IP, then the first X-Forwarded-For entry, then
        // X-Real-IP; blank values fall through to the next.
        if (auto v = text::trim(request.headers.value("CF-Connecting-IP")); !v.empty()) return v;
        if (auto first = first_forwarded_for(request)) return *first;
        if (auto v = text::trim(request.headers.value("X-Real-IP")); !v.empty()) return v;
    }
    return remote_host;
}

std::string GetSessionClientAddress(const Request& request) {
    if (is_loopback(host_of(request.remote_address)))
        if (auto first = first_forwarded_for(request)) return *first;
    // Unlike GetClientIP, this keeps the port of the direct address and ignores the other headers.
    return request.remote_address;
}

Status CheckLANRestriction(const Request& request, const repository::SettingsMap& settings) {
    // Only a value starting with '1' turns the check on. A missing setting reads as empty and
    // allows everything.
    if (!setting(settings, "lan_only_mode").starts_with('1')) return {};

    std::string client = GetClientIP(request);
    if (client == "127.0.0.1" || client == "::1" || client == "localhost") return {};

    std::string prefixes = setting(settings, "allowed_ip_prefixes");
    if (prefixes.empty()) prefixes = kDefaultAllowedPrefixes;
    for (const std::string& element : text::split(prefixes, ',')) {
        std::string prefix = text::trim(element);
        if (!prefix.empty() && client.starts_with(prefix)) return {};
    }
    return fail({ErrorKind::Forbidden,
                 fmt::format("Akses Ditolak: Fitur Kunci Jaringan Lokal (LAN-Only) aktif. IP perangkat Anda ({}) "
                             "tidak terdaftar dalam subnet LAN / Wi-Fi sekolah yang diizinkan.",
                             client)});
}

}  // namespace taruvo::http
