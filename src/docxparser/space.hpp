#pragma once
// White space as documents hold it: Word writes no-break and other wide
// spaces where a person typed a space, so trimming follows Unicode's
// White_Space property, not only ASCII.
#include <cstddef>
#include <string_view>

namespace taruvo::docxparser {

// The length of the white space character at `at`, 0 when there is none.
size_t spaceAt(std::string_view text, size_t at);

std::string_view trimSpace(std::string_view text);

}  // namespace taruvo::docxparser
