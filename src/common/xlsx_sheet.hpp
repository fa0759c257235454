#pragma once
// Writing the cells of exported workbooks: cell looks made into formats
// once per workbook, and a sheet writer that keeps the first failure.
#include <string>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

#include "common/error.hpp"

namespace taruvo::xlsx {

// No fill or no border (not a colour libxlsxwriter could mean).
inline constexpr lxw_color_t kNoColour = 0xFFFFFFFF;

// How a cell looks. Each look becomes one format: make them all once per
// workbook, before writing cells, never one per cell.
struct CellLook {
    bool bold = false;
    double size = 10;
    lxw_color_t font_colour = 0x000000;
    lxw_color_t fill = kNoColour;    // solid
    lxw_color_t border = kNoColour;  // thin, on all four sides
    uint8_t align = LXW_ALIGN_LEFT;  // always centred vertically
    bool wrap = false;
    const char* font = "Segoe UI";
};

lxw_format* AddFormat(lxw_workbook* workbook, const CellLook& look);

// A cell holds at most 32,767 characters; a longer text (an essay pasted
// many times over) is cut there, on a character boundary, rather than
// failing the whole workbook.
inline constexpr size_t kMaxCellCharacters = 32767;
std::string FitCell(std::string_view value);

// Writes cells into one sheet and keeps the first failure, so a fill reads
// as a list of cells and still reports what went wrong.
class SheetWriter {
public:
    explicit SheetWriter(lxw_worksheet* sheet) : sheet_(sheet) {}

    void text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format);
    void number(lxw_row_t row, lxw_col_t col, double value, lxw_format* format);
    // A text in column A and its look across the row up to column `last`,
    // without merging cells.
    void banner(lxw_row_t row, lxw_col_t last, std::string_view value, lxw_format* format);
    void width(lxw_col_t first, lxw_col_t last, double characters);
    // Widths of the columns from A on.
    void widths(const std::vector<double>& characters);
    void height(lxw_row_t row, double points);
    Status status() const;

private:
    void keep(lxw_error error) {
        if (error_ == LXW_NO_ERROR) error_ = error;
    }

    lxw_worksheet* sheet_;
    lxw_error error_ = LXW_NO_ERROR;
};

}  // namespace taruvo::xlsx
