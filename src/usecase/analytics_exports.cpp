/*
 * Turns analytics results into download files: the item analysis becomes CSV rows handed to
 * csv::ExportFile, and the leaderboard becomes an xlsx workbook built through libxlsxwriter and
 * xlsx::SheetWriter. For the workbook, LeaderboardWorkbook gives fill_leaderboard to
 * xlsx::WriteWorkbook as a callback. That callback makes the cell styles and the print stamp once,
 * adds the three sheets and then fills them in order. Every file name and stamp reads the given
 * Timestamp as local wall-clock time through local_civil.
 */
#include "usecase/analytics_exports.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>
#include <xlsxwriter.h>

#include "common/csv.hpp"
#include "common/xlsx_sheet.hpp"
#include "common/xlsx_writer.hpp"

namespace taruvo::usecase {

namespace {

// ---- Item analysis CSV --------------------------------------------------

constexpr size_t kLongestQuestionText = 150;
// The 147 kept bytes plus the three bytes of "..." make exactly 150, so a shortened text is never
// longer than kLongestQuestionText.
constexpr size_t kShortenedQuestionText = 147;

// A UTF-8 continuation byte has 10 as its top two bits. For 0xA9, masking with 0xC0 gives 0x80, so
// it is true; for 'A' (0x41) it gives 0x00, so it is false.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Adding the offset before the civil conversion makes the fields show local wall-clock time. For
// example, an offset of 25200 seconds moves every field forward by seven hours.
CivilTime local_civil(const Timestamp& t) { return civil_from_unix(t.unix_seconds + t.offset_seconds); }

// ---- Leaderboard workbook -----------------------------------------------

constexpr double kDataRowHeight = 20;

// The cell styles, made once per workbook.
struct Styles {
    // The brace list in make_styles fills these fields in declaration order. Reordering them here
    // without reordering the AddFormat calls gives each cell the wrong style.
    lxw_format *title, *subtitle, *label, *value, *header, *podium, *centre, *text, *number;
};

// Each AddFormat call lands in the field at the same position, from title (first) to number
// (last). The returned pointers are shared by all three sheets.
Styles make_styles(lxw_workbook* workbook) {
    using xlsx::AddFormat;
    constexpr lxw_color_t none = xlsx::kNoColour;
    return {
        AddFormat(workbook, {true, 13, 0x1E3A8A, none, none, LXW_ALIGN_LEFT, false}),
        AddFormat(workbook, {false, 9, 0x475569, none, none, LXW_ALIGN_LEFT, false}),
        AddFormat(workbook, {true, 9, 0x1E293B, 0xF1F5F9, 0xCBD5E1, LXW_ALIGN_LEFT, false}),
        AddFormat(workbook, {true, 9, 0x0F172A, none, 0xCBD5E1, LXW_ALIGN_LEFT, false}),
        AddFormat(workbook, {true, 9, 0xFFFFFF, 0x0F766E, 0x0D9488, LXW_ALIGN_CENTER, true}),
        AddFormat(workbook, {true, 9, 0x92400E, 0xFEF3C7, 0xE2E8F0, LXW_ALIGN_CENTER, false}),
        AddFormat(workbook, {false, 9, 0x1E293B, none, 0xE2E8F0, LXW_ALIGN_CENTER, false}),
        AddFormat(workbook, {false, 9, 0x1E293B, none, 0xE2E8F0, LXW_ALIGN_LEFT, false}),
        AddFormat(workbook, {true, 9, 0x0F172A, none, 0xE2E8F0, LXW_ALIGN_RIGHT, false}),
    };
}

// The rank in column A: podium style for the first three.
void rank(xlsx::SheetWriter& w, const Styles& s, lxw_row_t row, int value) {
    // Only ranks 1, 2 and 3 get the podium style. Rank 0, any negative rank and every rank from 4
    // up get the plain centred style.
    w.number(row, 0, value, value >= 1 && value <= 3 ? s.podium : s.centre);
}

// Each name's position in the list is its column, so the first heading always lands in column A,
// above the rank.
void headings(xlsx::SheetWriter& w, const Styles& s, lxw_row_t row, double height,
              const std::vector<const char*>& names) {
    w.height(row, height);
    for (lxw_col_t col = 0; col < names.size(); ++col) w.text(row, col, names[col], s.header);
}

// Rounds to one decimal, so 87.456 becomes "87.5%". The cell holds text, not a number.
std::string percent_text(double value) { return fmt::format("{:.1f}%", value); }

// Day first, then month and year, each zero-padded to a fixed width, so every stamp has the same
// length.
std::string date_stamp(const Timestamp& now) {
    CivilTime c = local_civil(now);
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute, c.second);
}

// Rows 0–1 are banners across columns 0–10. Row 3 holds four label/value pairs, row 5 the
// headings, and each school from row 6 on. The result is whatever w.status() reports after all the
// writes.
Status write_schools(lxw_worksheet* sheet, const Styles& s, const LeaderboardResponse& board, const std::string& stamp) {
    xlsx::SheetWriter w(sheet);
    const LeaderboardSummary& sum = board.Summary;
    w.banner(0, 10, "LEADERBOARD & PEMERINGKATAN SEKOLAH (CBT)", s.title);
    // An empty Cabang means the board was not filtered to one region, so the subtitle names the
    // whole province instead.
    w.banner(1, 10,
             fmt::format("Jadwal Ujian: {} | Wilayah: {} | Dicetak: {}", board.ExamTitle,
                         board.Cabang.empty() ? "Seluruh Jawa Tengah" : board.Cabang, stamp),
             s.subtitle);
    w.text(3, 0, "Total Sekolah:", s.label);
    w.number(3, 1, sum.TotalSchools, s.value);
    w.text(3, 2, "Total Siswa Selesai:", s.label);
    w.number(3, 3, sum.TotalParticipants, s.value);
    w.text(3, 4, "Grand Mean Skor:", s.label);
    w.text(3, 5, fmt::format("{:.2f} ({:.1f}%)", sum.GrandMeanScore, sum.GrandMeanPercent), s.value);
    w.text(3, 6, "Sekolah Terbaik (#1):", s.label);
    w.text(3, 7, fmt::format("{} ({:.1f}%)", sum.TopSchool, sum.TopSchoolAvg), s.value);
    headings(w, s, 5, 26,
               {"Peringkat", "Nama Sekolah / Satuan Pendidikan", "Kabupaten / Wilayah", "Peserta Selesai",
                "Nilai Rata-rata", "Capaian (%)", "Nilai Tertinggi", "Nilai Terendah", "Jml Lulus", "% Kelulusan",
                "Predikat Kinerja"});
    // Data starts on the row right under the headings written at row 5.
    lxw_row_t row = 6;
    for (const SchoolLeaderboardItem& item : board.Schools) {
        w.height(row, kDataRowHeight);
        rank(w, s, row, item.Rank);
        w.text(row, 1, item.SchoolName, s.text);
        w.text(row, 2, item.CabangName, s.text);
        w.number(row, 3, item.CompletedStudents, s.centre);
        w.number(row, 4, item.AvgScore, s.number);
        w.text(row, 5, percent_text(item.AvgPercentage), s.centre);
        w.number(row, 6, item.MaxScore, s.number);
        w.number(row, 7, item.MinScore, s.number);
        w.number(row, 8, item.PassCount, s.centre);
        w.text(row, 9, percent_text(item.PassRate), s.centre);
        w.text(row, 10, item.PerformanceGrade, s.centre);
        ++row;
    }
    // Eleven widths, one for each heading column, in the same order.
    w.widths({10, 35, 24, 15, 15, 14, 14, 14, 12, 14, 20});
    return w.status();
}

// Has the same layout as the school sheet, with nine columns, banners to column 8, headings on row
// 3, data from row 4 and no summary block.
Status write_regions(lxw_worksheet* sheet, const Styles& s, const LeaderboardResponse& board, const std::string& stamp) {
    xlsx::SheetWriter w(sheet);
    w.banner(0, 8, "PEMERINGKATAN KABUPATEN / WILAYAH (CBT)", s.title);
    w.banner(1, 8, fmt::format("Jadwal Ujian: {} | Tanggal Export: {}", board.ExamTitle, stamp), s.subtitle);
    headings(w, s, 3, 25,
               {"Peringkat", "Kabupaten / Kota / Wilayah", "Sekolah Terdata", "Peserta Selesai", "Nilai Rata-rata",
                "Capaian (%)", "Nilai Tertinggi", "Nilai Terendah", "% Kelulusan"});
    lxw_row_t row = 4;
    for (const RegionalLeaderboardItem& item : board.Regionals) {
        w.height(row, kDataRowHeight);
        rank(w, s, row, item.Rank);
        w.text(row, 1, item.CabangName, s.text);
        w.number(row, 2, item.TotalSchools, s.centre);
        w.number(row, 3, item.CompletedStudents, s.centre);
        w.number(row, 4, item.AvgScore, s.number);
        w.text(row, 5, percent_text(item.AvgPercentage), s.centre);
        w.number(row, 6, item.MaxScore, s.number);
        w.number(row, 7, item.MinScore, s.number);
        w.text(row, 8, percent_text(item.PassRate), s.centre);
        ++row;
    }
    w.widths({10, 30, 16, 16, 16, 14, 14, 14, 14});
    return w.status();
}

// Writes one row for each entry of board.TopStudents. This function does not cap how many rows
// there are.
Status write_top_students(lxw_worksheet* sheet, const Styles& s, const LeaderboardResponse& board) {
    xlsx::SheetWriter w(sheet);
    w.banner(0, 9, "HALL OF FAME - TOP SISWA BERPRESTASI (CBT)", s.title);
    w.banner(1, 9, fmt::format("Jadwal Ujian: {} | Peringkat 50 Siswa Terbaik se-Wilayah", board.ExamTitle),
             s.subtitle);
    headings(w, s, 3, 25,
               {"Peringkat", "No. Peserta", "Nama Siswa", "Asal Sekolah", "Kabupaten / Wilayah", "Kelas",
                "Skor Perolehan", "Skor Maksimal", "Capaian (%)", "Status Kelulusan"});
    lxw_row_t row = 4;
    for (const TopStudentLeaderboardItem& item : board.TopStudents) {
        w.height(row, kDataRowHeight);
        rank(w, s, row, item.Rank);
        w.text(row, 1, item.Username, s.centre);
        w.text(row, 2, item.FullName, s.text);
        w.text(row, 3, item.SchoolName, s.text);
        w.text(row, 4, item.CabangName, s.text);
        w.text(row, 5, item.ClassName, s.centre);
        w.number(row, 6, item.TotalScore, s.number);
        w.number(row, 7, item.MaxScore, s.centre);
        w.text(row, 8, percent_text(item.Percentage), s.number);
        // Only a Passed value of exactly 1 prints as a pass; 0 or any other value prints "BELUM
        // LULUS".
        w.text(row, 9, item.Passed == 1 ? "LULUS" : "BELUM LULUS", s.centre);
        ++row;
    }
    w.widths({10, 16, 28, 30, 22, 12, 15, 14, 14, 16});
    return w.status();
}

// Styles and the stamp are made before any sheet, so all three sheets share one look and one time.
// Sheets are added in tab order and are all checked for null before any of them is written. The
// first sheet whose write fails stops the fill, and the sheets after it stay empty.
Status fill_leaderboard(lxw_workbook* workbook, const LeaderboardResponse& board, const Timestamp& now) {
    const Styles styles = make_styles(workbook);
    const std::string stamp = date_stamp(now);
    lxw_worksheet* schools = workbook_add_worksheet(workbook, "Peringkat Sekolah");
    lxw_worksheet* regions = workbook_add_worksheet(workbook, "Peringkat Wilayah");
    lxw_worksheet* students = workbook_add_worksheet(workbook, "Top Siswa Berprestasi");
    if (!schools || !regions || !students) return fail(Error::internal("gagal menambahkan lembar kerja"));
    if (auto done = write_schools(schools, styles, board, stamp); !done) return done;
    if (auto done = write_regions(regions, styles, board, stamp); !done) return done;
    return write_top_students(students, styles, board);
}

}  // namespace

