#include "common/json_object_text.hpp"

#include <charconv>

#include "common/json.hpp"

namespace taruvo {

namespace {

// Bytes written as they are: printable ASCII that neither JSON nor the
// HTML-safe escaping touches.
bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
    bool plain = true;
    for (unsigned char c : value)
        if (!plain_byte(c)) {
            plain = false;
            break;
        }
    if (plain) {
        out.push_back('"');
        out.append(value);
        out.push_back('"');
        return;
    }
    // Escapes, non-ASCII text and invalid UTF-8 take the general writer, so
    // every rule of to_json_text holds here too.
    out.append(to_json_text(ordered_json(std::string(value))));
}

JsonObjectText::JsonObjectText(std::string& out) : out_(out) { out_.push_back('{'); }

void JsonObjectText::key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(name);
    out_.append("\":");
}

void JsonObjectText::text(std::string_view name, std::string_view value) {
    key(name);
    append_json_string(out_, value);
}

void JsonObjectText::integer(std::string_view name, int64_t value) {
    key(name);
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonObjectText::number(std::string_view name, double value) {
    key(name);
    out_.append(json_number(value).dump());
}

void JsonObjectText::close() { out_.push_back('}'); }

}  // namespace taruvo
