#pragma once
// Question type codes and the encodings of options and answer keys.
//
// The store keeps `options` and `correct_answer` as opaque texts; these
// helpers are the one reading of them for presentation, grading and export.
#include <string>
#include <string_view>
#include <vector>

namespace taruvo::rules {

// The codes the questions table admits (case-sensitive).
inline constexpr const char* kQuestionTypes[] = {"PG",  "PGX", "ESY", "SKT", "JD",  "JDX",
                                                 "URT", "STJ", "BNR", "multiple_choice", "essay", "true_false"};
bool IsQuestionType(std::string_view code);

struct OptionItem {
    std::string key;
    std::string text;
};

// The options text as a list in stored order. An empty text, "[]", "null",
// and a text that is not a JSON array of {key, text} objects all give an
// empty list; members other than key and text (the importer's index) are
// ignored.
std::vector<OptionItem> ParseOptions(std::string_view options_text);

// A single-option key in letter form: a digit d stands for the letter
// 'A' + d ("2" is "C"); anything else is returned upper-cased.
std::string KeyAsLetter(std::string_view key);

// The display name of a type for exports: known spellings map to their
// Indonesian name, an empty text to "Pilihan ganda", anything else is
// returned as given.
std::string mapQuestionTypeDisplay(const std::string& type);

}  // namespace taruvo::rules
