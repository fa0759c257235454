// Workbooks are zipped by the tests from the part texts they need, so each
// case shows the XML it is about.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/xlsx_reader.hpp"
#include "common/zip_archive.hpp"

using taruvo::ErrorKind;
using taruvo::xlsx::Rows;
using taruvo::xlsx::Workbook;
using taruvo::zipfile::Entry;

namespace {

// Real workbooks declare these namespaces. The prefixed-elements test binds them to x: and r:
// instead of using them as defaults.
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Relationship Type values in workbook.xml.rels that mark a target as a worksheet part or as the
// shared strings part.
constexpr const char* kSheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";

// A failed write fails the current test and yields an empty string. Workbook::Open refuses that as
// not a ZIP, as the "empty upload" case shows.
std::string zipped(const std::vector<Entry>& parts) {
    auto bytes = taruvo::zipfile::Write(parts);
    EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
    return bytes.value_or("");
}

// The root declares the main namespace as default and binds r to the relationships namespace, so a
// sheet's r:id can be looked up in the rels part.
std::string workbook_xml(const std::string& sheets) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + "<workbook xmlns=\"" +
           kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>" + sheets + "</sheets></workbook>";
}

// The Id must match a sheet's r:id in workbook.xml. Target is resolved against xl/ unless it
// starts with "/".
std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string rels_xml(const std::string& relationships) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

std::string sheet_xml(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string shared_strings_xml(const std::string& items) {
    return std::string("<sst xmlns=\"") + kMainNs + "\">" + items + "</sst>";
}

// One sheet "Data" at xl/worksheets/sheet1.xml, with shared strings when given.
std::string one_sheet_workbook(const std::string& rows, const std::string& shared_items = "") {
    std::vector<Entry> parts = {
        {"xl/workbook.xml", workbook_xml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels", rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml") +
                                                relationship("rId2", kSharedStringsType, "sharedStrings.xml"))},
        {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
    };
    // The rId2 relationship is declared even when this part is left out. The "shared strings
    // absent" case relies on that: a missing part reads as an empty table, and an s cell then
    // fails as out of range.
    if (!shared_items.empty()) parts.push_back({"xl/sharedStrings.xml", shared_strings_xml(shared_items)});
    return zipped(parts);
}

// Any failure fails the test and returns empty Rows, so the caller's comparison still runs instead
// of dereferencing an error.
Rows first_sheet_rows(const std::string& bytes) {
    auto workbook = Workbook::Open(bytes);
    EXPECT_TRUE(workbook.has_value()) << workbook.error().message;
    if (!workbook) return {};
    auto rows = workbook->ReadRows(0);
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    return rows.value_or(Rows{});
}

// Returns the message from whichever step failed first, Open or ReadRows, and checks it is an
// Invalid error. "(no error)" makes a workbook that unexpectedly reads fine show up as a mismatch
// against the expected message.
std::string error_of(const std::string& bytes) {
    auto workbook = Workbook::Open(bytes);
    if (!workbook) {
        EXPECT_EQ(workbook.error().kind, ErrorKind::Invalid);
        return workbook.error().message;
    }
    auto rows = workbook->ReadRows(0);
    if (!rows) {
        EXPECT_EQ(rows.error().kind, ErrorKind::Invalid);
        return rows.error().message;
    }
    return "(no error)";
}

}  // namespace

// Rich text runs are joined and rPh phonetic text is left out, so item 1 reads "Bu" + "di " =
// "Budi ". Preserved spaces, decoded entities and CDATA contents are kept as written.
TEST(XlsxReader, SharedInlineAndRichTextStrings) {
    const std::string shared =
        "<si><t>Ani</t></si>"
        "<si><r><t>Bu</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">di </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>ブ</t></rPh><phoneticPr fontId=\"1\"/></si>"
        "<si><t xml:space=\"preserve\"> </t></si>"
        "<si><t>A &amp; B &lt;C&gt;</t></si>"
        "<si><t>baris<![CDATA[ <satu> ]]>dua</t></si>";
    // A str formula cell reads its cached <v>, not its <f>. Boolean and error cells come out as
    // their raw values, "1" and "#N/A".
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Citra</t></is></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><r><t>De</t></r><r><t>wi</t></r><rPh><t>x</t></rPh></is></c>"
        "<c r=\"C2\" t=\"str\"><f>A1&amp;\"!\"</f><v>Ani!</v></c>"
        "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"e\"><v>#N/A</v></c></row>";
    EXPECT_EQ(first_sheet_rows(one_sheet_workbook(rows, shared)),
              (Rows{{"Ani", "Budi ", " ", "A & B <C>", "baris <satu> dua"}, {"Citra", "Dewi", "Ani!", "1", "#N/A"}}));
}

