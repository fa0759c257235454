/*
 * Turns a CellLook into a libxlsxwriter format, cuts texts to the cell character limit, and passes
 * SheetWriter's cell, width and height calls through to the worksheet. Every SheetWriter call
 * hands its lxw_error to keep, which records only the first failure. Later calls still run, and
 * status turns that first error into an internal Error once the fill is done.
 */
#include "common/xlsx_sheet.hpp"

#include <algorithm>

namespace taruvo::xlsx {

// Each call asks the workbook for a new format, so calling it per cell would add a format per
// cell. Fill and border are set only when they differ from kNoColour.
lxw_format* AddFormat(lxw_workbook* workbook, const CellLook& look) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, look.font);
    format_set_font_size(format, look.size);
    if (look.bold) format_set_bold(format);
    format_set_font_color(format, look.font_colour);
    if (look.fill != kNoColour) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, look.fill);
    }
    if (look.border != kNoColour) {
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, look.border);
    }
    format_set_align(format, look.align);
    // libxlsxwriter keeps horizontal and vertical alignment apart, so this adds vertical centring
    // to look.align rather than replacing it.
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    if (look.wrap) format_set_text_wrap(format);
    return format;
}

std::string FitCell(std::string_view value) {
    // A UTF-8 text of at most 32,767 bytes cannot hold more characters than that, so it is
    // returned without walking it.
    if (value.size() <= kMaxCellCharacters) return std::string(value);  // bytes >= characters
    size_t characters = 0, pos = 0;
    while (pos < value.size() && characters < kMaxCellCharacters) {
        unsigned char lead = static_cast<unsigned char>(value[pos]);
        // Sequence length from the lead byte: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4. A
        // continuation or invalid byte counts as a one-byte character; for "é" the lead 0xC3 >> 5
        // is 6, so 2 bytes.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // Clamped so a sequence cut short at the end of the text cannot step past it.
        pos = std::min(value.size(), pos + length);
        ++characters;
    }
    return std::string(value.substr(0, pos));
}

void SheetWriter::text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format) {
    keep(worksheet_write_string(sheet_, row, col, FitCell(value).c_str(), format));
}

void SheetWriter::number(lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
    keep(worksheet_write_number(sheet_, row, col, value, format));
}

void SheetWriter::banner(lxw_row_t row, lxw_col_t last, std::string_view value, lxw_format* format) {
    text(row, 0, value, format);
    // The blanks carry the format, so fill and border run across the row to `last` while the text
    // sits in column A alone; with `last` 0 only column A is written.
    for (lxw_col_t col = 1; col <= last; ++col) keep(worksheet_write_blank(sheet_, row, col, format));
}

void SheetWriter::width(lxw_col_t first, lxw_col_t last, double characters) {
    keep(worksheet_set_column(sheet_, first, last, characters, nullptr));
}

void SheetWriter::widths(const std::vector<double>& characters) {
    // Column i gets characters[i]; an empty vector sets nothing.
    for (lxw_col_t col = 0; col < characters.size(); ++col) width(col, col, characters[col]);
}

void SheetWriter::height(lxw_row_t row, double points) { keep(worksheet_set_row(sheet_, row, points, nullptr)); }

Status SheetWriter::status() const {
    if (error_ != LXW_NO_ERROR) return fail(Error::internal(lxw_strerror(error_)));
    return {};
}

}  // namespace taruvo::xlsx
