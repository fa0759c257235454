#pragma once
// Office Math (the equations of a Word document) rendered as small pieces
// of HTML: fractions, radicals, bars, brackets, functions, sub- and
// superscripts. Other constructs keep their text and lose their operators.
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/error.hpp"

namespace taruvo::docxparser {

struct OMMLNode {
    std::string Tag;   // local name
    std::string Text;  // character data directly inside, concatenated
    std::vector<OMMLNode> Children;
};

// The formula whose start tag is `start` (an oMath or oMathPara element).
Result<std::string> ParseOMMLToHTML(pugi::xml_node start);

// The element as a node tree. Fails for a formula nested deeper than a
// document can be.
Result<OMMLNode> readOMMLNode(pugi::xml_node start);
// A missing node renders as empty text.
std::string renderOMMLNode(const OMMLNode* node);
std::string renderChildren(const OMMLNode* node);

// The five characters HTML gives a meaning, as entities.
std::string escapeHTML(std::string_view text);

}  // namespace taruvo::docxparser
