/*
 * Reads and writes delimited text with double-quote quoting. ChooseDelimiter guesses the separator
 * from the first non-blank line, and ReadAll checks the delimiter and hands the text to a Reader
 * that walks it once. The Reader keeps the line number and line start so that an error can name
 * the line and the column. AppendRow and ExportFile write rows back, quoting whatever reading
 * would otherwise strip or split, and DefuseFormula prefixes cells that a spreadsheet would take
 * as a formula. A leading UTF-8 byte order mark is skipped when reading and written at the start
 * of an export.
 */
#include "common/csv.hpp"

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo::csv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads records one by one, remembering where each line starts so an error
// can name the line and the column (in characters, as an editor counts).
class Reader {
public:
    Reader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
        // The mark is skipped and the first line starts after it, so columns count from the first
        // real character.
        if (text_.starts_with(kByteOrderMark)) pos_ = line_start_ = kByteOrderMark.size();
    }

    Result<Rows> read_all() {
        Rows rows;
        while (pos_ < text_.size()) {
            // Blank lines between records are dropped and never yield an empty row.
            if (skip_empty_line()) continue;
            auto row = read_record();
            if (!row) return fail(row.error());
            rows.push_back(std::move(*row));
        }
        return rows;
    }

private:
    bool at_line_end(size_t at) const {
        return at >= text_.size() || text_[at] == '\n' || (text_[at] == '\r' && at_crlf_or_last(at));
    }
    // A CR counts as (part of) a line end only right before LF or at the very end.
    bool at_crlf_or_last(size_t at) const {
        return at + 1 >= text_.size() || text_[at + 1] == '\n';
    }
    // Moves past the line end at pos_ (LF, CRLF or a final CR).
    void consume_line_end() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
            start_line();
        }
    }
    void start_line() {
        ++line_;
        line_start_ = pos_;
    }

    bool skip_empty_line() {
        if (!at_line_end(pos_)) return false;
        consume_line_end();
        return true;
    }

    // A space or tab is skipped before a field unless it is itself the delimiter, so tab-separated
    // input keeps its empty fields.
    bool is_leading_blank(char c) const { return (c == ' ' || c == '\t') && c != delimiter_; }

    size_t column_of(size_t at) const {
        size_t column = 1;
        for (size_t i = line_start_; i < at; ++i)
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
        return column;
    }

    Error error_at(size_t at, std::string_view what) const {
        return Error::invalid(fmt::format("baris {} kolom {}: {}", line_, column_of(at), what));
    }

    Status add_field(std::vector<std::string>& row, std::string field, size_t record_line) {
        // Both limits are checked before adding, so a row holds at most kMaxFieldsPerRow fields
        // and the whole text at most kMaxFields. The row message names the line where the record
        // began.
        if (row.size() == kMaxFieldsPerRow)
            return fail(Error::invalid(
                fmt::format("baris {}: terlalu banyak kolom dalam satu baris (lebih dari 16.384)", record_line)));
        if (++total_fields_ > kMaxFields)
            return fail(Error::invalid("berkas memuat terlalu banyak sel (lebih dari 2.000.000)"));
        row.push_back(std::move(field));
        return {};
    }

    // One record: fields until a line end outside quotes or the end of the text.
    Result<std::vector<std::string>> read_record() {
        // Saved first because a quoted field can span lines and advance line_.
        const size_t record_line = line_;
        std::vector<std::string> row;
        for (;;) {
            while (pos_ < text_.size() && is_leading_blank(text_[pos_])) ++pos_;
            auto field = pos_ < text_.size() && text_[pos_] == '"' ? read_quoted() : read_unquoted();
            if (!field) return fail(field.error());
            if (auto added = add_field(row, std::move(*field), record_line); !added) return fail(added.error());
            if (pos_ < text_.size() && text_[pos_] == delimiter_) {
                ++pos_;
                continue;
            }
            // Only a line end or the end of text gets here; a delimiter right before the line end
            // has already produced a final empty field from read_unquoted.
            consume_line_end();
            return row;
        }
    }

    // Up to the delimiter or the line end; a quote in here is a mistake.
    Result<std::string> read_unquoted() {
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == delimiter_ || c == '\n') break;
            if (c == '"') return fail(error_at(pos_, "tanda kutip (\") di dalam kolom tanpa kutip"));
            // A CR that is neither before LF nor last stays in the field as data.
            if (c == '\r' && at_crlf_or_last(pos_)) break;
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // From the opening quote to its closing quote, which must be followed by
    // the delimiter or a line end.
    Result<std::string> read_quoted() {
        const size_t open_line = line_;
        ++pos_;
        std::string field;
        for (;;) {
            // Runs of ordinary characters are copied in one step, and only quotes and line-break
            // bytes need a decision.
            size_t stop = text_.find_first_of("\"\r\n", pos_);
            if (stop == std::string_view::npos) stop = text_.size();
            field.append(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (pos_ >= text_.size())
                return fail(Error::invalid(fmt::format("baris {}: tanda kutip pembuka tidak pernah ditutup", open_line)));
            char c = text_[pos_];
            if (c == '"') {
                // A doubled quote is an escaped quote inside the field.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                    field.push_back('"');
                    pos_ += 2;
                    continue;
                }
                const size_t closing = pos_++;
                // After the closing quote only the delimiter, a line end or the end of text may
                // follow; "ab"c fails at the column of the closing quote.
                if (pos_ < text_.size() && text_[pos_] != delimiter_ && !at_line_end(pos_))
                    return fail(error_at(closing, "tanda kutip tambahan atau tidak pada tempatnya"));
                return field;
            }
            if (c == '\r' && !at_crlf_or_last(pos_)) {  // a lone CR is data
                field.push_back('\r');
                ++pos_;
                continue;
            }
            // A line break inside the quotes: CRLF (or a final CR) reads as LF.
            if (c == '\r') ++pos_;
            // A CR that is the last byte leaves pos_ at the end, and the next pass reports the
            // unclosed quote.
            if (pos_ < text_.size()) {
                field.push_back('\n');
                ++pos_;
                start_line();
            }
        }
    }

    std::string_view text_;
    char delimiter_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t line_start_ = 0;
    size_t total_fields_ = 0;
};