// Example: a 200-byte text keeps its first 147 bytes and gets "..." for 150 bytes in all. A text
// of 150 bytes or fewer comes back with only its line breaks flattened. Both limits count bytes,
// not characters.
std::string ShortenQuestionText(std::string_view text) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    if (flat.size() <= kLongestQuestionText) return flat;
    size_t cut = kShortenedQuestionText;
    // Back off to the start of the character the cut would split, so the
    // file stays valid UTF-8.
    while (cut > 0 && is_continuation_byte(flat[cut])) --cut;
    // If every byte before the cut is a continuation byte, cut reaches 0 and the result is "..."
    // alone.
    flat.resize(cut);
    return flat + "...";
}

// Reserves one row per question plus the header, so pushing never reallocates.
std::string ItemAnalysisCSV(const ExamItemAnalysisResponse& analysis) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(analysis.Questions.size() + 1);
    rows.push_back({"No Soal", "Tipe Soal", "Teks Soal", "Kunci Jawaban", "Bobot", "Total Siswa", "Jumlah Benar",
                    "Jumlah Salah", "Jumlah Kosong", "Tingkat Kesukaran (P)", "Kategori Kesukaran",
                    "Daya Pembeda (D)", "Kategori Daya Pembeda", "Status Kelayakan", "Rekomendasi"});
    for (const QuestionItemAnalysis& q : analysis.Questions) {
        // The question text and the key are typed by teachers: a spreadsheet
        // must show them, not run them.
        rows.push_back({std::to_string(q.Number), q.QuestionType,
                        csv::DefuseFormula(ShortenQuestionText(q.QuestionText)), csv::DefuseFormula(q.CorrectAnswer),
                        fmt::format("{:.2f}", q.ScoreWeight), std::to_string(q.TotalParticipants),
                        std::to_string(q.TotalCorrect), std::to_string(q.TotalIncorrect),
                        std::to_string(q.TotalUnanswered), fmt::format("{:.2f}", q.DifficultyIndex),
                        q.DifficultyCategory, fmt::format("{:.2f}", q.DiscriminationIndex), q.DiscriminationCategory,
                        q.FeasibilityStatus, q.Recommendation});
    }
    return csv::ExportFile(rows);
}

