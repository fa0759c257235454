#pragma once
// JSON text in and out, with the rules every answer of the API follows.
#include <string>
#include <optional>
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

// Parses a request body. An empty body fails with "EOF", like a stream
// decoder that finds nothing to read; trailing garbage is an error.
Result<json> parse_json(std::string_view body);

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
    // The member as an array of objects (for nested records).
    std::vector<json> objects(const char* key);
    // The first error met, if any.
    const std::optional<Error>& error() const { return error_; }

private:
    const json* member(const char* key);
    void type_error(const char* key, const char* expected, const json& got);

    const json& object_;
    std::optional<Error> error_;
};

// A parsed request body that must be a JSON object; null counts as an empty one.
Result<json> as_json_object(const Result<json>& parsed);

}  // namespace taruvo
