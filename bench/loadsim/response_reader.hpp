#pragma once
// Reads HTTP/1.1 responses from the bytes of a keep-alive connection, as
// they arrive in pieces (Debian's http_parser underneath: lengths, chunked
// bodies, keep-alive rules). One response at a time: after `complete()` the
// caller takes the response and calls `reset()` before the next request.
#include <http_parser.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace taruvo::loadsim {

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string session_cookie;  // "taruvo_session=..." from Set-Cookie, if sent
    int retry_after_seconds = 0;  // from Retry-After in seconds, if sent
    bool keep_alive = true;
    size_t bytes = 0;  // everything received for it, headers included
};

class ResponseReader {
public:
    ResponseReader();
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    // Feeds received bytes. False when they are not a valid response (the
    // connection cannot be used any more). Bytes after a complete response
    // are refused too: this client never pipelines, so they are a fault.
    bool feed(std::string_view data);
    // The connection ended; a response whose end is the close completes.
    bool finish();
    bool complete() const { return complete_; }
    const HttpResponse& response() const { return response_; }
    std::string error() const;
    void reset();

private:
    static int on_status(http_parser*, const char*, size_t);
    static int on_header_field(http_parser*, const char* at, size_t length);
    static int on_header_value(http_parser*, const char* at, size_t length);
    static int on_headers_complete(http_parser*);
    static int on_body(http_parser*, const char* at, size_t length);
    static int on_message_complete(http_parser*);
    void take_header();
    bool refuse();

    http_parser parser_{};
    http_parser_settings settings_{};
    HttpResponse response_;
    std::string field_, value_;
    bool in_value_ = false;
    bool complete_ = false;
    bool failed_ = false;
};

}  // namespace taruvo::loadsim
