#pragma once
// A small reader of XLSX workbooks: sheet names, and every row of a sheet as
// text cells. Enough for the spreadsheets schools upload; formulas are read
// through their cached values, formatting is ignored.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace taruvo::xlsx {

using Rows = std::vector<std::vector<std::string>>;

// Bounds on what one upload can make the server hold.
inline constexpr size_t kMaxPartBytes = 64 * 1024 * 1024;  // one XML part, uncompressed
inline constexpr size_t kMaxCells = 2'000'000;             // cells held for one sheet
inline constexpr size_t kMaxSharedStrings = 2'000'000;
inline constexpr size_t kMaxColumns = 16'384;   // XFD
inline constexpr size_t kMaxRows = 1'048'576;

class Workbook {
public:
    // Reads the workbook's sheet list and its shared strings. Not a ZIP, no
    // xl/workbook.xml, broken XML or a part past kMaxPartBytes is an Invalid
    // error with a short Indonesian cause. A workbook without sheets opens,
    // with no sheet names.
    static Result<Workbook> Open(std::string_view bytes);

    const std::vector<std::string>& SheetNames() const { return sheet_names_; }

    // Every row of the sheet, in order: a row missing from the file is an
    // empty list, a row ends at its last non-empty cell (gaps before it are
    // empty texts), trailing empty rows are dropped. Numbers come as written,
    // except that an integer written as 1.001E3 or 12.0 comes as its digits.
    Result<Rows> ReadRows(size_t sheet_index) const;

private:
    Status read_parts();

    std::string bytes_;  // the archive, reopened for each read
    std::vector<std::string> sheet_names_;
    std::vector<std::string> sheet_paths_;  // empty when the workbook names no part
    std::vector<std::string> shared_strings_;
};

}  // namespace taruvo::xlsx