// Whatever a writer put into the XML, no cell comes out that is not UTF-8.
TEST(XlsxReader, CellsThatAreNotUtf8AreRefusedWithTheirPlace) {
    struct Case {
        const char* what;
        std::string shared, rows, message;
    } cases[] = {
        {"a Windows-1252 byte in a shared string", "<si><t>Ani</t></si><si><t>Andr\xE9</t></si>",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>",
         "sel baris 1 kolom 2 memuat teks yang bukan UTF-8"},
        {"a surrogate reference in an inline string", "",
         "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>x&#xD800;</t></is></c></row>",
         "sel baris 3 kolom 3 memuat teks yang bukan UTF-8"},
        {"a surrogate reference in a formula's value", "",
         "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>&#xDC00;</v></c></row>",
         "sel baris 2 kolom 1 memuat teks yang bukan UTF-8"},
    };
    // Places are 1-based row and column numbers, so B1 is "baris 1 kolom 2". A lone surrogate
    // reference such as &#xD800; names no character UTF-8 can hold, so it is refused like the raw
    // 0xE9 byte.
    for (const auto& c : cases) EXPECT_EQ(error_of(one_sheet_workbook(c.rows, c.shared)), c.message) << c.what;
    // Characters written as references are read as the characters they name.
    EXPECT_EQ(first_sheet_rows(one_sheet_workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Andr&#xE9;</t></is></c></row>")),
              (Rows{{"André"}}));
}

// Whole numbers written with an exponent or a ".0" become plain digits, for example "1.001E3"
// becomes "1001". Everything else keeps its spelling: "1.00", "1.5E0", leading zeros and
// non-numbers. "1E+15" stays as written while "9.99999999999999E14" becomes fifteen digits, which
// pins the edge of the conversion.
TEST(XlsxReader, NumbersAsWrittenAndIntegersAsDigits) {
    const char* values[][2] = {
        {"1001", "1001"},           {"1.001E3", "1001"},       {"2.5e1", "25"},
        {"12.0", "12"},             {"-3.0", "-3"},            {"71234501", "71234501"},
        {"1.5", "1.5"},             {"1.00", "1.00"},          {"7.1234567890123E-2", "7.1234567890123E-2"},
        {"1E+15", "1E+15"},         {"9.99999999999999E14", "999999999999999"},
        {"0071234501", "0071234501"}, {"abc", "abc"},          {"1.5E0", "1.5E0"},
    };
    std::string rows;
    Rows expected;
    int row = 1;
    // Each value is written twice, once in column A without a type and once in column B with
    // t="n". Both are expected to read the same.
    for (const auto& [written, read] : values) {
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" + written +
                "</v></c><c r=\"B" + std::to_string(row) + "\" t=\"n\"><v>" + written + "</v></c></row>";
        expected.push_back({read, read});
        ++row;
    }
    EXPECT_EQ(first_sheet_rows(one_sheet_workbook(rows)), expected);
}

// Trace: row 1 holds only C1, giving {"","","c"}. Missing rows 2 and 7 become {}. In row 3 the
// first untyped-place cell goes to A, D3 sits at index 3, and the next cell without r follows at
// E. The row without r becomes row 4. Row 6 trims its trailing empty shared string and empty
// inline string to {"x"}. Row 8 keeps its leading empty string because "x" follows.
TEST(XlsxReader, GapsAndMissingReferencesPlaceCellsWhereTheyBelong) {
    const std::string shared = "<si><t>x</t></si><si><t></t></si>";
    const std::string rows =
        "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>c</t></is></c></row>"
        // row 2 is missing; a row without r follows the previous one
        "<row r=\"3\"><c><v>1</v></c><c r=\"D3\"><v>4</v></c><c><v>5</v></c></row>"
        "<row><c r=\"B4\"><v>b</v></c></row>"
        "<row r=\"5\"/>"
        // empty cells at the end of a row are not part of it
        "<row r=\"6\"><c r=\"A6\" t=\"s\"><v>0</v></c><c r=\"B6\"/><c r=\"C6\" t=\"s\"><v>1</v></c>"
        "<c r=\"D6\" t=\"inlineStr\"><is><t></t></is></c></row>"
        "<row r=\"8\"><c r=\"A8\" t=\"s\"><v>1</v></c><c r=\"B8\" t=\"s\"><v>0</v></c></row>"
        // trailing empty rows are dropped
        "<row r=\"9\"><c r=\"A9\"/></row><row r=\"20\"/>";
    EXPECT_EQ(first_sheet_rows(one_sheet_workbook(rows, shared)),
              (Rows{{"", "", "c"}, {}, {"1", "", "", "4", "5"}, {"", "b"}, {}, {"x"}, {}, {"", "x"}}));
}

// Elements are matched by namespace, not by prefix. Targets starting with "/" are taken from the
// package root. The shared strings part is found through its relationship type, not a fixed file
// name.
TEST(XlsxReader, PrefixedElementsAbsoluteTargetsAndOtherPaths) {
    const std::string ns = std::string(" xmlns:x=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"";
    auto bytes = zipped({
        {"xl/workbook.xml", "<x:workbook" + ns + "><x:sheets><x:sheet name=\"Siswa\" sheetId=\"1\" r:id=\"R7\"/>"
                            "</x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels_xml(relationship("R7", kSheetType, "/xl/worksheets/data.xml") +
                  relationship("R8", kSharedStringsType, "/xl/strings/shared.xml"))},
        {"xl/worksheets/data.xml", "<x:worksheet" + ns + "><x:sheetData><x:row r=\"1\">"
                                   "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
                                   "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:r><x:t>In</x:t></x:r><x:r><x:t>line</x:t></x:r></x:is></x:c>"
                                   "</x:row></x:sheetData></x:worksheet>"},
        {"xl/strings/shared.xml", "<x:sst" + ns + "><x:si><x:r><x:t>Ber</x:t></x:r><x:r><x:t>sama</x:t></x:r></x:si></x:sst>"},
    });
    auto workbook = Workbook::Open(bytes);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    EXPECT_EQ(workbook->SheetNames(), std::vector<std::string>{"Siswa"});
    auto rows = workbook->ReadRows(0);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    EXPECT_EQ(*rows, (Rows{{"Bersama", "Inline"}}));
}

// ReadRows indexes sheets in workbook.xml order, not sheetId order. The "./" and "../" steps in
// rId2's target must resolve to sheet2.xml. rId9 has no relationship, which gives its message only
// when that sheet is read. Index 3 is past the end.
TEST(XlsxReader, SheetsInWorkbookOrderEachFromItsOwnPart) {
    auto bytes = zipped({
        {"xl/workbook.xml", workbook_xml("<sheet name=\"Kelas XII\" sheetId=\"2\" r:id=\"rId2\"/>"
                                         "<sheet name=\"Kelas X\" sheetId=\"1\" r:id=\"rId1\"/>"
                                         "<sheet name=\"Tanpa bagian\" sheetId=\"3\" r:id=\"rId9\"/>")},
        {"xl/_rels/workbook.xml.rels", rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml") +
                                                relationship("rId2", kSheetType, "./worksheets/../worksheets/sheet2.xml"))},
        {"xl/worksheets/sheet1.xml", sheet_xml("<row><c t=\"inlineStr\"><is><t>sepuluh</t></is></c></row>")},
        {"xl/worksheets/sheet2.xml", sheet_xml("<row><c t=\"inlineStr\"><is><t>dua belas</t></is></c></row>")},
    });
    auto workbook = Workbook::Open(bytes);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    EXPECT_EQ(workbook->SheetNames(), (std::vector<std::string>{"Kelas XII", "Kelas X", "Tanpa bagian"}));
    EXPECT_EQ(workbook->ReadRows(0).value_or(Rows{}), (Rows{{"dua belas"}}));
    EXPECT_EQ(workbook->ReadRows(1).value_or(Rows{}), (Rows{{"sepuluh"}}));
    auto missing = workbook->ReadRows(2);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "bagian lembar kerja 'Tanpa bagian' tidak ada");
    EXPECT_FALSE(workbook->ReadRows(3).has_value());

    // The workbook stays readable after being moved.
    Workbook moved = std::move(*workbook);
    EXPECT_EQ(moved.ReadRows(1).value_or(Rows{}), (Rows{{"sepuluh"}}));
}

