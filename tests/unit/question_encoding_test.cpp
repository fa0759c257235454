/*
 * Checks the shared question encoding helpers. ParseOptions reads a stored options JSON array into
 * key and text pairs and returns nothing for any malformed input. KeyAsLetter turns single digits
 * into letters. mapQuestionTypeDisplay and IsQuestionType name and validate type codes.
 * json_number prints whole doubles without a fraction.
 */
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "rules/question_encoding.hpp"

using namespace taruvo;
using namespace taruvo::rules;

// Extra fields such as "index" are ignored, and option text, HTML included, is kept as written.
TEST(ParseOptions, ReadsKeyAndTextInOrder) {
    auto options = ParseOptions(R"([{"key":"A","text":"<b>satu</b>","index":0},{"key":"B","text":"dua","index":-1}])");
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].key, "A");
    EXPECT_EQ(options[0].text, "<b>satu</b>");
    EXPECT_EQ(options[1].key, "B");
    EXPECT_EQ(options[1].text, "dua");
}

TEST(ParseOptions, ToleratesEverySpellingOfNothing) {
    // Any input that is not an array made wholly of objects with string keys, including truncated
    // JSON, yields no options at all.
    for (const char* text : {"", "[]", "null", "  ", "not json", "{\"key\":\"A\"}", "[1,2]", R"([{"key":1,"text":"x"}])",
                             R"([{"key":"A","text":"x"},"B"])", "[{\"key\":\"A\""})
        EXPECT_TRUE(ParseOptions(text).empty()) << text;
    // Within a valid array, a missing key or a null text becomes an empty string rather than
    // dropping the option.
    auto missing = ParseOptions(R"([{"text":"tanpa kunci"},{"key":"B","text":null}])");
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].key, "");
    EXPECT_EQ(missing[1].text, "");
}

// A single trimmed digit 0 to 9 maps to A to J and a letter is uppercased. Two digits such as
// "10", and the empty key, come back unchanged.
TEST(KeyAsLetter, DigitsStandForLetters) {
    struct Case {
        const char* key;
        const char* letter;
    } cases[] = {{"0", "A"}, {"2", "C"}, {"9", "J"}, {" 4 ", "E"}, {"c", "C"}, {"B", "B"}, {"10", "10"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(KeyAsLetter(c.key), c.letter) << c.key;
}

// Known codes and aliases are matched trimmed and without regard to case, and empty means multiple
// choice. Anything unrecognised, such as PGX, BNR, JDX or SKT, is returned exactly as given,
// spaces included.
TEST(QuestionTypes, DisplayNames) {
    struct Case {
        const char* input;
        const char* display;
    } cases[] = {
        {"", "Pilihan ganda"},
        {"PG", "Pilihan ganda"},
        {"multiple_choice", "Pilihan ganda"},
        {" Pilihan Ganda ", "Pilihan ganda"},
        {"PGK", "Pilihan ganda kompleks"},
        {"multiple_choice_multi", "Pilihan ganda kompleks"},
        {"true_false", "Benar salah"},
        {"TF", "Benar salah"},
        {"isian singkat", "Isian singkat"},
        {" Essay ", "Esay"},
        {"ESY", "Esay"},
        {"uraian", "Esay"},
        {"matching", "Menjodohkan ke banyak"},
        {" PGX ", " PGX "},
        {"BNR", "BNR"},
        {"JDX", "JDX"},
        {"SKT", "SKT"},
    };
    for (const auto& c : cases) EXPECT_EQ(mapQuestionTypeDisplay(c.input), c.display) << c.input;
}

// Exactly these twelve spellings are valid, compared with case: lowercase "pg", "Essay", unknown
// codes and the empty string are not.
TEST(QuestionTypes, TheTwelveCodesCaseSensitive) {
    for (const char* code : {"PG", "PGX", "ESY", "SKT", "JD", "JDX", "URT", "STJ", "BNR", "multiple_choice", "essay", "true_false"})
        EXPECT_TRUE(IsQuestionType(code)) << code;
    for (const char* code : {"pg", "Essay", "MC", ""}) EXPECT_FALSE(IsQuestionType(code)) << code;
}

// Whole numbers print without ".0", negatives included. Other values keep the digits they were
// written with.
TEST(JsonNumber, WholeNumbersWithoutFraction) {
    EXPECT_EQ(to_json_text(json_number(1.0)), "1");
    EXPECT_EQ(to_json_text(json_number(2.5)), "2.5");
    EXPECT_EQ(to_json_text(json_number(0.1)), "0.1");
    EXPECT_EQ(to_json_text(json_number(-3.0)), "-3");
    EXPECT_EQ(to_json_text(json_number(75.33333333333333)), "75.33333333333333");
}
