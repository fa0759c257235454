// The analytics downloads: the item analysis CSV byte for byte, the file
// names, and the leaderboard workbook as openpyxl (an independent reader)
// sees it: sheets, values, styles, widths and heights.
#include <gtest/gtest.h>

#include "common/xlsx_reader.hpp"
#include "support/python_check.hpp"
#include "tz_fixture.hpp"
#include "usecase/analytics_exports.hpp"

using namespace taruvo::usecase;
using taruvo::Timestamp;

namespace {

// The expected header row, fifteen columns in this order, shared by the byte-for-byte tests. In
// the file it follows the UTF-8 byte order mark EF BB BF.
const char* const kHeader =
    "No Soal,Tipe Soal,Teks Soal,Kunci Jawaban,Bobot,Total Siswa,Jumlah Benar,Jumlah Salah,Jumlah Kosong,"
    "Tingkat Kesukaran (P),Kategori Kesukaran,Daya Pembeda (D),Kategori Daya Pembeda,Status Kelayakan,Rekomendasi\n";

// Every field except the number and text is fixed, so each row ends in the same tail (see
// BytesOfTheFile). ScoreWeight 1.5 prints as "1.50" and DifficultyIndex 0.7 as "0.70".
QuestionItemAnalysis question(int number, std::string text) {
    QuestionItemAnalysis q;
    q.Number = number;
    q.QuestionText = std::move(text);
    q.QuestionType = "PG";
    q.CorrectAnswer = "A";
    q.ScoreWeight = 1.5;
    q.TotalParticipants = 10;
    q.TotalCorrect = 7;
    q.TotalIncorrect = 2;
    q.TotalUnanswered = 1;
    q.DifficultyIndex = 0.7;
    q.DifficultyCategory = "Sedang";
    q.DiscriminationIndex = 0.33;
    q.DiscriminationCategory = "Baik";
    q.FeasibilityStatus = "Layak";
    q.Recommendation = "Soal memenuhi standar kelayakan asesmen dan layak digunakan kembali.";
    return q;
}

}  // namespace

TEST(ItemAnalysisCSV, ShortensLongQuestionTextsWithoutSplittingACharacter) {
    // The limit is 150 bytes: 150 are kept whole, and 151 become 147 plus "...", which is 150
    // again.
    EXPECT_EQ(ShortenQuestionText(std::string(150, 'a')), std::string(150, 'a'));  // not longer than 150
    EXPECT_EQ(ShortenQuestionText(std::string(151, 'a')), std::string(147, 'a') + "...");
    EXPECT_EQ(ShortenQuestionText(std::string(200, 'x')), std::string(147, 'x') + "...");
    // Each \n and each \r becomes a space, so "\r\n" leaves two spaces.
    EXPECT_EQ(ShortenQuestionText("baris 1\nbaris 2\r\nbaris 3"), "baris 1 baris 2  baris 3");

    // "é" is two bytes: byte 147 would fall inside the 74th one. The cut
    // keeps 73 whole characters, so the file stays valid UTF-8.
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "é";
    std::string shortened = ShortenQuestionText(accents);
    // 146 bytes is 73 two-byte characters; the cut backs off one byte rather than keep half of
    // "é".
    EXPECT_EQ(shortened.size(), 146u + 3);
    EXPECT_EQ(shortened, accents.substr(0, 146) + "...");
    // Three-byte characters: 49 of them are exactly 147 bytes.
    std::string rupiah;
    for (int i = 0; i < 60; ++i) rupiah += "€";
    // Sixty three-byte characters are 180 bytes, over the limit, and 147 bytes is exactly 49 of
    // them, so nothing needs to be dropped.
    EXPECT_EQ(ShortenQuestionText(rupiah), rupiah.substr(0, 147) + "...");
}

TEST(ItemAnalysisCSV, BytesOfTheFile) {
    ExamItemAnalysisResponse analysis;
    analysis.Questions.push_back(question(1, std::string(200, 'Q')));
    analysis.Questions.push_back(question(2, "Berapa 1,5 + 2?\nJawab \"tepat\""));
    analysis.Questions.push_back(question(3, " diawali spasi"));
    const std::string csv = ItemAnalysisCSV(analysis);
    const std::string recommendation = "Soal memenuhi standar kelayakan asesmen dan layak digunakan kembali.";
    const std::string tail = ",A,1.50,10,7,2,1,0.70,Sedang,0.33,Baik,Layak," + recommendation + "\n";
    // Row 1 is cut to 147 bytes. In row 2 the comma and the quotes force CSV quoting, the inner
    // quotes are doubled, and the line break is a space before quoting. In row 3 a leading space
    // also makes the field quoted.
    const std::string expected = std::string("\xEF\xBB\xBF") + kHeader +  //
                                 "1,PG," + std::string(147, 'Q') + "..." + tail +
                                 "2,PG,\"Berapa 1,5 + 2? Jawab \"\"tepat\"\"\"" + tail +  //
                                 "3,PG,\" diawali spasi\"" + tail;
    EXPECT_EQ(csv, expected);
}

