#pragma once
// The encodings text files arrive in. Spreadsheets save "CSV" in the
// Windows code page of the machine (Windows-1252 on an Indonesian or English
// Windows) or, as "Unicode text", in UTF-16; everything the server stores
// and shows is UTF-8.
#include <string>
#include <string_view>

namespace taruvo::text {

// Whether the bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// A text file people made (a CSV file, pasted text) as UTF-8, by the first
// rule that fits: a UTF-8 byte order mark (dropped; what is not UTF-8 after
// it becomes U+FFFD), a UTF-16 little- or big-endian byte order mark
// (decoded; an unpaired surrogate becomes U+FFFD), valid UTF-8 (as it is),
// otherwise Windows-1252 (the five bytes that code page leaves undefined
// become U+FFFD). The result is always valid UTF-8.
std::string decode_text_file(std::string_view bytes);

}  // namespace taruvo::text
