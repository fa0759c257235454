// The student template, read back by openpyxl (an independent reader of
// what Excel sees: styles, sizes, cell types) and by our own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/xlsx_reader.hpp"
#include "common/xlsx_writer.hpp"
#include "support/python_check.hpp"
#include "usecase/student_template.hpp"

namespace fs = std::filesystem;
using taruvo::usecase::BuildStudentTemplate;
using taruvo::xlsx::Rows;
using taruvo::xlsx::Workbook;
using taruvo::test::RunPythonOn;
using taruvo::test::TempDir;

namespace {

// Everything the template promises, as openpyxl reports it. Widths are
// stored as Excel stores a width typed in characters: the width plus the
// cell padding (5 pixels of a 7-pixel digit in Calibri 11).
constexpr const char* kCheckScript = R"PY(
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ["Data Siswa"], wb.sheetnames
ws = wb["Data Siswa"]
assert (ws.max_row, ws.max_column) == (5, 9), (ws.max_row, ws.max_column)

columns = [
    ("A", 20, "NIS / No. Peserta*", "center"),
    ("B", 32, "Nama Lengkap Siswa*", "left"),
    ("C", 18, "Jenis Kelamin (L/P)", "center"),
    ("D", 18, "NISN", "center"),
    ("E", 18, "Kelas*", "center"),
    ("F", 14, "Sesi", "center"),
    ("G", 16, "Password", "center"),
    ("H", 32, "Nama Sekolah", "left"),
    ("I", 24, "Kabupaten / Wilayah", "left"),
]
samples = [
    ["1001", "Ahmad Fauzi", "L", "0071234501", "XII IPA 1", "Sesi 1", "rahasia123", "SMKN 1 Semarang", "Kota Semarang"],
    ["1002", "Budi Santoso", "L", "0071234502", "XII IPA 1", "Sesi 1", "rahasia123", "SMKN 1 Semarang", "Kota Semarang"],
    ["1003", "Citra Lestari", "P", "0071234503", "XII IPA 2", "Sesi 2", "rahasia123", "SMKN 1 Semarang", "Kota Semarang"],
    ["1004", "Dewi Anggraini", "P", "0071234504", "XII IPS 1", "Sesi 1", "rahasia123", "SMKN 1 Semarang", "Kota Semarang"],
]

def check_borders(cell, colour):
    for side in (cell.border.left, cell.border.right, cell.border.top, cell.border.bottom):
        assert side.style == "thin", (cell.coordinate, side.style)
        assert side.color.rgb == "FF" + colour, (cell.coordinate, side.color.rgb)

for index, (letter, width, heading, data_alignment) in enumerate(columns):
    stored = ws.column_dimensions[letter].width
    assert abs(stored - (width + 5 / 7)) < 0.01, (letter, stored)

    cell = ws[letter + "1"]
    assert cell.value == heading, (letter, cell.value)
    assert cell.data_type == "s", (cell.coordinate, cell.data_type)
    assert cell.font.b and cell.font.name == "Calibri" and cell.font.sz == 11, (letter, cell.font)
    assert cell.font.color.rgb == "FFFFFFFF", (letter, cell.font.color.rgb)
    assert cell.fill.fill_type == "solid" and cell.fill.fgColor.rgb == "FF1E40AF", (letter, cell.fill)
    assert cell.alignment.horizontal == "center" and cell.alignment.vertical == "center", (letter, cell.alignment)
    assert cell.alignment.wrap_text, letter
    check_borders(cell, "D1D5DB")

    for row, sample in enumerate(samples, start=2):
        cell = ws.cell(row=row, column=index + 1)
        assert cell.value == sample[index], (cell.coordinate, cell.value)
        assert cell.data_type == "s", (cell.coordinate, cell.data_type)
        assert not cell.font.b and cell.font.name == "Calibri" and cell.font.sz == 10, (cell.coordinate, cell.font)
        assert cell.alignment.vertical == "center", (cell.coordinate, cell.alignment)
        assert cell.alignment.horizontal == data_alignment, (cell.coordinate, cell.alignment)
        check_borders(cell, "E5E7EB")

assert ws.row_dimensions[1].height == 28, ws.row_dimensions[1].height
for row in range(2, 6):
    assert ws.row_dimensions[row].height == 20, (row, ws.row_dimensions[row].height)
for row in ws.iter_rows():
    for cell in row:
        assert cell.data_type == "s", (cell.coordinate, cell.data_type)
print("template ok")
)PY";

}  // namespace