// With no rels part at all, the workbook still opens and lists no sheets. A worksheet without
// sheetData reads as zero rows.
TEST(XlsxReader, WorkbookWithoutSheetsAndSheetWithoutData) {
    auto no_sheets = Workbook::Open(zipped({{"xl/workbook.xml", workbook_xml("")}}));
    ASSERT_TRUE(no_sheets.has_value()) << no_sheets.error().message;
    EXPECT_TRUE(no_sheets->SheetNames().empty());

    auto bytes = zipped({
        {"xl/workbook.xml", workbook_xml("<sheet name=\"Kosong\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels", rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml"))},
        {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kMainNs + "\"/>"},
    });
    EXPECT_EQ(first_sheet_rows(bytes), Rows{});
}

// Each case expects its message from Open or ReadRows and the Invalid kind. Out-of-range checks
// hold at column XFD (16384) and row 1048576. XFE1, a 20-letter column and a row number too long
// for any integer are all reported as written. A decoded newline in a reference appears as "?" in
// the message. A shared string index that is hexadecimal or empty is reported as missing, like one
// past the table's end.
TEST(XlsxReader, BrokenOrHostileWorkbooksAreRefusedWithTheirCause) {
    const std::string rels = rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml"));
    const std::string book = workbook_xml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>");
    // One shared string "a" makes index 0 valid, so index 1 is out of range.
    auto with_sheet = [&](const std::string& rows) { return one_sheet_workbook(rows, "<si><t>a</t></si>"); };
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"not a ZIP", "NIS,Nama\n1001,Ani\n", "bukan berkas ZIP yang sah"},
        {"empty upload", "", "bukan berkas ZIP yang sah"},
        {"no workbook", zipped({{"word/document.xml", "<w:document/>"}}), "bagian xl/workbook.xml tidak ada"},
        {"broken workbook XML", zipped({{"xl/workbook.xml", "<workbook><sheets>"}}),
         "XML pada bagian xl/workbook.xml rusak"},
        {"workbook without an element", zipped({{"xl/workbook.xml", "<?xml version=\"1.0\"?>"}}),
         "XML pada bagian xl/workbook.xml rusak"},
        {"broken relationships", zipped({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", "<Relationships"}}),
         "XML pada bagian xl/_rels/workbook.xml.rels rusak"},
        {"broken shared strings",
         zipped({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/sharedStrings.xml", "<sst><si>"}}),
         "XML pada bagian xl/sharedStrings.xml rusak"},
        {"missing sheet part", zipped({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}}),
         "bagian lembar kerja 'Data' tidak ada"},
        {"broken sheet XML", one_sheet_workbook("<row><c><v>1</v></row>"), "XML pada bagian xl/worksheets/sheet1.xml rusak"},
        {"shared string out of range", with_sheet("<row><c r=\"B2\" t=\"s\"><v>1</v></c></row>"),
         "sel B2 merujuk teks bersama \"1\" yang tidak ada"},
        {"shared string index not a number", with_sheet("<row><c r=\"A1\" t=\"s\"><v>0x1</v></c></row>"),
         "sel A1 merujuk teks bersama \"0x1\" yang tidak ada"},
        {"shared string index empty", with_sheet("<row><c r=\"A1\" t=\"s\"><v></v></c></row>"),
         "sel A1 merujuk teks bersama \"\" yang tidak ada"},
        {"shared strings absent", one_sheet_workbook("<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
         "sel A1 merujuk teks bersama \"0\" yang tidak ada"},
        {"column past XFD", with_sheet("<row><c r=\"XFE1\"><v>1</v></c></row>"),
         "sel XFE1 berada di luar batas lembar kerja (XFD1048576)"},
        {"far column past XFD", with_sheet("<row><c r=\"ZZZZZZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>"),
         "sel ZZZZZZZZZZZZZZZZZZZZ1 berada di luar batas lembar kerja (XFD1048576)"},
        {"row past 1048576", with_sheet("<row><c r=\"A1048577\"><v>1</v></c></row>"),
         "sel A1048577 berada di luar batas lembar kerja (XFD1048576)"},
        {"row number past 1048576", with_sheet("<row r=\"99999999999999999999999\"/>"),
         "baris 99999999999999999999999 berada di luar batas lembar kerja (XFD1048576)"},
        {"cell without r after XFD", with_sheet("<row><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>"),
         "baris 1 melewati kolom XFD"},
        {"row without r after the last row", with_sheet("<row r=\"1048576\"/><row/>"),
         "lembar kerja melewati baris 1048576"},
        {"reference without a row", with_sheet("<row><c r=\"A\"><v>1</v></c></row>"), "referensi sel \"A\" tidak sah"},
        {"reference without a column", with_sheet("<row><c r=\"12\"><v>1</v></c></row>"), "referensi sel \"12\" tidak sah"},
        {"reference in the wrong order", with_sheet("<row><c r=\"1A\"><v>1</v></c></row>"), "referensi sel \"1A\" tidak sah"},
        {"row zero", with_sheet("<row><c r=\"A0\"><v>1</v></c></row>"), "referensi sel \"A0\" tidak sah"},
        {"absolute reference", with_sheet("<row><c r=\"$A$1\"><v>1</v></c></row>"), "referensi sel \"$A$1\" tidak sah"},
        {"bytes in a reference", with_sheet("<row><c r=\"A1&#10;\"><v>1</v></c></row>"), "referensi sel \"A1?\" tidak sah"},
        {"malformed row number", with_sheet("<row r=\"2a\"/>"), "nomor baris \"2a\" tidak sah"},
        {"rows going backwards", with_sheet("<row r=\"3\"/><row r=\"2\"/>"), "baris 2 muncul setelah baris 3"},
        {"a row twice", with_sheet("<row r=\"3\"/><row r=\"3\"/>"), "baris 3 muncul setelah baris 3"},
    };
    // The case name goes with a failure, since several messages repeat.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.message) << c.what;
}

// The dimension element claims the whole sheet and the last row declares all 16384 columns.
// Neither enlarges the result: the empty row 1048576 is a trailing empty row and is dropped,
// leaving three rows.
TEST(XlsxReader, ADeclaredHugeRangeWithFewCellsReadsSmall) {
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row>";
    auto bytes = zipped({
        {"xl/workbook.xml", workbook_xml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels", rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml"))},
        {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kMainNs +
                                         "\"><dimension ref=\"A1:XFD1048576\"/><sheetData>" + rows +
                                         "<row r=\"1048576\" spans=\"1:16384\"/></sheetData></worksheet>"},
    });
    EXPECT_EQ(first_sheet_rows(bytes), (Rows{{"1"}, {}, {"", "2"}}));
}

// Only 123 cells are written, yet the sheet is refused. Cells count up to each row's furthest
// column, not by the cells present.
TEST(XlsxReader, TooManyCellsAreRefused) {
    // 123 rows each reaching column XFD would hold 2,015,232 cells.
    std::string rows;
    for (int row = 1; row <= 123; ++row)
        rows += "<row><c r=\"XFD" + std::to_string(row) + "\"><v>1</v></c></row>";
    EXPECT_EQ(error_of(one_sheet_workbook(rows)), "berkas memuat terlalu banyak sel (lebih dari 2.000.000)");
}

// About 90,000 cells in total. Row r uses shared index r-1 in all nine columns, so the first and
// last rows show whether indices and row order survive the whole read.
TEST(XlsxReader, ALargeSheetReadsCompletely) {
    std::string shared, rows;
    for (int i = 0; i < 10'000; ++i) shared += "<si><t>Siswa " + std::to_string(i) + "</t></si>";
    for (int row = 1; row <= 10'000; ++row) {
        rows += "<row r=\"" + std::to_string(row) + "\">";
        for (int col = 0; col < 9; ++col)
            rows += "<c r=\"" + std::string(1, static_cast<char>('A' + col)) + std::to_string(row) + "\" t=\"s\"><v>" +
                    std::to_string(row - 1) + "</v></c>";
        rows += "</row>";
    }
    Rows read = first_sheet_rows(one_sheet_workbook(rows, shared));
    ASSERT_EQ(read.size(), 10'000u);
    EXPECT_EQ(read[0], std::vector<std::string>(9, "Siswa 0"));
    EXPECT_EQ(read[9'999], std::vector<std::string>(9, "Siswa 9999"));
}

namespace {

// A sheet part of `spaces` blanks inside one value, produced piece by piece
// while libzip deflates it, so the test never holds it whole either.
struct SpacesSource {
    // The spaces sit inside one untyped <v>, so the whole part is a single cell.
    std::string head = std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData><row><c><v>";
    std::string tail = "</v></c></row></sheetData></worksheet>";
    uint64_t spaces;
    // Position within the whole part. OPEN resets it so libzip can read the source again from the
    // start.
    uint64_t offset = 0;
    // Zero-initialised and never set. ZIP_SOURCE_ERROR reports it as it is.
    zip_error_t error{};

    uint64_t size() const { return head.size() + spaces + tail.size(); }

    // Copies up to length bytes and returns the count; a return of 0 once offset reaches size()
    // ends the data. Head and tail bytes go one at a time and spaces in memset runs. Example: at
    // offset head.size()-2 with length 4096, two head bytes are copied, then min(4094, spaces)
    // blanks.
    uint64_t read(char* out, uint64_t length) {
        uint64_t written = 0;
        while (written < length && offset < size()) {
            if (offset < head.size()) {
                out[written++] = head[offset++];
            } else if (offset < head.size() + spaces) {
                // The run is bounded by both the room left in the buffer and the spaces left, so
                // it never spills into the tail.
                uint64_t run = std::min(length - written, head.size() + spaces - offset);
                std::memset(out + written, ' ', run);
                written += run;
                offset += run;
            } else {
                // The tail index is the offset with the head and the spaces subtracted.
                out[written++] = tail[offset++ - head.size() - spaces];
            }
        }
        return written;
    }
};

// Dispatches libzip's source commands onto one SpacesSource. STAT reports size and mtime and
// returns the struct's size as libzip expects. Commands outside the SUPPORTS list return -1.
zip_int64_t spaces_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<SpacesSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return static_cast<zip_int64_t>(source->read(static_cast<char*>(data), length));
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = source->size();
            stat->mtime = 0;
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // The -1 ends the argument list of commands.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

// A workbook whose only sheet inflates to `spaces` blanks and a few tags.
std::string bomb_workbook(uint64_t spaces) {
    const std::string book = workbook_xml("<sheet name=\"Bom\" sheetId=\"1\" r:id=\"rId1\"/>");
    const std::string rels = rels_xml(relationship("rId1", kSheetType, "worksheets/sheet1.xml"));
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into this in-memory buffer, starting empty because of ZIP_TRUNCATE.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // zip_close releases the archive's hold on target. This extra reference keeps target alive so
    // the written bytes can be read back, and the last line frees it.
    zip_source_keep(target);
    // The buffers are passed with freep 0, so libzip neither frees them nor copies them at this
    // point. book and rels must outlive zip_close, and they do as locals.
    zip_file_add(archive, "xl/workbook.xml", zip_source_buffer(archive, book.data(), book.size(), 0), 0);
    zip_file_add(archive, "xl/_rels/workbook.xml.rels", zip_source_buffer(archive, rels.data(), rels.size(), 0), 0);
    // Other members take their defaults, so offset starts at 0 and the head and tail are built
    // here.
    SpacesSource spaces_source{.spaces = spaces};
    // spaces_source is on the stack and libzip reads it during zip_close, which runs before this
    // function returns.
    zip_source_t* sheet = zip_source_function(archive, spaces_callback, &spaces_source);
    zip_int64_t index = zip_file_add(archive, "xl/worksheets/sheet1.xml", sheet, 0);
    EXPECT_GE(index, 0);
    // Deflate at level 1 still shrinks a long run of blanks to a tiny fraction. That is what keeps
    // the 200 MB case under the 2 MB assertion.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    // Entries are compressed and written here. The spaces callback runs during this call.
    EXPECT_EQ(zip_close(archive), 0);

    zip_stat_t stat;
    // The stat gives the size of the finished archive, so the whole thing is copied in one read.
    zip_source_stat(target, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

TEST(XlsxReader, AZipBombIsStoppedAtThePartCap) {
    // 200 MiB of blanks expected to compress below 2 MiB.
    const std::string bomb = bomb_workbook(200ull * 1024 * 1024);
    ASSERT_LT(bomb.size(), 2u * 1024 * 1024);  // small upload, 200 MB inside
    // Open still succeeds. The refusal comes from ReadRows, when the sheet part is inflated past
    // the cap.
    auto workbook = Workbook::Open(bomb);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    auto rows = workbook->ReadRows(0);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(rows.error().message, "bagian xl/worksheets/sheet1.xml terlalu besar");

    // The same construction under the cap is read.
    EXPECT_EQ(first_sheet_rows(bomb_workbook(1024)), (Rows{{std::string(1024, ' ')}}));
}
