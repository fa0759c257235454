/*
 * Helpers that turn raw request text into ids and body values, plus the Call methods that parse
 * the body on first use and cache the result.
 */
#include "http/call.hpp"

#include <charconv>

namespace taruvo::http {

std::optional<int64_t> ParsePositiveID(std::string_view text) {
    int64_t value = 0;
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // a leading plus reads as a number too
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Example: "+42" becomes 42, while "0", "-5", "42x" and "++5" give nullopt; the last fails
    // because from_chars accepts no plus sign.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::string BodyTextOrEmpty(const Call& call, const char* key) {
    auto body = call.body_object();
    if (!body) return "";
    MemberReader reader(*body);
    std::string value = reader.text(key);
    return reader.error() ? "" : value;
}

int64_t ExamIDQuery(const Call& call) {
    std::string text = call.query.get("exam_id");
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A negative number such as "-3" passes through unchanged, while empty, partial or
    // out-of-range text gives 0.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::optional<int64_t> Call::id() const { return ParsePositiveID(path_id); }

const Result<json>& Call::body_json() const {
    // A failed parse is cached too, so later calls return the same error without parsing again.
    if (!parsed_json_) parsed_json_ = parse_json(request.body);
    return *parsed_json_;
}

bool Call::body_is_form() const { return IsMultipartFormData(request.headers.value("Content-Type")); }

const Result<MultipartForm>& Call::form() const {
    if (!parsed_form_) parsed_form_ = MultipartForm::Parse(request);
    return *parsed_form_;
}

}  // namespace taruvo::http
