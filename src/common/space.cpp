/*
 * Finds Unicode white space by its UTF-8 bytes and trims it from both ends of a text.
 */
#include "common/space.hpp"

namespace taruvo::text {

namespace {

// The start of the white space character that ends at `end`, or `end`.
size_t space_before(std::string_view text, size_t end) {
    // Tries lengths 1 to 3 and asks spaceAt whether a space of exactly that length starts there.
    // For "a" followed by C2 A0 and end 3, length 1 fails and length 2 matches, giving 1.
    for (size_t length = 1; length <= 3 && length <= end; ++length)
        if (spaceAt(text, end - length) == length) return end - length;
    return end;
}

}  // namespace

size_t spaceAt(std::string_view text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    // Covers space plus tab, LF, VT, FF and CR. `at` must be inside the text.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // Bytes past the end read as 0, so a cut-off sequence never matches.
    auto next = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    if (c == 0xC2 && (next(1) == 0x85 || next(1) == 0xA0)) return 2;
    if (c == 0xE1 && next(1) == 0x9A && next(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && next(1) == 0x80 && ((next(2) >= 0x80 && next(2) <= 0x8A) || next(2) == 0xA8 ||
                                         next(2) == 0xA9 || next(2) == 0xAF))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && next(1) == 0x81 && next(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && next(1) == 0x80 && next(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trimSpace(std::string_view text) {
    size_t first = 0;
    while (first < text.size()) {
        size_t length = spaceAt(text, first);
        if (length == 0) break;
        first += length;
    }
    size_t last = text.size();
    while (last > first) {
        size_t start = space_before(text, last);
        if (start == last) break;
        last = start;
    }
    return text.substr(first, last - first);
}

}  // namespace taruvo::text
