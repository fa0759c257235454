/*
 * Holds the out-of-line parts of the request and response records. The destructors unmap and close
 * the file descriptors that the bodies own. The header list keeps fields in arrival order and
 * matches names without regard to case, and query parsing percent-decodes each pair. ReasonPhrase
 * gives the reason text for each status code.
 */
#include "http/types.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "common/strings.hpp"

namespace taruvo::http {

FileBody::~FileBody() {
    if (fd >= 0) ::close(fd);
}

SpooledBody::~SpooledBody() {
    // The mapping is removed before its descriptor is closed; an empty body has no mapping, only
    // the descriptor.
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
}

void SpooledBody::release_pages() const {
    // MADV_DONTNEED on a read-only file mapping only drops resident pages; the file still holds
    // the data.
    if (data_) ::madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [key, value] : fields_)
        if (text::iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
    // Removing first and appending after moves the header to the end: fields A, B, A after
    // set("a", x) become B, a: x.
    remove(name);
    add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& field) { return text::iequals(field.first, name); });
}

Query Query::parse(std::string_view raw) {
    Query query;
    for (const std::string& pair : text::split(raw, '&')) {
        // Empty pairs from "&&" or a trailing '&' are skipped, and a pair with no '=' keeps its
        // key with an empty value, so "a=1&&b" gives a=1 and b="".
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        std::string key, value;
        // Pairs that do not decode are dropped, as a lenient reader does.
        if (!text::percent_decode(std::string_view(pair).substr(0, eq), key, true)) continue;
        if (eq != std::string::npos && !text::percent_decode(std::string_view(pair).substr(eq + 1), value, true))
            continue;
        query.values_.emplace_back(std::move(key), std::move(value));
    }
    return query;
}

// An absent key and a key present with an empty value both give empty text; has() tells them
// apart.
std::string Query::get(std::string_view key) const {
    for (const auto& [k, v] : values_)
        if (k == key) return v;
    return {};
}

bool Query::has(std::string_view key) const {
    return std::any_of(values_.begin(), values_.end(), [&](const auto& kv) { return kv.first == key; });
}

void Query::set(std::string key, std::string value) {
    // Like Headers::set, drops every earlier value of the key and appends the new one at the end,
    // but names here match with case.
    std::erase_if(values_, [&](const auto& kv) { return kv.first == key; });
    values_.emplace_back(std::move(key), std::move(value));
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 304: return "Not Modified";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Request Entity Too Large";
        case 416: return "Requested Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 422: return "Unprocessable Entity";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Any status not listed, such as 302, gets the phrase Unknown.
        default: return "Unknown";
    }
}

}  // namespace taruvo::http
