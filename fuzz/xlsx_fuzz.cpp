// XLSX uploads as the student import reads them. An input that begins with
// "PK" is taken as the upload itself; any other input is the text of a
// workbook's parts, separated by NUL bytes, in the order sheet,
// sharedStrings, workbook, relationships (parts not given are valid
// defaults), zipped here so the XML reading is explored past the ZIP
// checksums. A refusal must be an Invalid error with a message; rows that
// are read stay within the sheet's bounds and end at a non-empty cell.
#include <string>
#include <string_view>
#include <vector>

#include "common/xlsx_reader.hpp"
#include "common/zip_archive.hpp"
#include "fuzz_targets.hpp"

namespace taruvo::fuzz {

namespace {

// Reading more sheets of one input explores nothing new.
constexpr size_t kSheetsRead = 4;

constexpr std::string_view kDefaultWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kDefaultRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";

std::string workbook_of_parts(std::string_view input) {
    const char* names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
                           "xl/_rels/workbook.xml.rels"};
    std::vector<zipfile::Entry> entries;
    for (const char* name : names) {
        if (input.data() == nullptr) break;
        size_t end = input.find('\0');
        entries.push_back({name, std::string(input.substr(0, end))});
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    if (entries.size() < 3) entries.push_back({"xl/workbook.xml", std::string(kDefaultWorkbook)});
    if (entries.size() < 4) entries.push_back({"xl/_rels/workbook.xml.rels", std::string(kDefaultRelationships)});
    // Stored, not deflated: the seeds that are real uploads explore inflating.
    auto bytes = zipfile::Write(entries, zipfile::Compression::Store);
    FUZZ_CHECK(bytes.has_value());
    return *bytes;
}

void check_refusal(const Error& error) {
    FUZZ_CHECK(error.kind == ErrorKind::Invalid && !error.message.empty());
}

void check_rows(const xlsx::Rows& rows) {
    FUZZ_CHECK(rows.size() <= xlsx::kMaxRows);
    FUZZ_CHECK(rows.empty() || !rows.back().empty());
    size_t total = 0;
    for (const auto& row : rows) {
        FUZZ_CHECK(row.size() <= xlsx::kMaxColumns);
        FUZZ_CHECK(row.empty() || !row.back().empty());
        total += row.size();
    }
    FUZZ_CHECK(total <= xlsx::kMaxCells);
}

}  // namespace

void Xlsx(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string bytes = input.starts_with("PK") ? std::string(input) : workbook_of_parts(input);

    auto workbook = xlsx::Workbook::Open(bytes);
    if (!workbook) return check_refusal(workbook.error());
    const size_t sheets = workbook->SheetNames().size();
    for (size_t index = 0; index < sheets && index < kSheetsRead; ++index) {
        auto rows = workbook->ReadRows(index);
        if (!rows) {
            check_refusal(rows.error());
            continue;
        }
        check_rows(*rows);
    }
    FUZZ_CHECK(!workbook->ReadRows(sheets).has_value());
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Xlsx)
