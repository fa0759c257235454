// Text files as spreadsheets on Windows save them: the encoding is told by
// a byte order mark, by being valid UTF-8, or else taken as Windows-1252.
#include <gtest/gtest.h>

#include <string>

#include "common/text_encoding.hpp"

using taruvo::text::decode_text_file;
using taruvo::text::is_valid_utf8;

// The table rejects cut-off sequences, missing or stray continuation bytes, overlong forms, UTF-16
// surrogates, code points above U+10FFFF and bytes that never occur in UTF-8.
TEST(TextEncoding, ValidUtf8Table) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"Andre Wijaya", true},
        {"Andr\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"Andr\xE9", false},                // Windows-1252 é
        {"\xC3", false},                    // cut short
        {"\xC3\x28", false},                // a continuation byte missing
        {"\x80", false},                    // a stray continuation byte
        {"\xC0\xAF", false},                // overlong '/'
        {"\xE0\x80\xAF", false},            // overlong '/'
        {"\xED\xA0\x80", false},            // a surrogate, U+D800
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xFF\xFE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// A byte order mark decides first; with the UTF-8 mark, a bad byte becomes U+FFFD instead of
// switching to Windows-1252. Without a mark, valid UTF-8 is kept and anything else is read as
// Windows-1252. There 0x80 to 0x9F are punctuation and letters rather than controls, and its five
// undefined bytes become U+FFFD. In UTF-16 a lone surrogate or a trailing odd byte becomes U+FFFD.
TEST(TextEncoding, DecodesByMarkThenUtf8ThenWindows1252) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8", "Andr\xC3\xA9 Wijaya", "André Wijaya"},
        {"utf-8 with its mark", "\xEF\xBB\xBF" "Andr\xC3\xA9", "André"},
        {"utf-8 mark, broken byte", "\xEF\xBB\xBF" "Andr\xE9;1", "Andr\uFFFD;1"},
        {"windows-1252", "Andr\xE9 Wijaya;Ni\xF1o", "André Wijaya;Niño"},
        {"windows-1252, not latin-1", "\x80 \x8A\x9A \x91kutip\x92 \x93" "dua\x94 \x96 \x97 \x85 \x9F",
         "€ Šš ‘kutip’ “dua” – — … Ÿ"},
        {"windows-1252, undefined bytes", "a\x81" "b\x8D" "c\x8F" "d\x90" "e\x9D", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFD"},
        {"windows-1252, the upper half", "\xA0\xC0\xFF", "\u00A0Àÿ"},
        {"utf-16 little-endian", std::string("\xFF\xFE" "A\0n\0d\0r\0\xE9\0", 12), "André"},
        {"utf-16 big-endian", std::string("\xFE\xFF\0A\0n\0d\0r\0\xE9", 12), "André"},
        {"utf-16, a pair and a line", std::string("\xFF\xFE" "=\xD8\x00\xDE" "\n\0", 8), "😀\n"},
        {"utf-16, a lone surrogate", std::string("\xFF\xFE" "\x00\xD8" "a\0", 6), "\uFFFDa"},
        {"utf-16, half a unit at the end", std::string("\xFF\xFE" "a\0b", 5), "a\uFFFD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const std::string text = decode_text_file(c.bytes);
        EXPECT_EQ(text, c.text) << c.what;
        // Whatever the input, the decoded text must be valid UTF-8.
        EXPECT_TRUE(is_valid_utf8(text)) << c.what;
    }
}
