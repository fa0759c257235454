#include "config/config.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/strings.hpp"

namespace taruvo::config {

namespace {
// "Set and non-empty": an empty variable counts as unset.
std::optional<std::string> non_empty(const EnvLookup& lookup, const char* name) {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Decimal with an optional sign and nothing else; anything else is nullopt.
std::optional<int> parse_int(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}
}  // namespace

Config LoadConfig(const EnvLookup& lookup) {
    Config cfg;
    if (auto v = non_empty(lookup, "APP_PORT")) cfg.Port = *v;
    if (auto v = non_empty(lookup, "DB_PATH")) cfg.DBPath = *v;
    if (auto v = non_empty(lookup, "DB_BUSY_TIMEOUT")) {
        if (auto parsed = parse_int(*v)) cfg.BusyTimeout = *parsed;
    }
    if (auto v = non_empty(lookup, "DB_SYNC_ANSWERS")) {
        // Only an explicit "off" gives up waiting for the disk.
        std::string value = text::to_lower(text::trim(*v));
        cfg.SyncAnswers = !(value == "off" || value == "0" || value == "false" || value == "no");
    }
    if (auto v = non_empty(lookup, "APP_PORT_FILE")) cfg.PortFile = *v;
    // Unreadable or negative values keep the default.
    auto read_count = [&](const char* name, size_t& target) {
        if (auto v = non_empty(lookup, name))
            if (auto parsed = parse_int(text::trim(*v)); parsed && *parsed >= 0) target = static_cast<size_t>(*parsed);
    };
    read_count("HTTP_MAX_CONNECTIONS", cfg.MaxConnections);
    read_count("HTTP_MAX_CONNECTIONS_PER_ADDRESS", cfg.MaxConnectionsPerAddress);
    read_count("HTTP_BODY_MEMORY_MB", cfg.BodyMemoryMB);
    if (cfg.BodyMemoryMB == 0) cfg.BodyMemoryMB = 256;
    if (auto v = non_empty(lookup, "TLS_CERT_FILE")) cfg.TLSCertFile = text::trim(*v);
    if (auto v = non_empty(lookup, "TLS_KEY_FILE")) cfg.TLSKeyFile = text::trim(*v);
    if (auto v = non_empty(lookup, "HTTP_REDIRECT_PORT")) cfg.HTTPRedirectPort = text::trim(*v);
    if (auto v = non_empty(lookup, "APP_ENV")) cfg.Environment = *v;
    if (auto v = non_empty(lookup, "APP_VERSION")) cfg.Version = text::trim(*v);
    if (auto v = non_empty(lookup, "ADMIN_DEFAULT_PASSWORD")) cfg.Passwords.admin = *v;
    if (auto v = non_empty(lookup, "OFFICER_DEFAULT_PASSWORD")) cfg.Passwords.officer = *v;
    if (auto v = non_empty(lookup, "STUDENT_DEFAULT_PASSWORD")) cfg.Passwords.student = *v;
    return cfg;
}

Config LoadConfig() {
    return LoadConfig([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace taruvo::config
