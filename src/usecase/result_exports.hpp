#pragma once
// The result downloads: the CSV recap of the result list and the formal
// workbook of one exam.
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/time.hpp"
#include "repository/result.hpp"
#include "usecase/exported_file.hpp"

namespace taruvo::usecase {


// The CSV recap: a header of 18 columns and one record per line of the
// result list, in its order; named "Rekap_Nilai_<title>_<YYYYMMDD_HHMMSS>.csv"
// after the first line's exam title ("Semua_Ujian" without one) and `now`
// (the server's local time).
ExportedFile BuildResultsCSV(const std::vector<repository::ExamResultRow>& rows, const Timestamp& now);

// The workbook of three sheets: scores per question, answers per question
// and the styled recap; named "<title>-<YYYY-MM-DD-HHMMSS>.xlsx" with the
// title reduced to a-z, digits, "-" and "_".
Result<ExportedFile> BuildResultsWorkbook(const repository::DetailedExamReport& report, const Timestamp& now);

}  // namespace taruvo::usecase
