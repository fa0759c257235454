#pragma once
// The JSON envelope every API answer uses, and the plain-text answers of the
// front door.
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"
#include "http/types.hpp"

namespace taruvo::http {

// Content-Type application/json, the status, the value as JSON and a newline.
void sendJSONResponse(Response& w, int status, const ordered_json& value);
void sendJSONResponse(Response& w, int status, const json& value);
// {"message":"...","status":"error"} with the status code.
void sendJSONError(Response& w, int status, std::string_view message);

// Shorthands that build a fresh response.
Response JSONResponse(int status, const ordered_json& value);
// A reply whose JSON text is already written (and escaped like to_json_text).
Response RawJSONResponse(int status, std::string text);
Response JSONError(int status, std::string_view message);
// The error's message with the route's status, except for refusals that
// tell the client when to try again: TooManyRequests is 429 and Unavailable
// 503, both with Retry-After.
Response JSONErrorFor(const Error& error, int status);
// {"status":"success", "message": message, "data": data}; members left out
// when message is empty or data is absent.
ordered_json Success(std::string_view message);

// Plain text with a trailing newline, e.g. "404 page not found".
Response PlainText(int status, std::string_view text);

}  // namespace taruvo::http