// A question text or key that a spreadsheet would run is shown as text.
TEST(ItemAnalysisCSV, TypedTextsStartingAFormulaGetAnApostrophe) {
    ExamItemAnalysisResponse analysis;
    analysis.Questions.push_back(question(1, "=2+3 adalah ..."));
    analysis.Questions.back().CorrectAnswer = "-5";
    const std::string csv = ItemAnalysisCSV(analysis);
    // "=" at the start of the text and "-" at the start of the key each get an apostrophe. Neither
    // field holds a comma or a quote, so neither is quoted.
    EXPECT_NE(csv.find("\n1,PG,'=2+3 adalah ...,'-5,1.50,"), std::string::npos) << csv;
}

TEST(ItemAnalysisCSV, OnlyTheHeaderForABankWithoutQuestions) {
    // An empty response gives the mark and the header row only, with no data rows after them.
    EXPECT_EQ(ItemAnalysisCSV({}), std::string("\xEF\xBB\xBF") + kHeader);
}

TEST_F(InJakarta, FileNames) {
    // The same moment gives the stamps "20250314_081502" and "20250314-081502" below.
    const Timestamp at = taruvo::local_time(2025, 3, 14, 8, 15, 2);
    // The item-analysis name turns spaces into "_" and keeps "/" as it is; the leaderboard name
    // turns both spaces and "/" into "-".
    EXPECT_EQ(ItemAnalysisFileName("UAS Kelas 9/A", at), "Analisis_Butir_Soal_UAS_Kelas_9/A_20250314_081502.csv");
    // An empty title leaves two underscores side by side.
    EXPECT_EQ(ItemAnalysisFileName("", at), "Analisis_Butir_Soal__20250314_081502.csv");
    EXPECT_EQ(LeaderboardFileName("UAS Kelas 9/A", at), "Leaderboard-Peringkat-UAS-Kelas-9-A-20250314-081502.xlsx");
    // One "-" per character, whatever its length in bytes; quotes and line
    // breaks never reach the header.
    EXPECT_EQ(LeaderboardFileName("Ujian \"é\"\n_x-€", at), "Leaderboard-Peringkat-Ujian-----_x---20250314-081502.xlsx");
    // A byte that is not valid UTF-8 also becomes one "-".
    EXPECT_EQ(LeaderboardFileName(std::string("a\xFF") + "b", at), "Leaderboard-Peringkat-a-b-20250314-081502.xlsx");
}

