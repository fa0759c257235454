#pragma once
// What a handler gets for one request: the request, its deadline, the
// logged-in account (for protected routes) and the path values.
#include <cstdint>
#include <optional>
#include <string>

#include "common/context.hpp"
#include "common/json.hpp"
#include "http/multipart.hpp"
#include "http/types.hpp"
#include "repository/user.hpp"

namespace taruvo::http {

struct Call {
    const Request& request;
    Context ctx;
    Query query;                               // may carry values forced by the access rules
    std::optional<repository::User> user;      // set on every non-public route
    std::string path_id;                       // the {id} segment, as received

    // The {id} path value as a positive 64-bit integer; nullopt when it is
    // not a decimal number or not above zero.
    std::optional<int64_t> id() const;

    // The body read as JSON, and as a JSON object (null counts as an empty
    // one). Parsed once: the access rules and the handler share it, and the
    // object refers into that one parse.
    const Result<json>& body_json() const;
    Result<JsonRef> body_object() const { return as_json_object(body_json()); }
    // Whether the body is a multipart form, by its Content-Type in any
    // spelling: the access rules and the handlers decide by this alone.
    bool body_is_form() const;
    // The body read as a multipart form, parsed once likewise.
    const Result<MultipartForm>& form() const;

    // Caches of the two readings above; not for direct use.
    mutable std::optional<Result<json>> parsed_json_ = std::nullopt;
    mutable std::optional<Result<MultipartForm>> parsed_form_ = std::nullopt;
};

// Decimal, no sign, no spaces, fits in int64 and above zero.
std::optional<int64_t> ParsePositiveID(std::string_view text);

// A text member of the body, or empty when the body is not a JSON object
// or the member is not a text: for the forms where a body that does not
// decode means "use the default" (password resets).
std::string BodyTextOrEmpty(const Call& call, const char* key);

// The `exam_id` query value read leniently, as the report and monitoring
// views do: absent or not a decimal number is 0, "all exams" (or, for the
// leaderboard, "let the server choose").
int64_t ExamIDQuery(const Call& call);

}  // namespace taruvo::http
