// A request body read as the handlers read it: parse_json with its depth
// limit, the object view, and the member readers over every member. Any
// failure must be an Invalid error (a 400), never a crash, an exception or
// a value too deep to write out again.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "fuzz_targets.hpp"

namespace taruvo::fuzz {

namespace {

void read_members(const json& object) {
    MemberReader reader(object);
    for (const auto& [key, value] : object.items()) {
        reader.text(key.c_str());
        reader.integer(key.c_str());
        reader.number(key.c_str());
        reader.texts(key.c_str());
        for (const json& nested : reader.objects(key.c_str())) {
            MemberReader inner(nested);
            inner.text("selected_answer");
            inner.integer("question_id");
        }
    }
}

}  // namespace

void JsonBody(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    const Result<json> parsed = parse_json(body);
    if (!parsed) {
        FUZZ_CHECK(parsed.error().kind == ErrorKind::Invalid && !parsed.error().message.empty());
        return;
    }
    // What was accepted can be written out and read back to the same value.
    const Result<json> again = parse_json(to_json_text(*parsed));
    FUZZ_CHECK(again.has_value() && *again == *parsed);

    auto object = as_json_object(parsed);
    if (!object) return;
    FUZZ_CHECK(parsed->is_null() || &object->get() == &*parsed);  // a view, not a copy
    read_members(*object);
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::JsonBody)
