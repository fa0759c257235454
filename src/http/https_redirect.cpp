#include "http/https_redirect.hpp"

#include <cctype>

#include <fmt/format.h>


namespace taruvo::http {

namespace {

bool host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The host of a Host header without its port: a name, an IPv4 address or a
// bracketed IPv6 address. Empty when it is anything else, so nothing a
// client sends can turn the Location header into something other than an
// address on this server's port.
std::string host_without_port(std::string_view header) {
    if (header.starts_with('[')) {
        size_t close = header.find(']');
        if (close == std::string_view::npos || close == 1) return "";
        std::string_view inside = header.substr(1, close - 1);
        for (char c : inside)
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return "";
        return std::string(header.substr(0, close + 1));
    }
    std::string_view host = header.substr(0, header.find(':'));
    if (host.empty() || host.size() > 253) return "";
    for (char c : host)
        if (!host_name_char(c)) return "";
    return std::string(host);
}

// The decoded path, percent-encoded again where a character may not stand
// in a URL as it is.
std::string encode_path(std::string_view path) {
    static constexpr std::string_view kKept = "/-._~!$&'()*+,;=:@";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// The raw query as received, minus anything that could end a header line.
std::string safe_query(std::string_view query) {
    std::string out;
    for (unsigned char c : query) {
        if (c <= 0x20 || c >= 0x7f)
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::optional<std::string> HttpsLocation(const Request& request, uint16_t https_port) {
    const std::string host = host_without_port(request.headers.value("Host"));
    if (host.empty()) return std::nullopt;
    std::string location = "https://" + host;
    if (https_port != 443) location += ":" + std::to_string(https_port);
    location += encode_path(request.path.empty() ? "/" : request.path);
    if (!request.raw_query.empty()) location += "?" + safe_query(request.raw_query);
    return location;
}

bool PathListed(std::string_view path, const std::vector<std::string>& paths) {
    for (const std::string& listed : paths) {
        if (listed.ends_with('/') ? path.starts_with(listed) : path == listed) return true;
    }
    return false;
}

}  // namespace taruvo::http