bool needs_quotes(std::string_view field, char delimiter) {
    if (field.empty()) return false;
    // Leading blanks and a leading byte order mark are quoted because reading would strip them.
    if (field.front() == ' ' || field.front() == '\t' || field.starts_with(kByteOrderMark)) return true;
    for (char c : field)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

}  // namespace

char ChooseDelimiter(std::string_view text) {
    std::string_view line;
    while (!text.empty()) {
        size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines that are empty or only whitespace are passed over; if every line is like that,
        // line stays empty and the comma is chosen.
        if (!text::trim_view(line).empty()) break;
        line = {};
    }
    size_t semicolons = 0, commas = 0, tabs = 0;
    for (char c : line) {
        semicolons += c == ';';
        commas += c == ',';
        tabs += c == '\t';
    }
    // A separator wins only with strictly more occurrences than both others, so any tie (two
    // semicolons and two commas, for example) falls back to the comma.
    if (semicolons > commas && semicolons > tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

Result<Rows> ReadAll(std::string_view text, char delimiter) {
    // These characters could not be told apart from quoting or line ends.
    if (delimiter == '"' || delimiter == '\r' || delimiter == '\n')
        return fail(Error::invalid("pemisah kolom tidak sah"));
    return Reader(text, delimiter).read_all();
}

void AppendRow(std::string& out, const std::vector<std::string>& row, char delimiter) {
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out.push_back(delimiter);
        const std::string& field = row[i];
        // A record of one empty field would otherwise be an empty line, which
        // reading skips.
        if (needs_quotes(field, delimiter) || (row.size() == 1 && field.empty())) {
            out.push_back('"');
            for (char c : field) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        } else {
            out += field;
        }
    }
    out.push_back('\n');
}

std::string DefuseFormula(std::string_view text) {
    // An empty cell and a lone "-" are returned unchanged; any other text starting with a listed
    // character gets a leading apostrophe, so "=SUM(A1)" becomes "'=SUM(A1)".
    if (text.empty() || text == "-") return std::string(text);
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    if (kFormulaStarts.find(text.front()) == std::string_view::npos) return std::string(text);
    return "'" + std::string(text);
}

std::string ExportFile(const std::vector<std::vector<std::string>>& rows) {
    // The export always uses the comma and opens with the byte order mark.
    std::string out(kByteOrderMark);
    for (const auto& row : rows) AppendRow(out, row, ',');
    return out;
}

}  // namespace taruvo::csv