namespace {

// Everything the workbook promises, as openpyxl reports it. Widths are
// stored as a width typed in characters plus the cell padding (5 pixels of
// a 7-pixel digit).
constexpr const char* kCheckScript = R"PY(
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ["Peringkat Sekolah", "Peringkat Wilayah", "Top Siswa Berprestasi"], wb.sheetnames
assert wb.active.title == "Peringkat Sekolah", wb.active.title

def rgb(colour):
    return colour.rgb[2:] if colour is not None and isinstance(colour.rgb, str) else None

def check_style(cell, bold, size, font, fill, border, horizontal, wrap=False):
    where = cell.parent.title + "!" + cell.coordinate
    assert cell.font.name == "Segoe UI", (where, cell.font.name)
    assert bool(cell.font.b) == bold, (where, cell.font.b)
    assert cell.font.sz == size, (where, cell.font.sz)
    assert rgb(cell.font.color) == font, (where, cell.font.color)
    if fill is None:
        assert cell.fill.fill_type is None, (where, cell.fill.fill_type)
    else:
        assert cell.fill.fill_type == "solid" and rgb(cell.fill.fgColor) == fill, (where, cell.fill)
    for side in (cell.border.left, cell.border.right, cell.border.top, cell.border.bottom):
        if border is None:
            assert side.style is None, (where, side.style)
        else:
            assert side.style == "thin" and rgb(side.color) == border, (where, side.style, side.color)
    assert cell.alignment.horizontal == horizontal, (where, cell.alignment.horizontal)
    assert cell.alignment.vertical == "center", (where, cell.alignment.vertical)
    assert bool(cell.alignment.wrap_text) == wrap, (where, cell.alignment.wrap_text)

TITLE = (True, 13, "1E3A8A", None, None, "left")
SUBTITLE = (False, 9, "475569", None, None, "left")
LABEL = (True, 9, "1E293B", "F1F5F9", "CBD5E1", "left")
VALUE = (True, 9, "0F172A", None, "CBD5E1", "left")
HEADER = (True, 9, "FFFFFF", "0F766E", "0D9488", "center", True)
PODIUM = (True, 9, "92400E", "FEF3C7", "E2E8F0", "center")
CENTRE = (False, 9, "1E293B", None, "E2E8F0", "center")
TEXT = (False, 9, "1E293B", None, "E2E8F0", "left")
NUMBER = (True, 9, "0F172A", None, "E2E8F0", "right")

def check_sheet(ws, last, title, subtitle, header_row, header_height, headings, widths, rows):
    assert not ws.merged_cells.ranges, ws.merged_cells.ranges
    assert ws.freeze_panes is None, ws.freeze_panes
    assert ws["A1"].value == title, ws["A1"].value
    assert ws["A2"].value == subtitle, ws["A2"].value
    for col in range(1, last + 1):
        check_style(ws.cell(row=1, column=col), *TITLE)
        check_style(ws.cell(row=2, column=col), *SUBTITLE)
        if col > 1:
            assert ws.cell(row=1, column=col).value is None
    assert ws.row_dimensions[header_row].height == header_height, ws.row_dimensions[header_row].height
    for col, (heading, width) in enumerate(zip(headings, widths), start=1):
        cell = ws.cell(row=header_row, column=col)
        assert cell.value == heading, (cell.coordinate, cell.value)
        check_style(cell, *HEADER)
        letter = openpyxl.utils.get_column_letter(col)
        assert abs(ws.column_dimensions[letter].width - (width + 5 / 7)) < 0.01, (ws.title, letter, ws.column_dimensions[letter].width)
    assert ws.max_column == last, (ws.title, ws.max_column)
    assert ws.max_row == header_row + len(rows), (ws.title, ws.max_row)
    for r, row in enumerate(rows, start=header_row + 1):
        assert ws.row_dimensions[r].height == 20, (ws.title, r, ws.row_dimensions[r].height)
        for col, (value, style) in enumerate(row, start=1):
            cell = ws.cell(row=r, column=col)
            assert cell.value == value, (ws.title, cell.coordinate, cell.value, value)
            assert type(cell.value) == type(value), (ws.title, cell.coordinate, type(cell.value))
            check_style(cell, *style)
    for cell in ws[1] + ws[2]:
        assert cell.number_format == "General", (cell.coordinate, cell.number_format)

stamp = "14/03/2025 08:15:02"
ws = wb["Peringkat Sekolah"]
def rank_style(rank):
    return PODIUM if rank <= 3 else CENTRE
schools = [
    (1, "SMA Negeri 1", "Kota Semarang", 3, 42.38, "85.0%", 50, 30.13, 2, "66.7%", "Sangat Baik (A)"),
    (2, "SMA B", "Kab. Pati", 2, 30, "64.9%", 35, 25, 0, "0.0%", "Perlu Bimbingan (D)"),
    (3, "SMA C", "Kab. Pati", 1, 20, "50.0%", 20, 20, 0, "0.0%", "Perlu Bimbingan (D)"),
    (4, "SMA D", "Kab. Pati", 1, 10, "25.0%", 10, 10, 0, "0.0%", "Perlu Bimbingan (D)"),
]
styles = [None, TEXT, TEXT, CENTRE, NUMBER, CENTRE, NUMBER, NUMBER, CENTRE, CENTRE, CENTRE]
check_sheet(ws, 11, "LEADERBOARD & PEMERINGKATAN SEKOLAH (CBT)",
            "Jadwal Ujian: UAS Kelas 9 | Wilayah: Seluruh Jawa Tengah | Dicetak: " + stamp, 6, 26,
            ["Peringkat", "Nama Sekolah / Satuan Pendidikan", "Kabupaten / Wilayah", "Peserta Selesai",
             "Nilai Rata-rata", "Capaian (%)", "Nilai Tertinggi", "Nilai Terendah", "Jml Lulus", "% Kelulusan",
             "Predikat Kinerja"],
            [10, 35, 24, 15, 15, 14, 14, 14, 12, 14, 20],
            [[(v, rank_style(row[0]) if i == 0 else styles[i]) for i, v in enumerate(row)] for row in schools])
summary = [("A4", "Total Sekolah:", LABEL), ("B4", 4, VALUE), ("C4", "Total Siswa Selesai:", LABEL), ("D4", 7, VALUE),
           ("E4", "Grand Mean Skor:", LABEL), ("F4", "33.50 (66.7%)", VALUE), ("G4", "Sekolah Terbaik (#1):", LABEL),
           ("H4", "SMA Negeri 1 (85.0%)", VALUE)]
for ref, value, style in summary:
    assert ws[ref].value == value and type(ws[ref].value) == type(value), (ref, ws[ref].value)
    check_style(ws[ref], *style)
for ref in ("I4", "A3", "A5"):
    assert ws[ref].value is None, (ref, ws[ref].value)

ws = wb["Peringkat Wilayah"]
styles = [None, TEXT, CENTRE, CENTRE, NUMBER, CENTRE, NUMBER, NUMBER, CENTRE]
regions = [(1, "Kota Semarang", 1, 3, 42.38, "85.0%", 50, 30.13, "66.7%"),
           (2, "Kab. Pati", 3, 4, 22.5, "51.2%", 35, 10, "0.0%")]
check_sheet(ws, 9, "PEMERINGKATAN KABUPATEN / WILAYAH (CBT)", "Jadwal Ujian: UAS Kelas 9 | Tanggal Export: " + stamp, 4, 25,
            ["Peringkat", "Kabupaten / Kota / Wilayah", "Sekolah Terdata", "Peserta Selesai", "Nilai Rata-rata",
             "Capaian (%)", "Nilai Tertinggi", "Nilai Terendah", "% Kelulusan"],
            [10, 30, 16, 16, 16, 14, 14, 14, 14],
            [[(v, rank_style(row[0]) if i == 0 else styles[i]) for i, v in enumerate(row)] for row in regions])

ws = wb["Top Siswa Berprestasi"]
styles = [None, CENTRE, TEXT, TEXT, TEXT, CENTRE, NUMBER, CENTRE, NUMBER, CENTRE]
students = [(1, "1001", "Adi", "SMA Negeri 1", "Kota Semarang", "XII IPA 1", 19.5, 20, "97.5%", "LULUS"),
            (2, "1002", "Budi", "SMA B", "Kab. Pati", "-", 10, 20, "50.0%", "BELUM LULUS")]
check_sheet(ws, 10, "HALL OF FAME - TOP SISWA BERPRESTASI (CBT)",
            "Jadwal Ujian: UAS Kelas 9 | Peringkat 50 Siswa Terbaik se-Wilayah", 4, 25,
            ["Peringkat", "No. Peserta", "Nama Siswa", "Asal Sekolah", "Kabupaten / Wilayah", "Kelas",
             "Skor Perolehan", "Skor Maksimal", "Capaian (%)", "Status Kelulusan"],
            [10, 16, 28, 30, 22, 12, 15, 14, 14, 16],
            [[(v, rank_style(row[0]) if i == 0 else styles[i]) for i, v in enumerate(row)] for row in students])
print("leaderboard ok")
)PY";

