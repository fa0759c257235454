/*
 * Reads a Quorvex CBT template, in which every row is a tag and a value, into ParsedQuestion
 * records. extractAllRows collects the rows from the document's tables, or, when there are none,
 * from paragraphs written as "| tag | value |" or "tag<TAB>value". ParseQuorvexCBT walks the rows
 * in order. A TS row opens a question of the given type. The following tag rows set its number,
 * text, options, key and settings, until the next TS. close_question then turns the key into the
 * answer encoding of the type. IsQuorvexCBT uses the same row extraction to detect the template by
 * any TS tag.
 */
#include "docxparser/quorvex_parser.hpp"

#include <optional>

#include <re2/re2.h>

#include "common/strings.hpp"
#include "common/space.hpp"

namespace taruvo::docxparser {

namespace {

// A number tag: "1", "1.", "2)", "Soal 3", "No. 4".
const RE2& number_tag_pattern() {
    // Case-insensitive because tags reach it already upper-cased by cleanTag, so "Soal 3" arrives
    // as "SOAL 3".
    static const RE2 pattern(R"((?i)^(?:soal\s+|no\.?\s*)?(\d+)[\.\)]?$)");
    return pattern;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "A1", "B12": an option of the matching and ordering types.
bool is_letter_digit_tag(std::string_view tag) {
    // An upper-case letter followed by one or two digits, for example "A1" or "B12". "A" alone or
    // "A123" does not qualify.
    if (tag.size() < 2 || tag.size() > 3 || !is_ascii_upper(tag[0])) return false;
    for (char c : tag.substr(1))
        if (!is_digit(c)) return false;
    return true;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

// "A, C" -> "0,2"; the key as written when no part names an option.
std::string multiple_answer(const std::string& key) {
    std::vector<std::string> indexes;
    for (const auto& part : text::split(key, ',')) {
        int index = keyToIndex(text::trimSpace(part));
        if (index >= 0) indexes.push_back(std::to_string(index));
    }
    // Parts that name no option, such as "F" or an empty piece from "A,,C", are left out. For
    // example, "A, C" gives "0,2", while "X, Y" keeps "X, Y".
    return indexes.empty() ? key : join(indexes);
}

void close_question(ParsedQuestion& question, bool key_given) {
    question.QuestionText = std::string(text::trimSpace(question.QuestionText));
    if (question.ScoreWeight <= 0) question.ScoreWeight = 1;
    const std::string& type = question.QuestionType;
    if (type == "PG") {
        // Without a KJ row the index stays -1 and the answer is stored as "0".
        if (key_given) question.CorrectIndex = keyToIndex(question.CorrectKey);
        question.CorrectAnswer = question.CorrectIndex < 0 ? "0" : std::to_string(question.CorrectIndex);
    } else if (type == "PGX") {
        question.CorrectAnswer = multiple_answer(question.CorrectKey);
    } else if (type == "BNR" && !key_given) {
        std::vector<std::string> keys;
        for (const auto& option : question.Options) keys.push_back(option.Key);
        // Without a KJ row, a true/false question takes all of its option keys as its answer, for
        // example "Y,N".
        question.CorrectAnswer = join(keys);
    }
    // Every other type keeps the key as written (empty without one).
    question.OptionsJSON = question.Options.empty() ? "[]" : encodeOptions(question.Options);
}

void append_to_last_option_or_text(ParsedQuestion& question, const std::string& value) {
    // With neither options nor text yet, the value has nowhere to go and is dropped.
    if (value.empty()) return;
    if (!question.Options.empty()) {
        question.Options.back().Text += ' ';
        question.Options.back().Text += value;
    } else if (!question.QuestionText.empty()) {
        question.QuestionText += '\n';
        question.QuestionText += value;
    }
}

void add_untagged_value(ParsedQuestion& question, const std::string& value) {
    if (value.empty()) return;
    if (!question.Options.empty()) {
        int position = static_cast<int>(question.Options.size());
        // Untagged values after the first option become further options, with an empty key and an
        // index equal to their position.
        question.Options.push_back({position, "", value});
        return;
    }
    if (!question.QuestionText.empty()) question.QuestionText += '\n';
    question.QuestionText += value;
}

std::optional<TableRow> row_of_paragraph(std::string_view paragraph) {
    std::string_view trimmed = text::trimSpace(paragraph);
    if (trimmed.size() >= 2 && trimmed.front() == '|' && trimmed.back() == '|') {
        std::vector<std::string> parts;
        for (const auto& piece : text::split(trimmed, '|')) {
            std::string part(text::trimSpace(piece));
            // The empty piece before the leading '|' is skipped, so "| TS | PG |" gives the tag
            // "TS" and the value "PG". Cells past the second are ignored.
            if (parts.empty() && part.empty()) continue;
            parts.push_back(std::move(part));
        }
        if (parts.size() >= 2) return TableRow{parts[0], parts[1]};
        return std::nullopt;
    }
    // Only the first tab splits the line; any later tabs stay in the trimmed value.
    if (size_t tab = paragraph.find('\t'); tab != std::string_view::npos)
        return TableRow{std::string(text::trimSpace(paragraph.substr(0, tab))),
                        std::string(text::trimSpace(paragraph.substr(tab + 1)))};
    return std::nullopt;
}

}  // namespace

std::string cleanTag(std::string_view text) {
    std::string_view tag = text::trimSpace(text);
    if (tag.starts_with('[')) tag.remove_prefix(1);
    if (tag.ends_with(']')) tag.remove_suffix(1);
    // One bracket is stripped from each side and the tag is trimmed again, so " [ kj ] " gives
    // "KJ".
    return text::unicode_upper(text::trimSpace(tag));
}

std::vector<TableRow> extractAllRows(const DocxContent& content) {
    std::vector<TableRow> rows;
    for (const auto& table : content.Tables) {
        for (const auto& cells : table) {
            // Only the first two cells of a wider row are kept. A one-cell row becomes an untagged
            // value.
            if (cells.size() >= 2) rows.push_back({std::string(text::trimSpace(cells[0])), std::string(text::trimSpace(cells[1]))});
            else if (cells.size() == 1) rows.push_back({"", std::string(text::trimSpace(cells[0]))});
        }
    }
    // Paragraphs are read only when the tables yield no row at all, so a document with any table
    // row ignores its paragraph rows.
    if (!rows.empty()) return rows;
    for (const auto& paragraph : content.Paragraphs)
        if (auto row = row_of_paragraph(paragraph)) rows.push_back(std::move(*row));
    return rows;
}

bool IsQuorvexCBT(const DocxContent& content) {
    for (const auto& row : extractAllRows(content))
        if (cleanTag(row.Col0) == "TS") return true;
    return false;
}

Result<std::vector<ParsedQuestion>> ParseQuorvexCBT(const DocxContent& content) {
    const std::vector<TableRow> rows = extractAllRows(content);
    if (rows.empty()) return fail(Error::invalid("dokumen tidak memuat baris tabel yang dapat dibaca"));

    std::vector<ParsedQuestion> result;
    std::optional<ParsedQuestion> current;
    bool key_given = false;
    auto close_current = [&] {
        if (!current) return;
        close_question(*current, key_given);
        if (!current->QuestionText.empty()) result.push_back(std::move(*current));
        current.reset();
    };

    for (const auto& row : rows) {
        const std::string tag = cleanTag(row.Col0);
        const std::string value(text::trimSpace(row.Col1));
        if (tag == "TS") {
            close_current();
            current.emplace();
            // An empty type defaults to PG. The key flag is reset so that one question's KJ row
            // does not carry over to the next.
            current->QuestionType = value.empty() ? "PG" : text::unicode_upper(value);
            key_given = false;
            continue;
        }
        // Rows before the first TS have no question to attach to and are skipped.
        if (!current) continue;
        ParsedQuestion& question = *current;
        re2::StringPiece digits;
        // The option count before this row gives the positional index for options whose tag is not
        // a plain letter.
        const int options_before = static_cast<int>(question.Options.size());

        if (tag == "KD") {
            question.KD = value;
        } else if (tag == "KJ") {
            question.CorrectKey = value;
            question.CorrectAnswer = value;
            // An empty KJ value still counts as a given key, which for BNR suppresses the all-keys
            // default.
            key_given = true;
        } else if (tag == "ABS") {
            question.Randomize = text::unicode_upper(value);
        } else if (RE2::FullMatch(re2::StringPiece(tag.data(), tag.size()), number_tag_pattern(), &digits)) {
            question.Number = questionNumber(std::string_view(digits.data(), digits.size()));
            question.QuestionText = value;
        } else if (tag.size() == 1 && is_ascii_upper(tag[0]) && tag != "N" && tag != "Y") {
            question.Options.push_back({keyToIndex(tag), tag, value});
        } else if ((tag == "Y" || tag == "N") && question.QuestionType == "BNR") {
            question.Options.push_back({options_before, tag, value});
        } else if (is_letter_digit_tag(tag)) {
            question.Options.push_back({options_before, tag, value});
        } else if (!tag.empty()) {
            append_to_last_option_or_text(question, value);
        } else {
            add_untagged_value(question, value);
        }
    }
    close_current();

    // Questions without text are dropped when closed, so a template whose questions all lack text
    // also ends here.
    if (result.empty()) return fail(Error::invalid("tidak ada soal yang berhasil diekstraksi dari template Quorvex CBT"));
    return result;
}

}  // namespace taruvo::docxparser
