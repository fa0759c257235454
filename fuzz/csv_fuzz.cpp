// CSV text as the student import reads it: the delimiter chosen from the
// first line, then every record. A refusal must be an Invalid error with a
// message; what is accepted stays within the cell bounds and, written back
// with quoting, reads as the same records.
#include <string>
#include <string_view>

#include "common/csv.hpp"
#include "fuzz_targets.hpp"

namespace taruvo::fuzz {

void Csv(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const char delimiter = csv::ChooseDelimiter(text);
    FUZZ_CHECK(delimiter == ',' || delimiter == ';' || delimiter == '\t');

    auto rows = csv::ReadAll(text, delimiter);
    if (!rows) {
        FUZZ_CHECK(rows.error().kind == ErrorKind::Invalid && !rows.error().message.empty());
        return;
    }
    size_t total = 0;
    for (const auto& row : *rows) {
        FUZZ_CHECK(!row.empty() && row.size() <= csv::kMaxFieldsPerRow);
        total += row.size();
        for (const std::string& field : row) FUZZ_CHECK(field.find("\r\n") == std::string::npos);
    }
    FUZZ_CHECK(total <= csv::kMaxFields);

    std::string written;
    for (const auto& row : *rows) csv::AppendRow(written, row, delimiter);
    auto again = csv::ReadAll(written, delimiter);
    FUZZ_CHECK(again.has_value() && *again == *rows);
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Csv)
