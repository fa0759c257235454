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
    // A sign with no digits after it, "+" or "-", is rejected.
    if (i == text.size()) return std::nullopt;
    // Allowing only digits keeps strtoll from skipping whitespace or stopping early, so " 5" and
    // "5ms" are both rejected.
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    // "2147483648" fits in long long but exceeds INT_MAX, so it is refused; ERANGE catches numbers
    // beyond long long.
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
        // " OFF " becomes "off" and turns syncing off; "on", a typo or any other value keeps it
        // on.
        cfg.SyncAnswers = !(value == "off" || value == "0" || value == "false" || value == "no");
    }
    if (auto v = non_empty(lookup, "DATABASE_URL")) cfg.DatabaseURL = text::trim(*v);
    if (auto v = non_empty(lookup, "DB_MAX_CONNECTIONS"))
        if (auto parsed = parse_int(text::trim(*v)); parsed && *parsed > 0) cfg.DatabaseConnections = *parsed;
    if (auto v = non_empty(lookup, "APP_PORT_FILE")) cfg.PortFile = *v;
    // Unreadable or negative values keep the default.
    auto read_count = [&](const char* name, size_t& target) {
        // Unlike DB_MAX_CONNECTIONS, "0" is accepted here.
        if (auto v = non_empty(lookup, name))
            if (auto parsed = parse_int(text::trim(*v)); parsed && *parsed >= 0) target = static_cast<size_t>(*parsed);
    };
    read_count("HTTP_MAX_CONNECTIONS", cfg.MaxConnections);
    read_count("HTTP_MAX_CONNECTIONS_PER_ADDRESS", cfg.MaxConnectionsPerAddress);
    read_count("HTTP_BODY_MEMORY_MB", cfg.BodyMemoryMB);
    // A zero BodyMemoryMB, whether from the variable or already in the default, becomes 256.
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

namespace {

// Replaces the value after each `key=` (a parameter ends at `stop`).
void redact_values(std::string& text, std::string_view key, std::string_view stops) {
    // The search resumes one past the match; "***" cannot contain the key, so a masked value is
    // never found again.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // Only a key at the start or after a space, "?" or "&" counts, so "db_password=" is left
        // alone.
        const bool starts_word = at == 0 || std::string_view(" ?&").find(text[at - 1]) != std::string_view::npos;
        if (!starts_word) continue;
        size_t value = at + key.size();
        while (value < text.size() && text[value] == ' ') ++value;
        size_t end = value;
        // A quoted value is masked with its quotes: "password='a b' host=x" becomes "password=***
        // host=x". An unterminated quote runs to the end.
        if (end < text.size() && text[end] == '\'') {
            end = text.find('\'', end + 1);
            end = end == std::string::npos ? text.size() : end + 1;
        } else {
            while (end < text.size() && stops.find(text[end]) == std::string_view::npos) ++end;
        }
        // An empty value is replaced with "***" as well.
        text.replace(value, end - value, "***");
    }
}

}  // namespace

std::string RedactedDatabaseURL(std::string_view url) {
    std::string shown(url);
    const size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const size_t authority = scheme + 3;
        // The authority ends at the first "/" or "?".
        const size_t path = shown.find_first_of("/?", authority);
        const size_t at = shown.rfind('@', path == std::string::npos ? shown.size() : path);
        // at > authority requires user info before "@"; a user with no colon is left unchanged.
        if (at != std::string::npos && at > authority) {
            const size_t colon = shown.find(':', authority);
            if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
        }
        // After the authority, query parameters are masked up to the next "&".
        redact_values(shown, "password=", "&");
    } else {
        // Without a scheme, the text is taken as space-separated key=value pairs.
        redact_values(shown, "password=", " ");
    }
    return shown;
}

}  // namespace taruvo::config
