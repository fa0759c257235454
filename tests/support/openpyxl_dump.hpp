#pragma once
// A workbook as openpyxl (an independent reader of what Excel sees) reports
// it, as JSON: sheet names, the active sheet, and per sheet the merged
// ranges, frozen panes, column widths, row heights and every cell that has
// a value or a style, with its font, fill, border and alignment.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "support/python_check.hpp"

namespace taruvo::test {

inline constexpr const char* kOpenpyxlDumpScript = R"PY(
import json, sys
import openpyxl
from openpyxl.utils import get_column_letter

wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.index(wb.active)}

def colour(c):
    return c.rgb if c is not None and isinstance(c.rgb, str) else None

for ws in wb.worksheets:
    sheet = {
        "merged": [str(r) for r in ws.merged_cells.ranges],
        "freeze": ws.freeze_panes,
        "widths": {},
        "heights": {str(k): v.height for k, v in ws.row_dimensions.items() if v.height is not None},
        "cells": {},
    }
    # One width may cover a run of columns (min..max): listed per column.
    for dim in ws.column_dimensions.values():
        if dim.customWidth:
            for index in range(dim.min, dim.max + 1):
                sheet["widths"][get_column_letter(index)] = dim.width
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            sides = [cell.border.left, cell.border.right, cell.border.top, cell.border.bottom]
            sheet["cells"][cell.coordinate] = {
                "value": cell.value,
                "type": cell.data_type,
                "font": cell.font.name,
                "size": cell.font.sz,
                "bold": bool(cell.font.b),
                "color": colour(cell.font.color),
                "fill": colour(cell.fill.fgColor) if cell.fill.fill_type == "solid" else None,
                "fill_type": cell.fill.fill_type,
                "borders": [s.style for s in sides],
                "border_colors": [colour(s.color) for s in sides],
                "align": cell.alignment.horizontal,
                "valign": cell.alignment.vertical,
                "wrap": bool(cell.alignment.wrap_text),
                "number_format": cell.number_format,
            }
    out[ws.title] = sheet
print(json.dumps(out))
)PY";

// Runs the dump on the workbook's bytes; a JSON null when openpyxl fails
// (its output is then in `error`).
inline nlohmann::json OpenpyxlDump(const std::string& bytes, std::string* error = nullptr) {
    auto [status, output] = RunPythonOn(kOpenpyxlDumpScript, bytes);
    if (status != 0) output.insert(0, "openpyxl failed: ");
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (parsed.is_discarded()) {
        if (error) *error = output;
        return nullptr;
    }
    return parsed;
}

// A column width as it was set: Excel stores the width typed in characters
// plus the cell padding (5 pixels of a 7-pixel digit).
inline double SetWidth(double stored) { return std::round((stored - 5.0 / 7.0) * 100) / 100; }

}  // namespace taruvo::test
