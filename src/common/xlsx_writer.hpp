#pragma once
// Workbooks written with libxlsxwriter and handed back as bytes.
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.hpp"

struct lxw_workbook;

namespace taruvo::xlsx {

// Fills a fresh workbook: adds sheets, formats and cells.
using WorkbookFiller = std::function<Status(lxw_workbook* workbook)>;

// The bytes of a workbook that `fill` built. libxlsxwriter only writes to a
// named file, so the workbook goes through a private temporary file in
// `temp_dir` (the system's temporary folder when empty), which is removed
// again whatever happens. A failing `fill` is returned as it is.
Result<std::string> WriteWorkbook(const WorkbookFiller& fill, const std::filesystem::path& temp_dir = {});

}  // namespace taruvo::xlsx
