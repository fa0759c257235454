#pragma once
// JSON text in and out, with the rules every answer of the API follows.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace taruvo {

using json = nlohmann::json;                // maps: members in key order
using ordered_json = nlohmann::ordered_json;  // records: members in field order

// Compact JSON text. '<', '>' and '&' are written as \u003c, \u003e, \u0026
// (and U+2028/U+2029 escaped) so the text is safe inside an HTML page;
// invalid UTF-8 becomes U+FFFD instead of failing.
std::string to_json_text(const ordered_json& value);
std::string to_json_text(const json& value);

// A float written the shortest way that reads back the same, without a
// trailing ".0" for whole numbers (1 rather than 1.0).
ordered_json json_number(double value);

// How deeply a request body may nest arrays and objects. No request of the
// API goes beyond a few levels; the limit keeps every later step that walks
// the value (copying, comparing, writing it out) far from the stack's end.
inline constexpr size_t kMaxJsonDepth = 64;

// Parses a request body. An empty body fails with "EOF", like a stream
// decoder that finds nothing to read; trailing garbage, nesting beyond
// kMaxJsonDepth and numbers beyond a double are errors too. Every failure
// is an Invalid error with a message for the client; nothing is thrown.
Result<json> parse_json(std::string_view body);

// A parsed request object, referred to rather than copied: the parse it
// comes from must outlive it.
using JsonRef = std::reference_wrapper<const json>;

// Reads typed members of a request object, keeping the first type error.
// Absent and null members read as empty or zero; unknown members are
// ignored, as a record decoder does.
class MemberReader {
public:
    explicit MemberReader(const json& object) : object_(object) {}
    std::string text(const char* key);
    int64_t integer(const char* key);
    double number(const char* key);
    std::vector<std::string> texts(const char* key);
    std::vector<int64_t> integers(const char* key);
    // The member as an array of objects (for nested records), referring
    // into the object read.
    std::vector<JsonRef> objects(const char* key);
    // The first error met, if any.
    const std::optional<Error>& error() const { return error_; }

private:
    const json* member(const char* key);
    void type_error(const char* key, const char* expected, const json& got);

    const json& object_;
    std::optional<Error> error_;
};

// A parsed request body that must be a JSON object; null counts as an empty
// one. Refers into `parsed`, so a temporary parse is refused at compile time.
Result<JsonRef> as_json_object(const Result<json>& parsed);
Result<JsonRef> as_json_object(const Result<json>&& parsed) = delete;

}  // namespace taruvo
