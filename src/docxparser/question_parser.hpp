#pragma once
// Questions recognised in the paragraphs and tables of a Word document
// written as free text: numbered questions ("1. ..."), lettered options
// ("A. ...", also several in one paragraph) and a key line ("Kunci: A").
// A document without numbered questions becomes one essay per paragraph.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "docxparser/docx_extractor.hpp"

namespace taruvo::docxparser {

struct Option {
    int Index = -1;    // 0-based, from the key or the position; -1 when unknown
    std::string Key;   // as found: "A", "Y", "P1"; may be empty
    std::string Text;  // HTML-capable
};

struct ParsedQuestion {
    int64_t Number = 0;  // as numbered in the document; not stored
    std::string QuestionText;
    std::vector<Option> Options;
    std::string OptionsJSON = "[]";  // what the question's options column stores
    std::string CorrectAnswer;       // in the encoding that is stored
    std::string CorrectKey;          // as found
    int CorrectIndex = -1;
    std::string QuestionType;  // empty is stored as "multiple_choice"
    std::string KD;            // template only; not stored
    std::string Randomize;     // template only; not stored
    double ScoreWeight = 1;
};

// The options as the JSON array the question stores: keys index, key, text
// in this order, with <, > and & written as \u escapes so that the text can
// sit inside HTML unchanged.
std::string encodeOptions(const std::vector<Option>& options);

// The digits of a question number; 0 when they are no number (too long to
// hold, which no document writes).
int64_t questionNumber(std::string_view digits);

// "A"/"0" -> 0 ... "E"/"4" -> 4; otherwise the key as a decimal number, or
// -1. Digits are 0-based option indexes.
int keyToIndex(std::string_view key);
// 0..6 -> "A".."G"; anything else -> "OPT<i+1>".
std::string indexToKey(int index);

class QuestionParser {
public:
    QuestionParser();

    // Never fails; no questions found gives the essay fallback.
    std::vector<ParsedQuestion> ParseParagraphs(const std::vector<std::string>& paragraphs) const;
    // One essay question per non-empty paragraph, numbered from 1.
    std::vector<ParsedQuestion> parseFallback(const std::vector<std::string>& paragraphs) const;
    // Tables of rows "[number,] question, options..., key".
    std::vector<ParsedQuestion> ParseTableRows(const std::vector<Table>& tables) const;

    const RE2 QuestionNumberRegex;
    const RE2 OptionLineRegex;
    const RE2 OptionMarkerRegex;
    const RE2 AnswerKeyRegex;

private:
    void apply_key_line(ParsedQuestion& question, std::string_view key) const;
    bool add_marked_options(ParsedQuestion& question, std::string_view paragraph) const;
};

// Compiled once and shared by every import; it is never changed, and RE2
// matching is safe from several threads at once.
const QuestionParser& NewDefaultQuestionParser();

}  // namespace taruvo::docxparser
