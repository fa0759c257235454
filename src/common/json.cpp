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
    return escape_for_html(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string to_json_text(const json& value) {
    return escape_for_html(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ordered_json json_number(double value) {
    double whole = 0;
    if (std::modf(value, &whole) == 0.0 && std::fabs(value) < 1e15) return static_cast<int64_t>(value);
    return value;
}

Result<json> parse_json(std::string_view body) {
    size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return fail(Error::invalid("EOF"));
    try {
        return json::parse(body);
    } catch (const json::parse_error& e) {
        // nlohmann's texts start with "[json.exception.parse_error.101] ";
        // the part after it is the useful one.
        std::string what = e.what();
        size_t cut = what.find("] ");
        return fail(Error::invalid(cut == std::string::npos ? what : what.substr(cut + 2)));
    }
}

Result<json> as_json_object(const Result<json>& parsed) {
    if (!parsed) return parsed;
    if (parsed->is_null()) return json::object();
    if (!parsed->is_object()) return fail(Error::invalid("isi permintaan harus berupa objek JSON"));
    return parsed;
}

const json* MemberReader::member(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

void MemberReader::type_error(const char* key, const char* expected, const json& got) {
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
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<json> MemberReader::objects(const char* key) {
    std::vector<json> out;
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
        out.push_back(item);
    }
    return out;
}

}  // namespace taruvo
