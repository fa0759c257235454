#pragma once
// White space as people's text holds it: Word documents and phone keyboards
// write no-break and other wide spaces where a person typed a space, so
// trimming follows Unicode's White_Space property, not only ASCII. Used by
// the Word import and by answer matching alike.
#include <cstddef>
#include <string_view>

namespace taruvo::text {

// The length of the white space character at `at`, 0 when there is none.
size_t spaceAt(std::string_view text, size_t at);

std::string_view trimSpace(std::string_view text);

}  // namespace taruvo::text
