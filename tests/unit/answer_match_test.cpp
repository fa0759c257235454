#include <gtest/gtest.h>

#include "rules/answer_match.hpp"

using taruvo::rules::checkAnswerMatch;

TEST(CheckAnswerMatch, Table) {
    struct Case {
        const char* answer;
        const char* key;
        bool match;
    } cases[] = {
        // single keys: case, and numbers standing for letters
        {"C", "2", true},
        {"c", "C", true},
        {"2", "C", true},
        {"0", "A", true},
        {"A", "0", true},
        {"1", "B", true},
        {"9", "J", true},
        {"B", "2", false},
        {"3.0", "3", false},
        {"jakarta ", "Jakarta", true},
        {" Fotosintesis", "fotosintesis", true},
        {"", "A", false},
        {"A", "", false},
        {"   ", "   ", false},
        // several keys: same set, any order and case, letters and numbers mixed
        {"C,A", "0,2", true},
        {"A,C", "c, a", true},
        {"a,2", "A,C", true},
        {"A", "A,C", false},
        {"A,C,C", "A,C", false},
        {"A,A", "A,C", false},
        {"A,B", "A,C", false},
        // matching pairs
        {R"({"A1":"a2","B1":"B2"})", "A1-A2,B1-B2", true},
        {R"({"B1":"B2","A1":"A2"})", "A1-A2, B1-B2", true},
        {R"({"A1":"B2","B1":"A2"})", "A1-A2,B1-B2", false},
        {R"({"A1":"A2"})", "A1-A2,B1-B2", false},
        {R"({"a1":"A2","B1":"B2"})", "A1-A2,B1-B2", false},  // left keys are compared as stored
        // true/false statements
        {R"({"0":"Y","1":"N"})", "B,S", true},
        {R"({"0":"Y","1":"N","2":"Y"})", "B,S,B", true},
        {R"({"0":"y","1":"false","2":"1"})", "Y,N,TRUE", true},
        {R"({"0":"Y"})", "B,S", false},
        {R"({"0":"Y","1":"Y"})", "B,S", false},
        {R"({"1":"N","0":"Y"})", "Y,N", true},
        {"{}", "Y,N", false},
        {R"({"0":1})", "Y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(checkAnswerMatch(c.answer, c.key), c.match) << c.answer << " vs " << c.key;
}

// Case is ignored by Unicode rules, not only for ASCII letters.
TEST(CheckAnswerMatch, UnicodeCaseTable) {
    struct Case {
        const char* answer;
        const char* key;
        bool match;
    } cases[] = {
        {"ÉCOLE", "école", true},
        {"école", "ÉCOLE", true},
        {" Ça Va ", "ça va", true},
        {"e\u0301cole", "ÉCOLE", true},  // a decomposed accent is the same letter
        {"МОСКВА", "москва", true},
        {"ΣΟΦΊΑ", "σοφία", true},
        {"STRASSE", "straße", true},  // full case folding
        {"ècole", "ÉCOLE", false},  // another accent is another letter
        {"ı", "I", false},          // dotless i is its own letter
        {"ÉTÉ,ÇA", "ça, été", true},
        {"É,Ç", "Ç,É,Ç", false},
        {R"({"É1":"ñ2","B1":"B2"})", "é1-Ñ2,B1-B2", true},
        {R"({"é1":"Ñ2","B1":"B2"})", "é1-Ñ2,B1-B2", false},  // left keys are compared as stored (upper-case)
        {"\xff\xfe", "\xff\xfe", true},  // bytes that are not UTF-8 still equal themselves
        {"\xff" "A", "\xff" "a", true},
    };
    for (const auto& c : cases) EXPECT_EQ(checkAnswerMatch(c.answer, c.key), c.match) << c.answer << " vs " << c.key;
}

// Word documents and phone keyboards put no-break and other wide spaces
// where a person typed a blank: they count as blanks, at the ends and inside.
TEST(CheckAnswerMatch, UnicodeWhiteSpaceTable) {
    struct Case {
        const char* answer;
        const char* key;
        bool match;
    } cases[] = {
        {"Jakarta\u00a0", "jakarta", true},
        {"jakarta", "\u00a0Jakarta\u00a0", true},
        {"\u3000Jakarta\u2003", "JAKARTA", true},
        {"Jawa\u00a0Barat", "jawa barat", true},
        {"Jawa\u202fBarat", "Jawa Barat", true},
        {"A\u00a0,\u00a0C", "c, a", true},
        {"\u00a0B\u00a0", "1", true},
        {R"({"A1":"a2","B1":"B2"})", "A1-A2,B1-B2\u00a0", true},
        {R"({"0":"Y\u00a0","1":"N"})", "B,\u00a0S", true},
        {"\u00a0", "\u00a0", false},   // only blanks is no answer
        {"Jawa Barat", "JawaBarat", false},  // a blank still separates words
        {"Jakarta\u200b", "Jakarta", false},  // a zero-width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(checkAnswerMatch(c.answer, c.key), c.match) << c.answer << " vs " << c.key;
}
