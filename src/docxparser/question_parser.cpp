/*
 * Turns the paragraphs or table rows of a free-text question document into ParsedQuestion records.
 * ParseParagraphs runs a small state machine over the paragraphs. Each one is tried in turn as a
 * key line, a question number, a paragraph of several options, a single option line, and finally
 * as continuation text of the open question. A question is finished by close_question when the
 * next number appears or the input ends. ParseTableRows reads a fixed column layout instead. Both
 * paths use keyToIndex, indexToKey and encodeOptions to fill the index, key and JSON fields in the
 * same encoding.
 */
#include "docxparser/question_parser.hpp"

#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/strings.hpp"
#include "common/space.hpp"

namespace taruvo::docxparser {

namespace {

template <typename Int>
std::optional<Int> parse_decimal(std::string_view digits) {
    // from_chars accepts a leading '-' for signed types but never '+' or spaces. The end check
    // rejects trailing characters, and an empty view fails.
    Int value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Closing a free-text question: its type, key and stored options follow
// from whether options were found.
void close_question(ParsedQuestion& question) {
    question.QuestionText = std::string(text::trimSpace(question.QuestionText));
    if (!question.Options.empty()) {
        question.QuestionType = "multiple_choice";
        // A key that names no option leaves CorrectIndex at -1, which is stored as answer "0". For
        // multiple-choice questions this overwrites any CorrectAnswer a key line set earlier. An
        // essay keeps it.
        if (question.CorrectIndex == -1 && !question.CorrectKey.empty())
            question.CorrectIndex = keyToIndex(question.CorrectKey);
        question.CorrectAnswer = question.CorrectIndex < 0 ? "0" : std::to_string(question.CorrectIndex);
        question.OptionsJSON = encodeOptions(question.Options);
    } else {
        question.QuestionType = "essay";
        question.OptionsJSON = "[]";
    }
    if (question.ScoreWeight <= 0) question.ScoreWeight = 1;
}

std::string_view view_of(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

}  // namespace

int64_t questionNumber(std::string_view digits) { return parse_decimal<int64_t>(digits).value_or(0); }

int keyToIndex(std::string_view key) {
    // The key is upper-cased first, so "b" and "B" both give 1.
    std::string upper = text::unicode_upper(key);
    if (upper.size() == 1) {
        switch (upper[0]) {
            case 'A': case '0': return 0;
            case 'B': case '1': return 1;
            case 'C': case '2': return 2;
            case 'D': case '3': return 3;
            case 'E': case '4': return 4;
            default: break;
        }
    }
    // A sign is allowed as a decimal integer reads it; "-1" stays -1.
    std::string_view digits = upper;
    // The '+' is stripped because from_chars would refuse it. For example, "+3" gives 3, "10"
    // gives 10, and "F" or "AB" gives -1.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    return parse_decimal<int>(digits).value_or(-1);
}

std::string indexToKey(int index) {
    if (index >= 0 && index <= 6) return std::string(1, static_cast<char>('A' + index));
    // The widening to 64 bits keeps index + 1 from overflowing at the largest int. -1 gives
    // "OPT0".
    return fmt::format("OPT{}", static_cast<int64_t>(index) + 1);
}

std::string encodeOptions(const std::vector<Option>& options) {
    // ordered_json keeps insertion order, so each object is written with index, key and text in
    // that order.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& option : options)
        list.push_back({{"index", option.Index}, {"key", option.Key}, {"text", option.Text}});
    // Text that is not UTF-8 is kept readable rather than refusing the import.
    std::string dumped = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(dumped.size());
    // Outside strings the array holds none of these characters, so every
    // one met here is inside a text.
    for (char c : dumped) {
        switch (c) {
            case '<': escaped += "\\u003c"; break;
            case '>': escaped += "\\u003e"; break;
            case '&': escaped += "\\u0026"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

QuestionParser::QuestionParser()
    : QuestionNumberRegex(R"(^(?:soal\s+|no\.?\s*)?(\d+)[\.\)]\s*(.*)$)"),
      OptionLineRegex(R"(^[\(\[]?([A-Ea-e])[\.\)\]]\s*(.*)$)"),
      OptionMarkerRegex(R"((?:^|\s+)[\(\[]?([A-Ea-e])[\.\)\]]\s+)"),
      AnswerKeyRegex(R"((?i)^(?:kunci(?:\s+jawaban)?|jawaban|answer|ans|key)\s*[:=]\s*([A-Ea-e0-9]+)\s*$)") {}

void QuestionParser::apply_key_line(ParsedQuestion& question, std::string_view captured) const {
    std::string_view key = text::trimSpace(captured);
    // A single digit is read as a 0-based index directly. For example, "2" gives index 2, key "C"
    // and answer "2". Letters go through keyToIndex, so "c" also gives index 2, key "C" and answer
    // "2".
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        question.CorrectIndex = key[0] - '0';
        question.CorrectKey = indexToKey(question.CorrectIndex);
        question.CorrectAnswer = std::string(key);
        return;
    }
    question.CorrectKey = text::to_upper(key);
    question.CorrectIndex = keyToIndex(question.CorrectKey);
    question.CorrectAnswer = std::to_string(question.CorrectIndex);
}

// Two or more option markers in one paragraph ("A. 4 B. 5 C. 6") each start
// an option running to the next marker; text before the first is dropped.
bool QuestionParser::add_marked_options(ParsedQuestion& question, std::string_view paragraph) const {
    struct Marker {
        size_t start;  // of the whole marker, leading space included
        size_t end;
        std::string_view letter;
    };
    std::vector<Marker> markers;
    re2::StringPiece whole(paragraph.data(), paragraph.size());
    size_t position = 0;
    std::array<re2::StringPiece, 2> groups;
    // Match searches from position onward in the whole paragraph and fills group 0 with the full
    // marker and group 1 with its letter.
    while (position <= paragraph.size() &&
           OptionMarkerRegex.Match(whole, position, paragraph.size(), RE2::UNANCHORED, groups.data(), 2)) {
        size_t start = static_cast<size_t>(groups[0].data() - paragraph.data());
        size_t end = start + groups[0].size();
        markers.push_back({start, end, view_of(groups[1])});
        // A marker always holds its letter, so the search moves forward.
        position = end;
    }
    // With fewer than two markers, nothing is added and the caller tries the single-option
    // pattern, so "A. 4" alone is still read as one option.
    if (markers.size() < 2) return false;
    for (size_t i = 0; i < markers.size(); ++i) {
        // Each option runs from the end of its marker to the start of the next one, so "A. 4 B. 5
        // C. 6" gives the options "4", "5" and "6".
        size_t text_end = i + 1 < markers.size() ? markers[i + 1].start : paragraph.size();
        Option option;
        option.Key = text::to_upper(markers[i].letter);
        option.Index = keyToIndex(option.Key);
        option.Text = std::string(text::trimSpace(paragraph.substr(markers[i].end, text_end - markers[i].end)));
        question.Options.push_back(std::move(option));
    }
    return true;
}

std::vector<ParsedQuestion> QuestionParser::ParseParagraphs(const std::vector<std::string>& paragraphs) const {
    std::vector<ParsedQuestion> result;
    std::optional<ParsedQuestion> current;
    // A question whose text is empty after trimming is dropped, together with any options it
    // gathered.
    auto close_current = [&] {
        if (!current) return;
        close_question(*current);
        if (!current->QuestionText.empty()) result.push_back(std::move(*current));
        current.reset();
    };

    for (const auto& raw : paragraphs) {
        std::string_view paragraph = text::trimSpace(raw);
        if (paragraph.empty()) continue;
        re2::StringPiece text(paragraph.data(), paragraph.size());
        re2::StringPiece first;
        re2::StringPiece second;

        // Key lines are tested first and apply only to an open question. A key line before the
        // first question is skipped.
        if (RE2::PartialMatch(text, AnswerKeyRegex, &first)) {
            if (current) apply_key_line(*current, view_of(first));
            continue;
        }
        if (RE2::PartialMatch(text, QuestionNumberRegex, &first, &second)) {
            close_current();
            current.emplace();
            current->Number = questionNumber(view_of(first));
            current->QuestionText = std::string(view_of(second));
            continue;
        }
        if (!current) continue;
        // Markers are tried before OptionLineRegex because "A. 4 B. 5" also matches that pattern
        // and would otherwise become one option with the text "4 B. 5".
        if (add_marked_options(*current, paragraph)) continue;
        if (RE2::PartialMatch(text, OptionLineRegex, &first, &second)) {
            Option option;
            option.Key = text::to_upper(view_of(first));
            option.Index = keyToIndex(option.Key);
            option.Text = std::string(text::trimSpace(view_of(second)));
            current->Options.push_back(std::move(option));
            continue;
        }
        // A paragraph that is neither a number, key nor option continues the open item: the last
        // option with a space, or else the question text with a newline.
        if (!current->Options.empty()) {
            auto& last = current->Options.back().Text;
            last += ' ';
            last += paragraph;
        } else {
            if (!current->QuestionText.empty()) current->QuestionText += '\n';
            current->QuestionText += paragraph;
        }
    }
    close_current();

    // The fallback runs only when no question survived. Input made only of blank paragraphs also
    // ends up there and yields nothing.
    if (result.empty() && !paragraphs.empty()) return parseFallback(paragraphs);
    return result;
}

std::vector<ParsedQuestion> QuestionParser::parseFallback(const std::vector<std::string>& paragraphs) const {
    std::vector<ParsedQuestion> result;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        std::string_view paragraph = text::trimSpace(paragraphs[i]);
        if (paragraph.empty()) continue;
        ParsedQuestion question;
        // The number is the paragraph's position in the input, blanks included, so ["a", "", "b"]
        // gives the numbers 1 and 3.
        question.Number = static_cast<int64_t>(i) + 1;
        question.QuestionText = std::string(paragraph);
        question.QuestionType = "essay";
        result.push_back(std::move(question));
    }
    return result;
}

std::vector<ParsedQuestion> QuestionParser::ParseTableRows(const std::vector<Table>& tables) const {
    std::vector<ParsedQuestion> result;
    for (const auto& table : tables) {
        for (size_t r = 0; r < table.size(); ++r) {
            const auto& cells = table[r];
            // Only the first row can be a header. It is skipped when it has two or more cells and
            // its first cell, lower-cased, contains "no" or "soal".
            if (r == 0 && cells.size() >= 2) {
                std::string first = text::to_lower(cells[0]);
                if (first.find("no") != std::string::npos || first.find("soal") != std::string::npos) continue;
            }
            if (cells.size() < 4) continue;

            ParsedQuestion question;
            size_t text_cell = 0;
            // A first cell that parses fully as an integer is the number and moves the question
            // text to the second cell. Otherwise the first cell is the text. For example, ["1",
            // "Q", "x", "y", "A"] gives the number 1, the options A "x" and B "y", the key "A",
            // index 0 and answer "0".
            if (auto number = parse_decimal<int64_t>(text::trimSpace(cells[0]))) {
                question.Number = *number;
                text_cell = 1;
            }
            question.QuestionText = std::string(text::trimSpace(cells[text_cell]));
            // Every cell between the text and the last cell is an option, keyed by its position.
            // The last cell is always the key.
            for (size_t c = text_cell + 1; c + 1 < cells.size(); ++c) {
                int position = static_cast<int>(question.Options.size());
                question.Options.push_back({position, indexToKey(position), std::string(text::trimSpace(cells[c]))});
            }
            question.CorrectKey = text::unicode_upper(text::trimSpace(cells.back()));
            question.CorrectIndex = keyToIndex(question.CorrectKey);
            question.CorrectAnswer = question.CorrectIndex < 0 ? "0" : std::to_string(question.CorrectIndex);
            question.OptionsJSON = encodeOptions(question.Options);
            // Rows with an empty text are dropped only after everything else has been built; the
            // type is left empty.
            if (question.QuestionText.empty()) continue;
            result.push_back(std::move(question));
        }
    }
    return result;
}

const QuestionParser& NewDefaultQuestionParser() {
    // The function-local static is initialised once; C++ makes that first initialisation
    // thread-safe.
    static const QuestionParser parser;
    return parser;
}

}  // namespace taruvo::docxparser
