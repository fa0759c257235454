#pragma once
// Downloads of the analytics: the item analysis as CSV and the leaderboard
// as a three-sheet workbook, with their file names.
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/time.hpp"
#include "usecase/exported_file.hpp"
#include "usecase/item_statistics.hpp"
#include "usecase/leaderboard.hpp"

namespace taruvo::usecase {

// A built file and the name the browser saves it under.

// The question text as the CSV shows it: line breaks become spaces, and a
// text longer than 150 bytes keeps its first 147 bytes and gets "...". The
// cut never splits a UTF-8 character: it backs off to the character's start.
std::string ShortenQuestionText(std::string_view text);

// Byte order mark, the 15-column header and one record per question.
std::string ItemAnalysisCSV(const ExamItemAnalysisResponse& analysis);
// "Analisis_Butir_Soal_<title with spaces as _>_<YYYYMMDD_HHMMSS>.csv" in
// the server's local time.
std::string ItemAnalysisFileName(const std::string& exam_title, const Timestamp& now);

// The workbook of "Peringkat Sekolah", "Peringkat Wilayah" and "Top Siswa
// Berprestasi", stamped with `now` (server's local time).
Result<std::string> LeaderboardWorkbook(const LeaderboardResponse& board, const Timestamp& now);
// "Leaderboard-Peringkat-<title>-<YYYYMMDD-HHMMSS>.xlsx"; every character of
// the title other than ASCII letters, digits, "-" and "_" becomes "-".
std::string LeaderboardFileName(const std::string& exam_title, const Timestamp& now);

}  // namespace taruvo::usecase
