#pragma once
// A JSON object written member by member straight into a string, byte for
// byte as to_json_text writes the same ordered_json, without building one.
// For answers of thousands of records rendered often (the proctors'
// monitoring list), building and freeing a JSON value per record costs
// more than the query that found them.
#include <cstdint>
#include <string>
#include <string_view>

namespace taruvo {

class JsonObjectText {
public:
    // Opens the object at the end of `out`.
    explicit JsonObjectText(std::string& out);
    // Keys are the writer's own names: plain ASCII, never escaped.
    void text(std::string_view key, std::string_view value);
    void integer(std::string_view key, int64_t value);
    // As json_number writes it: a whole number without ".0".
    void number(std::string_view key, double value);
    // Closes the object; nothing is written after.
    void close();

private:
    void key(std::string_view name);

    std::string& out_;
    bool first_ = true;
};

// A string value as to_json_text writes it, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view value);

}  // namespace taruvo
