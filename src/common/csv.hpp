#pragma once
// CSV text as schools export it from spreadsheets: RFC 4180 quoting, any of
// ';' ',' or tab as the delimiter, CRLF or LF line ends.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace taruvo::csv {

using Rows = std::vector<std::vector<std::string>>;

// A file of nothing but delimiters would otherwise become millions of empty
// strings: these bound what one file can make the server hold.
inline constexpr size_t kMaxFieldsPerRow = 16'384;
inline constexpr size_t kMaxFields = 2'000'000;

// The delimiter of the first line that is not blank: ';' when it holds more
// semicolons than commas and than tabs, '\t' when it holds more tabs than
// commas and than semicolons, ',' otherwise (ties included).
char ChooseDelimiter(std::string_view text);

// Every record of the text. Quoted fields may hold the delimiter, quotes
// written as "" and line breaks (CRLF inside them reads as LF). Spaces and
// tabs before a field are dropped (a tab only when it is not the delimiter),
// also before an opening quote. Records may differ in length; empty lines
// are skipped; a UTF-8 byte order mark at the start is dropped. A broken
// quote is an Invalid error naming its line (and column), in Indonesian.
Result<Rows> ReadAll(std::string_view text, char delimiter);

// Appends one record and a line feed, quoting only the fields that need it,
// so ReadAll gives the same fields back (but for a CR LF inside a field,
// which CSV cannot carry: it comes back as LF).
void AppendRow(std::string& out, const std::vector<std::string>& row, char delimiter);

// A text that people typed (a name, a user name, a school, a title), made
// safe for a spreadsheet to open: one starting with = + - @, a tab or a CR
// would be read as a formula and run, so it gets a leading apostrophe and
// shows as the text it is. A lone "-" (the placeholder of an empty value)
// is no formula and stays as it is.
std::string DefuseFormula(std::string_view text);

// A CSV file for spreadsheets to open: the UTF-8 byte order mark (so they
// read the text as UTF-8), then every row comma-separated, each ending in a
// line feed, quoted as AppendRow does.
std::string ExportFile(const std::vector<std::vector<std::string>>& rows);

}  // namespace taruvo::csv
