#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>
#include <vector>

namespace taruvo::text {

// Removes ASCII white space (space, tab, CR, LF, VT, FF) from both ends.
std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
// ASCII letters only; other bytes stay as they are. For protocol words,
// header names, file extensions and codes, which are ASCII by definition.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// Texts people type (answers, keys, class names, tokens) follow Unicode
// rules. Upper-casing maps every character to its upper case after putting
// accents together (NFC): "école" gives "ÉCOLE". Bytes that are not UTF-8
// fall back to the ASCII rules above.
std::string unicode_upper(std::string_view s);
// Equal ignoring case by Unicode case folding, accents put together:
// "ÉCOLE" equals "école" (also with its accent typed as a separate mark),
// and "STRASSE" equals "straße".
bool unicode_iequals(std::string_view a, std::string_view b);
// Splits at every separator; empty pieces are kept.
std::vector<std::string> split(std::string_view s, char separator);
// Decodes %XX escapes (and nothing else); false when an escape is malformed.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);

}  // namespace taruvo::text