// TotalParticipants is always one more than completed, so each school has one unfinished
// participant; the sheet shows only the finished count under "Peserta Selesai" (3, 2, 1, 1).
SchoolLeaderboardItem school(int rank, std::string name, std::string region, int completed, double avg, double pct,
                             double max, double min, int passed, double rate, std::string grade) {
    SchoolLeaderboardItem s;
    s.Rank = rank;
    s.SchoolName = std::move(name);
    s.CabangName = std::move(region);
    s.TotalParticipants = completed + 1;
    s.CompletedStudents = completed;
    s.AvgScore = avg;
    s.AvgPercentage = pct;
    s.MaxScore = max;
    s.MinScore = min;
    s.PassCount = passed;
    s.PassRate = rate;
    s.PerformanceGrade = std::move(grade);
    return s;
}

// Four schools, two regions and two top students, the rows that kCheckScript expects.
// AvgPercentage 85.0 is shown as "85.0%" and AvgScore 42.38 as the number 42.38.
LeaderboardResponse sample_board() {
    LeaderboardResponse b;
    b.ExamID = 5;
    b.ExamTitle = "UAS Kelas 9";
    b.Schools = {
        school(1, "SMA Negeri 1", "Kota Semarang", 3, 42.38, 85.0, 50, 30.13, 2, 66.7, "Sangat Baik (A)"),
        school(2, "SMA B", "Kab. Pati", 2, 30, 64.9, 35, 25, 0, 0, "Perlu Bimbingan (D)"),
        school(3, "SMA C", "Kab. Pati", 1, 20, 50, 20, 20, 0, 0, "Perlu Bimbingan (D)"),
        school(4, "SMA D", "Kab. Pati", 1, 10, 25, 10, 10, 0, 0, "Perlu Bimbingan (D)"),
    };
    // Positional values in member order. The sheet shows, for Kota Semarang, 1 school, 3 finished
    // students, 42.38, "85.0%", 50, 30.13 and "66.7%"; the script expects Pati's 51.25 as "51.2%".
    RegionalLeaderboardItem semarang{1, "Kota Semarang", 1, 4, 3, 42.38, 85.0, 50, 30.13, 2, 66.7};
    RegionalLeaderboardItem pati{2, "Kab. Pati", 3, 7, 4, 22.5, 51.25, 35, 10, 0, 0};
    b.Regionals = {semarang, pati};
    TopStudentLeaderboardItem adi;
    adi.Rank = 1;
    adi.Username = "1001";
    adi.FullName = "Adi";
    adi.SchoolName = "SMA Negeri 1";
    adi.CabangName = "Kota Semarang";
    adi.ClassName = "XII IPA 1";
    adi.TotalScore = 19.5;
    adi.MaxScore = 20;
    adi.Percentage = 97.5;
    adi.Passed = 1;
    // Budi starts as a copy of Adi, so MaxScore 20 carries over. Passed 1 appears as "LULUS" and 0
    // as "BELUM LULUS"; the class "-" is written as it is.
    TopStudentLeaderboardItem budi = adi;
    budi.Rank = 2;
    budi.Username = "1002";
    budi.FullName = "Budi";
    budi.SchoolName = "SMA B";
    budi.CabangName = "Kab. Pati";
    budi.ClassName = "-";
    budi.TotalScore = 10;
    budi.Percentage = 50;
    budi.Passed = 0;
    b.TopStudents = {adi, budi};
    // GrandMeanScore 33.5 with 66.7 appear as "33.50 (66.7%)" in F4, and TopSchool with
    // TopSchoolAvg as "SMA Negeri 1 (85.0%)" in H4.
    b.Summary.TotalSchools = 4;
    b.Summary.TotalParticipants = 7;
    b.Summary.GrandMeanScore = 33.5;
    b.Summary.GrandMeanPercent = 66.7;
    b.Summary.TopSchool = "SMA Negeri 1";
    b.Summary.TopSchoolAvg = 85.0;
    return b;
}

}  // namespace