// Only spaces are replaced. For example, "Ujian Akhir" becomes "Ujian_Akhir" and every other
// character passes through unchanged, before the date and time fields, which are zero-padded to 4
// and 2 digits.
std::string ItemAnalysisFileName(const std::string& exam_title, const Timestamp& now) {
    std::string title = exam_title;
    for (char& c : title)
        if (c == ' ') c = '_';
    CivilTime c = local_civil(now);
    return fmt::format("Analisis_Butir_Soal_{}_{:04}{:02}{:02}_{:02}{:02}{:02}.csv", title, c.year, c.month, c.day,
                       c.hour, c.minute, c.second);
}

// Any failure while building or serialising the workbook is wrapped with one export message. On
// success the workbook's bytes are returned unchanged.
Result<std::string> LeaderboardWorkbook(const LeaderboardResponse& board, const Timestamp& now) {
    auto bytes = xlsx::WriteWorkbook([&](lxw_workbook* workbook) { return fill_leaderboard(workbook, board, now); });
    if (!bytes) return fail(Error::wrap("gagal mengekspor berkas Excel leaderboard", bytes.error()));
    return bytes;
}

// Walks the title one code point at a time, so each character yields exactly one output byte. For
// example, "Try Out 1" becomes "Try-Out-1", and a two-byte "é" becomes a single "-".
std::string LeaderboardFileName(const std::string& exam_title, const Timestamp& now) {
    std::string title;
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(exam_title.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(exam_title.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t read = utf8proc_iterate(at, left, &c);
        // A failed decode leaves c outside the kept ranges, so that byte becomes "-". Advancing by
        // one byte makes sure the loop always moves forward and ends.
        if (read <= 0) read = 1;  // a byte that is not UTF-8 is one character here
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // Every kept value is ASCII, so narrowing it to char loses nothing.
        title += kept ? static_cast<char>(c) : '-';
        at += read;
        left -= read;
    }
    CivilTime t = local_civil(now);
    return fmt::format("Leaderboard-Peringkat-{}-{:04}{:02}{:02}-{:02}{:02}{:02}.xlsx", title, t.year, t.month, t.day,
                       t.hour, t.minute, t.second);
}

}  // namespace taruvo::usecase
