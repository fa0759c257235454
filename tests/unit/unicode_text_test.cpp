#include <gtest/gtest.h>

#include "common/strings.hpp"

using namespace taruvo;

TEST(UnicodeText, UpperCaseTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"abc xyz 09", "ABC XYZ 09"},
        {"école", "ÉCOLE"},
        {"e\u0301cole", "ÉCOLE"},  // the accent typed separately is put together
        {"ça va", "ÇA VA"},
        {"москва", "МОСКВА"},
        {"σοφία", "ΣΟΦΊΑ"},
        {"ñandú", "ÑANDÚ"},
        {"ÉCOLE", "ÉCOLE"},
        {"مدرسة", "مدرسة"},  // no case: unchanged
        {"\xff" "abc", "\xff" "ABC"},  // not UTF-8: ASCII letters only, other bytes kept
    };
    for (const auto& c : cases) EXPECT_EQ(text::unicode_upper(c.in), c.out) << c.in;
}

TEST(UnicodeText, EqualIgnoringCaseTable) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"Jakarta", "jAKARTA", true},
        {"ÉCOLE", "école", true},
        {"ÉCOLE", "e\u0301cole", true},
        {"STRASSE", "straße", true},
        {"Ωμέγα", "ΩΜΈΓΑ", true},
        {"\u212A", "k", true},  // the Kelvin sign folds to k
        {"ècole", "école", false},
        {"ı", "i", false},
        {"école", "ecole", false},
        {"abc", "abcd", false},
        {"\xff" "A", "\xff" "a", true},
        {"\xff", "\xfe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::unicode_iequals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(text::unicode_iequals(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

// Protocol words stay ASCII-only on purpose: header names and codes.
TEST(UnicodeText, AsciiHelpersLeaveOtherLettersAlone) {
    EXPECT_EQ(text::to_upper("école"), "éCOLE");
    EXPECT_FALSE(text::iequals("ÉCOLE", "école"));
    EXPECT_TRUE(text::iequals("Content-Type", "content-type"));
}
