/*
 * Builds Content-Disposition headers by walking the file name as UTF-8 and escaping anything that
 * is not a visible character, and wraps bytes in a 200 attachment answer that uses such a header.
 */
#include "http/download.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace taruvo::http {

namespace {

bool printable(utf8proc_int32_t c) {
    // A plain space stays literal; other space separators, line and paragraph separators, and
    // control, format, surrogate, private-use and unassigned code points are all escaped.
    if (c == ' ') return true;
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return false;
        default:
            return true;
    }
}

void append_escaped(std::string& out, utf8proc_int32_t c) {
    switch (c) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (c < 0x80) {
        out += fmt::format("\\x{:02x}", c);
    } else if (c <= 0xFFFF) {
        out += fmt::format("\\u{:04x}", c);
    } else {
        out += fmt::format("\\U{:08x}", c);
    }
}

}  // namespace

std::string AttachmentDisposition(std::string_view file_name) {
    std::string quoted = "attachment; filename=\"";
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(file_name.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(file_name.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t read = utf8proc_iterate(at, left, &c);
        // The bad byte is written as \x plus two hex digits and skipped on its own, so decoding
        // resumes at the very next byte.
        if (read <= 0) {  // a byte that is not UTF-8
            quoted += fmt::format("\\x{:02x}", *at);
            ++at;
            --left;
            continue;
        }
        // Example: the name a"b is written as a\"b inside the quotes.
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (printable(c)) {
            // Printable characters are copied as their original UTF-8 bytes.
            quoted.append(reinterpret_cast<const char*>(at), static_cast<size_t>(read));
        } else {
            append_escaped(quoted, c);
        }
        at += read;
        left -= read;
    }
    quoted += '"';
    return quoted;
}

Response FileDownload(std::string bytes, std::string_view content_type, std::string_view file_name) {
    Response w;
    w.status = 200;
    w.headers.set("Content-Type", std::string(content_type));
    w.headers.set("Content-Disposition", AttachmentDisposition(file_name));
    w.body = std::move(bytes);
    return w;
}

}  // namespace taruvo::http