// The template is built with a password and a school, and its bytes are handed to the Python
// script. The script asserts one sheet Data Siswa of 5 rows by 9 columns, each column's width,
// heading and alignment, and a white bold heading on a solid fill. It also asserts thin borders,
// row heights of 28 and 20, and text type for every cell. A width of 20 characters is expected
// stored as about 20.714, that is 20 plus 5/7.
TEST(StudentTemplate, OpenpyxlSeesTheLayoutStylesAndTextCells) {
    auto bytes = BuildStudentTemplate("rahasia123", "SMKN 1 Semarang");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // RunPythonOn returns the script's exit status and its output. A failing assert exits nonzero,
    // and its message, with the tuple naming the cell, appears in the output.
    auto [status, output] = RunPythonOn(kCheckScript, *bytes);
    EXPECT_EQ(status, 0) << output;
    // The printed line shows that the script reached its last statement.
    EXPECT_NE(output.find("template ok"), std::string::npos) << output;
}

TEST(StudentTemplate, OurOwnReaderReadsItBackWithTheFallbackSchool) {
    // An empty school name is replaced by the fallback text checked below, and the given password
    // fills each sample row's Password cell.
    auto bytes = BuildStudentTemplate("guru123", "");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // Our reader opens the workbook from the bytes in memory; sheet index 0 is Data Siswa.
    auto workbook = Workbook::Open(*bytes);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    EXPECT_EQ(workbook->SheetNames(), std::vector<std::string>{"Data Siswa"});
    auto rows = workbook->ReadRows(0);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    const std::string school = "SMK / SMA Negeri Indonesia";
    // Every cell comes back as a string, so NISN values keep their leading zero.
    EXPECT_EQ(*rows, (Rows{
                         {"NIS / No. Peserta*", "Nama Lengkap Siswa*", "Jenis Kelamin (L/P)", "NISN", "Kelas*", "Sesi",
                          "Password", "Nama Sekolah", "Kabupaten / Wilayah"},
                         {"1001", "Ahmad Fauzi", "L", "0071234501", "XII IPA 1", "Sesi 1", "guru123", school, "Kota Semarang"},
                         {"1002", "Budi Santoso", "L", "0071234502", "XII IPA 1", "Sesi 1", "guru123", school, "Kota Semarang"},
                         {"1003", "Citra Lestari", "P", "0071234503", "XII IPA 2", "Sesi 2", "guru123", school, "Kota Semarang"},
                         {"1004", "Dewi Anggraini", "P", "0071234504", "XII IPS 1", "Sesi 1", "guru123", school, "Kota Semarang"},
                     }));
}

// WriteWorkbook runs a fill callback on a libxlsxwriter workbook whose temporary file lives in the
// given directory. It then returns the file's bytes or the fill's error.
TEST(XlsxWriter, TheTemporaryFileIsGoneAfterwardsAndAFailingFillIsReturned) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto written = taruvo::xlsx::WriteWorkbook([](lxw_workbook*) -> taruvo::Status { return {}; }, dir.path());
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // An xlsx file is a ZIP archive, and a ZIP archive starts with PK.
    EXPECT_TRUE(written->starts_with("PK"));
    // The temporary file is removed after a successful write.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    auto refused = taruvo::xlsx::WriteWorkbook(
        [](lxw_workbook*) -> taruvo::Status { return taruvo::fail(taruvo::Error::invalid("isi gagal")); }, dir.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "isi gagal");
    // The temporary file is also removed after a failing fill, whose error message comes back
    // unchanged.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A directory that does not exist makes the write fail.
    auto nowhere = taruvo::xlsx::WriteWorkbook([](lxw_workbook*) -> taruvo::Status { return {}; },
                                               dir.path() / "tidak-ada");
    EXPECT_FALSE(nowhere.has_value());
}
