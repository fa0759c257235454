/*
 * Checks that JsonObjectText, which appends a JSON object member by member onto a caller's string,
 * writes byte for byte what to_json_text writes for an ordered_json holding the same members. Each
 * case builds a one-member object "m" both ways and compares the texts. The direct writer's text
 * is complete only after close().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json.hpp"
#include "common/json_object_text.hpp"

using namespace taruvo;

namespace {

// The direct writer must write exactly what the general one writes for the
// same record: proctors' consoles compare rows by their text, and a byte of
// difference would also be an escaping rule lost.
template <typename Write>
void expect_written_as_general(const ordered_json& general_value, Write write_member) {
    // ordered_json keeps insertion order, as the direct writer does in the last test.
    ordered_json general;
    general["m"] = general_value;
    std::string direct;
    JsonObjectText object(direct);
    write_member(object);
    object.close();
    EXPECT_EQ(direct, to_json_text(general));
}

}  // namespace

TEST(JsonObjectText, TextsAreWrittenAsTheGeneralWriterWritesThem) {
    // The cases cover quotes, backslashes, HTML characters, control bytes including NUL and 0x7f,
    // U+2028/U+2029, invalid UTF-8 and four-byte characters, each of which the general writer
    // escapes or replaces.
    const std::string cases[] = {
        "",
        "Budi Santoso",
        "tanda \"kutip\" dan \\ garis miring",
        "<script>a && b</script>",
        "baris\nbaru\ttab\r\b\f",
        std::string("nol\0byte", 8),
        "\x01\x1f\x7f",
        "Siti Nur'aini — kelas XII",
        "x\xE2\x80\xA8y\xE2\x80\xA9z",
        std::string("rusak\xFF\xFE" "utf8\xC3"),
        "😀 emoji",
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(value);
        expect_written_as_general(value, [&](JsonObjectText& o) { o.text("m", value); });
    }
}

TEST(JsonObjectText, NumbersAreWrittenAsTheGeneralWriterWritesThem) {
    const double numbers[] = {0.0, -0.0, 1.0, 2.5, -3.0, 100.0 / 3.0, 1e15, 1e20, 0.1 + 0.2,
                              std::numeric_limits<double>::quiet_NaN()};
    for (double value : numbers) {
        SCOPED_TRACE(value);
        expect_written_as_general(json_number(value), [&](JsonObjectText& o) { o.number("m", value); });
    }
    // The int64 extremes go through integer(), so the test covers values a double cannot hold
    // exactly.
    const int64_t integers[] = {0, -1, 42, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    for (int64_t value : integers) {
        SCOPED_TRACE(value);
        expect_written_as_general(value, [&](JsonObjectText& o) { o.integer("m", value); });
    }
}

TEST(JsonObjectText, MembersKeepTheirOrderAndAnEmptyObjectIsBraces) {
    std::string empty;
    JsonObjectText none(empty);
    none.close();
    EXPECT_EQ(empty, "{}");

    // The writer appends, so text already in the string stays in front of the braces.
    std::string text = "prefix:";
    JsonObjectText record(text);
    record.integer("zeta", 1);
    record.text("alpha", "a");
    record.number("mid", 0.5);
    record.close();
    EXPECT_EQ(text, R"(prefix:{"zeta":1,"alpha":"a","mid":0.5})");
}
