/*
 * Builds the API's HTTP responses: JSON replies with a status, a Content-Type and a trailing
 * newline, the error and success envelopes, and plain-text replies. Every JSON path ends in
 * write_raw_json, so the header and the newline are set in one place. The Response-returning
 * shorthands only wrap the send functions around a fresh Response.
 */
#include "http/envelope.hpp"

#include <algorithm>

namespace taruvo::http {

namespace {
void write_raw_json(Response& w, int status, std::string text) {
    w.status = status;
    w.headers.set("Content-Type", "application/json");
    w.body = std::move(text);
    w.body.push_back('\n');
}

template <typename Json>
void write_json(Response& w, int status, const Json& value) {
    write_raw_json(w, status, to_json_text(value));
}
}  // namespace

void sendJSONResponse(Response& w, int status, const ordered_json& value) { write_json(w, status, value); }
void sendJSONResponse(Response& w, int status, const json& value) { write_json(w, status, value); }

void sendJSONError(Response& w, int status, std::string_view message) {
    ordered_json body;
    body["message"] = message;
    body["status"] = "error";
    write_json(w, status, body);
}

Response JSONResponse(int status, const ordered_json& value) {
    Response w;
    sendJSONResponse(w, status, value);
    return w;
}

Response RawJSONResponse(int status, std::string text) {
    Response w;
    write_raw_json(w, status, std::move(text));
    return w;
}

Response JSONError(int status, std::string_view message) {
    Response w;
    sendJSONError(w, status, message);
    return w;
}

Response JSONErrorFor(const Error& error, int status) {
    // The error's kind overrides the route's status, and other kinds keep it. A caller that passes
    // 429 or 503 itself still gets Retry-After.
    if (error.kind == ErrorKind::TooManyRequests) status = 429;
    if (error.kind == ErrorKind::Unavailable) status = 503;
    Response w = JSONError(status, error.message);
    if (status == 429 || status == 503)
        w.headers.set("Retry-After", std::to_string(std::max<long long>(1, error.retry_after.count())));
    return w;
}

ordered_json Success(std::string_view message) {
    ordered_json body;
    body["status"] = "success";
    // An empty message leaves the member out, so Success("") is just {"status":"success"}.
    if (!message.empty()) body["message"] = message;
    return body;
}

Response PlainText(int status, std::string_view text) {
    Response w;
    w.status = status;
    w.headers.set("Content-Type", "text/plain; charset=utf-8");
    w.body.assign(text);
    w.body.push_back('\n');
    return w;
}

}  // namespace taruvo::http