TEST_F(InJakarta, LeaderboardWorkbookAsOpenpyxlSeesIt) {
    auto bytes = LeaderboardWorkbook(sample_board(), taruvo::local_time(2025, 3, 14, 8, 15, 2));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // The script's first failed assert makes python3 exit nonzero with the traceback in output.
    // Both status 0 and the final "leaderboard ok" are required, so a script that stopped early
    // without an error still fails.
    auto [status, output] = taruvo::test::RunPythonOn(kCheckScript, *bytes);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("leaderboard ok"), std::string::npos) << output;
}

TEST(LeaderboardWorkbook, ATextLongerThanACellIsCutNotFatal) {
    // A spreadsheet cell holds at most 32,767 characters; a longer school
    // name once failed the whole export.
    LeaderboardResponse board = sample_board();
    board.Schools[0].SchoolName = std::string(40000, 'x');
    // The timestamp does not matter here, only that the export succeeds.
    auto bytes = LeaderboardWorkbook(board, taruvo::now_local());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // ReadRows(0) reads the first sheet, "Peringkat Sekolah".
    auto rows = taruvo::xlsx::Workbook::Open(*bytes)->ReadRows(0);
    ASSERT_TRUE(rows.has_value());
    // Index 6 is the first school's row, just below the header in sheet row 6, and column index 1
    // is the school name: 32,767 one-byte characters are kept.
    EXPECT_EQ((*rows)[6][1], std::string(32767, 'x'));
}
