#pragma once
// The question template of Word documents, named "Quorvex CBT": a
// two-column table whose first column holds a tag (TS with the type code, a
// number with the question text, KD, KJ with the key, ABS, option keys) and
// whose second column holds the content. It carries every question type.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "docxparser/docx_extractor.hpp"
#include "docxparser/question_parser.hpp"

namespace taruvo::docxparser {

struct TableRow {
    std::string Col0;  // the tag
    std::string Col1;  // the content
};

// Trimmed, one pair of square brackets removed, upper-cased: " [ts] " -> "TS".
std::string cleanTag(std::string_view text);

// The rows of every table in order; only when the tables hold none, the
// paragraphs written as "| tag | content |" or "tag<TAB>content".
std::vector<TableRow> extractAllRows(const DocxContent& content);

// Whether any row's tag is TS.
bool IsQuorvexCBT(const DocxContent& content);

// Fails when there are no rows or no question with text.
Result<std::vector<ParsedQuestion>> ParseQuorvexCBT(const DocxContent& content);

}  // namespace taruvo::docxparser
