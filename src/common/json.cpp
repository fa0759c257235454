/*
 * Turns JSON values into compact, HTML-safe text, turns request bodies into JSON values, and reads
 * typed members out of a parsed request object. parse_json runs nlohmann's SAX parser through
 * DepthLimitedBuilder, which passes each event on to the library's DOM builder while counting
 * nesting, and collects any failure as an Invalid error instead of an exception. as_json_object
 * then checks that the value is an object. MemberReader reads members from it and keeps only the
 * first type mismatch, so a handler can read every field and check once.
 */
#include "common/json.hpp"

#include <cmath>

#include <fmt/format.h>

namespace taruvo {

namespace {
std::string escape_for_html(std::string text) {
    // These characters can only occur inside strings of the dumped text, so a
    // plain replacement over the whole text is exact.
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // E2 80 A8 and E2 80 A9 are the UTF-8 bytes of U+2028 and U+2029; all three bytes
            // become one escape, so i skips the two trailing bytes.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}
}  // namespace

std::string to_json_text(const ordered_json& value) {
    // An indent of -1 makes the output compact; ensure_ascii false keeps non-ASCII text as raw
    // UTF-8, so escape_for_html can still find the U+2028/U+2029 bytes.
    return escape_for_html(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string to_json_text(const json& value) {
    return escape_for_html(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ordered_json json_number(double value) {
    double whole = 0;
    // modf leaves a zero fraction for whole values, so 3.0 becomes the integer 3 while 2.5 stays a
    // float. Values of 1e15 or more, infinities and NaN stay doubles, and -0.0 becomes 0.
    if (std::modf(value, &whole) == 0.0 && std::fabs(value) < 1e15) return static_cast<int64_t>(value);
    return value;
}

namespace {

// nlohmann's texts start with "[json.exception.parse_error.101] "; the part
// after it is the useful one.
std::string without_exception_id(const std::string& what) {
    // A text without "] " is returned whole.
    size_t cut = what.find("] ");
    return cut == std::string::npos ? what : what.substr(cut + 2);
}

// Builds the value with nlohmann's own DOM builder, but stops the parse as
// soon as arrays and objects nest deeper than kMaxJsonDepth, so a hostile
// body never becomes a value that is too deep to walk. Every error (syntax,
// a number beyond a double, the depth) ends up in `error` instead of being
// thrown.
class DepthLimitedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // false turns off the DOM builder's own exceptions, so errors reach parse_error below.
    explicit DepthLimitedBuilder(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return dom_.number_float(value, text); }
    bool string(string_t& value) { return dom_.string(value); }
    bool binary(binary_t& value) { return dom_.binary(value); }
    bool key(string_t& value) { return dom_.key(value); }
    // The depth is checked before the DOM opens the container, so the 65th level is never built;
    // returning false stops sax_parse there.
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    bool end_object() {
        // Pairs with the increment in enter(), so depth_ counts the containers open at this point.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // Keeps nlohmann's message without its id; returning false aborts the parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = Error::invalid(without_exception_id(e.what()));
        return false;
    }

    std::optional<Error> error;

private:
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        error = Error::invalid(fmt::format("struktur JSON terlalu dalam (lebih dari {} tingkat)", kMaxJsonDepth));
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    size_t depth_ = 0;
};

// Static, so the reference that as_json_object returns for a null body stays valid.
const json& empty_object() {
    static const json empty = json::object();
    return empty;
}

}  // namespace

Result<json> parse_json(std::string_view body) {
    size_t first = body.find_first_not_of(" \t\r\n");
    // A body of only spaces, tabs and line breaks counts as empty too.
    if (first == std::string_view::npos) return fail(Error::invalid("EOF"));
    json result;
    DepthLimitedBuilder builder(result);
    try {
        // Success needs both a full parse and no recorded error.
        if (json::sax_parse(body, &builder) && !builder.error) return result;
    } catch (const json::exception& e) {
        // sax_parse reports through the builder; this is only a safety net.
        return fail(Error::invalid(without_exception_id(e.what())));
    }
    // The generic message covers a parse that stopped without the builder recording why.
    return fail(builder.error.value_or(Error::invalid("isi JSON tidak dapat dibaca")));
}

Result<JsonRef> as_json_object(const Result<json>& parsed) {
    if (!parsed) return fail(parsed.error());
    // A literal null body reads as {}.
    if (parsed->is_null()) return std::cref(empty_object());
    if (!parsed->is_object()) return fail(Error::invalid("isi permintaan harus berupa objek JSON"));
    return std::cref(*parsed);
}

const json* MemberReader::member(const char* key) {
    auto it = object_.find(key);
    // Absent and null members both read as not there, so callers return their empty or zero value.
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

void MemberReader::type_error(const char* key, const char* expected, const json& got) {
    // Only the first mismatch is kept. Numbers show their value and other types show their type
    // name, e.g. got 2.5 or got string.
    if (!error_)
        error_ = Error::invalid(fmt::format("member \"{}\" must be {}, got {}", key, expected,
                                            got.is_number() ? got.dump() : std::string(got.type_name())));
}

std::string MemberReader::text(const char* key) {
    const json* value = member(key);
    if (!value) return {};
    if (!value->is_string()) {
        type_error(key, "a string", *value);
        return {};
    }
    return value->get<std::string>();
}

int64_t MemberReader::integer(const char* key) {
    const json* value = member(key);
    if (!value) return 0;
    if (!value->is_number_integer()) {
        type_error(key, "an integer", *value);
        return 0;
    }
    return value->get<int64_t>();
}

double MemberReader::number(const char* key) {
    const json* value = member(key);
    if (!value) return 0;
    // Integers are accepted too and read as doubles.
    if (!value->is_number()) {
        type_error(key, "a number", *value);
        return 0;
    }
    return value->get<double>();
}

std::vector<std::string> MemberReader::texts(const char* key) {
    std::vector<std::string> out;
    const json* value = member(key);
    if (!value) return out;
    if (!value->is_array()) {
        type_error(key, "a list of strings", *value);
        return out;
    }
    for (const auto& item : *value) {
        if (!item.is_string()) {
            type_error(key, "a list of strings", item);
            // One bad item drops the whole list, not just that item.
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<int64_t> MemberReader::integers(const char* key) {
    std::vector<int64_t> out;
    const json* value = member(key);
    if (!value) return out;
    if (!value->is_array()) {
        type_error(key, "a list of integers", *value);
        return out;
    }
    out.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_number_integer()) {
            type_error(key, "a list of integers", item);
            return {};
        }
        out.push_back(item.get<int64_t>());
    }
    return out;
}

std::vector<JsonRef> MemberReader::objects(const char* key) {
    std::vector<JsonRef> out;
    const json* value = member(key);
    if (!value) return out;
    if (!value->is_array()) {
        type_error(key, "a list of objects", *value);
        return out;
    }
    for (const auto& item : *value) {
        if (!item.is_object()) {
            type_error(key, "a list of objects", item);
            return {};
        }
        // The references point into object_, so the parsed body must outlive them.
        out.push_back(std::cref(item));
    }
    return out;
}

}  // namespace taruvo
