// CSV text as the student import reads it: its encoding made UTF-8 (always
// valid UTF-8 after, and UTF-8 without a byte order mark left as it is), the
// delimiter chosen from the first line, then every record. A refusal must be an Invalid error with a
// message; what is accepted stays within the cell bounds and, written back
// with quoting, reads as the same records (but for CR LF inside a field).
#include <string>
#include <string_view>

#include "common/csv.hpp"
#include "common/text_encoding.hpp"
#include "fuzz_targets.hpp"

namespace taruvo::fuzz {

namespace {

// CSV has no way to write CR LF inside a field: within quotes it reads as
// LF. A field can still hold one (a lone CR before a line break in quotes),
// so that is the one change a write and a read may make.
csv::Rows as_read_back(csv::Rows rows) {
    for (auto& row : rows) {
        for (std::string& field : row) {
            std::string plain;
            for (size_t i = 0; i < field.size(); ++i)
                if (!(field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n')) plain.push_back(field[i]);
            field = std::move(plain);
        }
    }
    return rows;
}

}  // namespace

void Csv(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = text::decode_text_file(text);
    FUZZ_CHECK(text::is_valid_utf8(decoded));
    if (text::is_valid_utf8(text) && !text.starts_with("\xEF\xBB\xBF")) FUZZ_CHECK(decoded == text);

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
    }
    FUZZ_CHECK(total <= csv::kMaxFields);

    std::string written;
    for (const auto& row : *rows) csv::AppendRow(written, row, delimiter);
    auto again = csv::ReadAll(written, delimiter);
    FUZZ_CHECK(again.has_value() && *again == as_read_back(*rows));
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Csv)
