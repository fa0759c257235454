#pragma once
// List numbering of Word documents: the level definitions of
// word/numbering.xml, and the counters that turn a numbered paragraph into
// a text prefix such as "1. ", "b) " or "• ".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace taruvo::docxparser {

struct LvlDef {
    std::string NumFmt;   // "decimal", "lowerLetter", "bullet", ...
    std::string LvlText;  // "%1.", "%1)", "%1.%2." ...
    int Start = 1;        // recorded only: every list counts from 1
};

// Ids and levels are kept as the texts found in the document.
struct NumberingDef {
    std::unordered_map<std::string, std::string> NumToAbstract;
    std::unordered_map<std::string, std::unordered_map<std::string, LvlDef>> AbstractLevels;
};

// Never fails: a broken part gives what was read before the break.
NumberingDef parseNumberingXML(std::string_view xml);

// The Roman numeral of n in capitals; empty for n <= 0.
std::string toRoman(int64_t n);

// One per document: counts the items of every list and level.
class NumberingTracker {
public:
    explicit NumberingTracker(std::optional<NumberingDef> definitions) : definitions_(std::move(definitions)) {}

    // The prefix of the next item of list `num_id` at `level` (with its
    // trailing space), counting it. Deeper levels of the same list start
    // again after it. Without definitions the prefix is empty.
    std::string NextPrefix(const std::string& num_id, const std::string& level);

private:
    struct Counters {
        std::unordered_map<std::string, int64_t> by_level;
        // Levels that read as integers and whose count is not 0, so that a
        // restart touches only what it resets.
        std::multimap<int64_t, std::string> counting;
    };
    const LvlDef& level_definition(const std::string& num_id, const std::string& level) const;

    std::optional<NumberingDef> definitions_;
    std::unordered_map<std::string, Counters> counters_;  // by numbering id
};

}  // namespace taruvo::docxparser
