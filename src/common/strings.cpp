/*
 * Byte-wise ASCII helpers (trimming, case mapping, splitting, percent decoding) plus Unicode-aware
 * upper-casing and case-insensitive comparison through utf8proc. The Unicode versions fall back to
 * the ASCII ones for pure ASCII input or invalid UTF-8.
 */
#include "common/strings.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>

#include <utf8proc.h>

namespace taruvo::text {

namespace {
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The text run through utf8proc with the given options; nullopt when it is
// not valid UTF-8.
std::optional<std::string> utf8_map(std::string_view s, int options) {
    utf8proc_uint8_t* mapped = nullptr;
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                           static_cast<utf8proc_ssize_t>(s.size()), &mapped,
                                           static_cast<utf8proc_option_t>(options));
    if (length < 0) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
    // utf8proc_map allocates the result with malloc, so it is released with free once copied.
    std::free(mapped);
    return out;
}

// Composing first means a letter written as a base plus a combining mark maps the same as its
// precomposed form.
constexpr int kComposed = UTF8PROC_STABLE | UTF8PROC_COMPOSE;
}  // namespace

std::string_view trim_view(std::string_view s) {
    size_t begin = 0;
    // Trims only the six ASCII space characters, unlike trimSpace.
    size_t end = s.size();
    while (begin < end && is_space(s[begin])) ++begin;
    while (end > begin && is_space(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string unicode_upper(std::string_view s) {
    if (is_ascii(s)) return to_upper(s);  // the common case, and the same result
    auto composed = utf8_map(s, kComposed);
    // Invalid UTF-8 falls back to byte-wise upper-casing.
    if (!composed) return to_upper(s);
    std::string out;
    out.reserve(composed->size());
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(composed->data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(composed->size());
    while (left > 0) {
        utf8proc_int32_t code_point = 0;
        utf8proc_ssize_t read = utf8proc_iterate(at, left, &code_point);
        if (read <= 0) return to_upper(s);  // cannot happen after a successful map
        utf8proc_uint8_t encoded[4];
        // utf8proc_toupper maps one code point to one, and each result is encoded back to one to
        // four bytes.
        utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_toupper(code_point), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
        at += read;
        left -= read;
    }
    return out;
}

bool unicode_iequals(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) return iequals(a, b);
    // Case folding after composition lets precomposed and decomposed forms of the same letters, in
    // any case, compare equal.
    auto folded_a = utf8_map(a, kComposed | UTF8PROC_CASEFOLD);
    auto folded_b = utf8_map(b, kComposed | UTF8PROC_CASEFOLD);
    // If either side is not valid UTF-8, the comparison falls back to byte-wise ASCII.
    if (!folded_a || !folded_b) return iequals(a, b);
    return *folded_a == *folded_b;
}

// n separators always give n+1 parts: "a,,b" gives "a", "", "b", and an empty input gives one
// empty string.
std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

bool percent_decode(std::string_view in, std::string& out, bool plus_is_space) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Fewer than two characters after '%' fails. On failure `out` keeps what was decoded
            // so far.
            if (i + 2 >= in.size()) return false;
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // "%2B" gives '+', which stays '+' because only a '+' in the input becomes a space.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

}  // namespace taruvo::text
