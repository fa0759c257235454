/*
 * Drives http_parser over a byte stream, collecting one response at a time through static
 * callbacks that find the reader through parser->data. Header names and values arrive in pieces
 * and are joined in field_ and value_ until a header is known to be complete. At that point
 * take_header picks out the session cookie and Retry-After. The parser is paused at the end of
 * each message, so feed can tell extra bytes from a finished response, and reset must be called
 * before the next one.
 */
#include "response_reader.hpp"

#include <charconv>

#include <strings.h>

namespace taruvo::loadsim {

namespace {

ResponseReader& reader_of(http_parser* parser) { return *static_cast<ResponseReader*>(parser->data); }

// The "name=value" part of a Set-Cookie value.
std::string cookie_pair(const std::string& value) { return value.substr(0, value.find(';')); }

}  // namespace

ResponseReader::ResponseReader() {
    http_parser_settings_init(&settings_);
    settings_.on_status = &ResponseReader::on_status;
    settings_.on_header_field = &ResponseReader::on_header_field;
    settings_.on_header_value = &ResponseReader::on_header_value;
    settings_.on_headers_complete = &ResponseReader::on_headers_complete;
    settings_.on_body = &ResponseReader::on_body;
    settings_.on_message_complete = &ResponseReader::on_message_complete;
    reset();
}

// http_parser_init clears the whole parser, including data, so the back pointer is set after it.
void ResponseReader::reset() {
    http_parser_init(&parser_, HTTP_RESPONSE);
    parser_.data = this;
    response_ = HttpResponse{};
    field_.clear();
    value_.clear();
    in_value_ = false;
    complete_ = false;
    failed_ = false;
}

// A pause from on_message_complete is not an error, but it makes the parser stop early, so
// leftover bytes show up as used being less than the data size. Only consumed bytes are added to
// the byte count.
bool ResponseReader::feed(std::string_view data) {
    if (failed_) return false;
    if (complete_ && !data.empty()) return refuse();
    size_t used = http_parser_execute(&parser_, &settings_, data.data(), data.size());
    response_.bytes += used;
    if (HTTP_PARSER_ERRNO(&parser_) != HPE_OK && HTTP_PARSER_ERRNO(&parser_) != HPE_PAUSED) return refuse();
    if (used != data.size()) return refuse();  // bytes beyond the response
    return true;
}

bool ResponseReader::refuse() {
    failed_ = true;
    return false;
}

// Executing with zero length tells http_parser that the stream ended, which completes a body that
// runs until the close. A response that is still cut short sets failed_.
bool ResponseReader::finish() {
    if (failed_) return false;
    if (complete_) return true;
    http_parser_execute(&parser_, &settings_, nullptr, 0);
    if (HTTP_PARSER_ERRNO(&parser_) != HPE_OK) failed_ = true;
    return complete_;
}

std::string ResponseReader::error() const {
    auto code = HTTP_PARSER_ERRNO(&parser_);
    if (code != HPE_OK && code != HPE_PAUSED) return http_errno_description(code);
    if (failed_) return "data after the response";
    return complete_ ? "" : "response incomplete";
}

// If Set-Cookie carries a session more than once, the last one wins. A Retry-After given as a date
// rather than whole seconds leaves the value at 0.
void ResponseReader::take_header() {
    if (field_.empty()) return;
    if (strcasecmp(field_.c_str(), "Set-Cookie") == 0 && value_.starts_with("taruvo_session="))
        response_.session_cookie = cookie_pair(value_);
    if (strcasecmp(field_.c_str(), "Retry-After") == 0) {
        int seconds = 0;
        auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), seconds);
        if (ec == std::errc() && end == value_.data() + value_.size() && seconds >= 0) response_.retry_after_seconds = seconds;
    }
    field_.clear();
    value_.clear();
}

int ResponseReader::on_status(http_parser*, const char*, size_t) { return 0; }

// A field piece that comes right after a value piece means the previous header is complete.
int ResponseReader::on_header_field(http_parser* parser, const char* at, size_t length) {
    auto& self = reader_of(parser);
    if (self.in_value_) self.take_header();
    self.in_value_ = false;
    self.field_.append(at, length);
    return 0;
}

int ResponseReader::on_header_value(http_parser* parser, const char* at, size_t length) {
    auto& self = reader_of(parser);
    self.in_value_ = true;
    self.value_.append(at, length);
    return 0;
}

int ResponseReader::on_headers_complete(http_parser* parser) {
    auto& self = reader_of(parser);
    self.take_header();
    self.response_.status = static_cast<int>(parser->status_code);
    return 0;
}

int ResponseReader::on_body(http_parser* parser, const char* at, size_t length) {
    reader_of(parser).response_.body.append(at, length);
    return 0;
}

int ResponseReader::on_message_complete(http_parser* parser) {
    auto& self = reader_of(parser);
    self.complete_ = true;
    self.response_.keep_alive = http_should_keep_alive(parser) != 0;
    http_parser_pause(parser, 1);  // one response per request: stop here
    return 0;
}

}  // namespace taruvo::loadsim
