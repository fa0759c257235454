/*
 * Reads the numbering part of a Word document into level definitions and turns each numbered
 * paragraph into its text prefix. parseNumberingXML drives a NumberingReader through an element
 * walk. Its start and end events track which abstract list, level and concrete list are open, and
 * store what each level's numFmt and lvlText say. NumberingTracker looks a paragraph's list id and
 * level up through NumToAbstract and AbstractLevels, bumps a per-list counter, resets the deeper
 * levels and formats the count as decimal, Roman, letter or bullet text. The counters persist
 * between calls, so each prefix depends on the order in which items are asked for.
 */
#include "docxparser/numbering.hpp"

#include <charconv>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "docxparser/xml_walk.hpp"

namespace taruvo::docxparser {

namespace {

// Word nests a numbering part a few levels deep; anything far deeper is not
// a numbering part, and what was read above it still counts.
constexpr size_t kMaxNumberingDepth = 256;
// A level text is a short pattern such as "%1.%2."; a prefix never grows
// past this, whatever a document declares.
constexpr size_t kMaxPrefixBytes = 4096;

// Walk callbacks holding the state of the open elements. abstract_id, level and num_id are set by
// a start tag and cleared by the matching end tag, so a child element is attributed only while its
// parent is open. building collects one level's settings until its lvl closes.
struct NumberingReader {
    NumberingDef definitions;
    std::optional<std::string> abstract_id;
    std::optional<std::string> level;
    LvlDef building;
    std::optional<std::string> num_id;

    xml::Next start(pugi::xml_node node) {
        std::string_view name = xml::local_name(node.name());
        if (name == "abstractNum") {
            abstract_id = std::string(xml::attribute(node, "abstractNumId"));
            // try_emplace gives every abstract list an entry, even one with no levels, and leaves
            // the levels of an id seen earlier in place.
            definitions.AbstractLevels.try_emplace(*abstract_id);
        } else if (name == "lvl") {
            level = std::string(xml::attribute(node, "ilvl"));
            // A fresh LvlDef per level, so a level that lacks numFmt or lvlText does not inherit
            // the previous level's values.
            building = LvlDef{};
        } else if (name == "numFmt") {
            building.NumFmt = xml::attribute(node, "val");
        } else if (name == "lvlText") {
            building.LvlText = xml::attribute(node, "val");
        } else if (name == "num") {
            num_id = std::string(xml::attribute(node, "numId"));
        } else if (name == "abstractNumId") {
            // An abstractNumId outside a num element is ignored. A num id seen twice keeps the
            // last mapping.
            if (num_id) definitions.NumToAbstract[*num_id] = xml::attribute(node, "val");
        }
        return xml::Next::Enter;
    }

    void end(pugi::xml_node node) {
        std::string_view name = xml::local_name(node.name());
        if (name == "lvl") {
            // A lvl outside any abstractNum, or one without a recorded ilvl, is dropped. A
            // repeated ilvl within one abstract list overwrites the earlier definition.
            if (abstract_id && level) definitions.AbstractLevels[*abstract_id][*level] = building;
            level.reset();
        } else if (name == "abstractNum") {
            abstract_id.reset();
        } else if (name == "num") {
            num_id.reset();
        }
    }

    // Character data carries nothing for numbering; every value comes from attributes.
    void text(pugi::xml_node) {}
};

// A level such as "0", "+1" or "-2" as a number, like Go's strconv.Atoi.
std::optional<int64_t> integer_level(std::string_view text) {
    // from_chars accepts a leading '-' but not '+', so a '+' is stripped by hand, and "+-1" or a
    // bare "+" is refused. An empty text fails in from_chars, and trailing characters such as "1a"
    // fail the end check.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// n comes from a counter and is at least 1. Letters wrap every 26: n = 27 gives "A" again. An
// empty or unknown format falls through to decimal.
std::string number_text(const std::string& format, int64_t n) {
    if (format == "upperRoman") return toRoman(n);
    if (format == "lowerRoman") {
        std::string roman = toRoman(n);
        // toRoman only emits the capitals I, V, X, L, C, D and M, so shifting each by 'a' - 'A'
        // lowers them.
        for (char& c : roman) c = static_cast<char>(c - 'A' + 'a');
        return roman;
    }
    if (format == "upperLetter") return std::string(1, static_cast<char>('A' + (n - 1) % 26));
    if (format == "lowerLetter") return std::string(1, static_cast<char>('a' + (n - 1) % 26));
    return fmt::format("{}", n);
}

// Every "%1" to "%5" of the level text replaced by the number text.
std::string fill_level_text(std::string_view pattern, std::string_view number) {
    std::string out;
    // The loop stops once the output reaches the limit. A number appended just before the stop can
    // overshoot it, which the resize below trims back. Each %1 to %5 receives the same number
    // text, so "%1)" with number "2" gives "2)".
    for (size_t i = 0; i < pattern.size() && out.size() < kMaxPrefixBytes; ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '5') {
            out += number;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    if (out.size() > kMaxPrefixBytes) out.resize(kMaxPrefixBytes);
    return out;
}

}  // namespace

NumberingDef parseNumberingXML(std::string_view xml_text) {
    pugi::xml_document document;
    // load_buffer_inplace parses by writing into the buffer it is given, so the read-only view is
    // first copied into a mutable string.
    std::string text(xml_text);
    pugi::xml_parse_result parsed =
        document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    NumberingReader reader;
    // A broken part still yields the levels read before the break: the
    // elements open where it broke never saw their end tag.
    std::unordered_set<const void*> unclosed;
    if (!parsed) unclosed = xml::open_at_end(document);
    xml::walk(document, reader, kMaxNumberingDepth, &unclosed);
    return std::move(reader.definitions);
}

// Greedy subtraction over the value table, largest first, with the subtractive pairs listed
// between their neighbours. For example, 1994 gives M, then CM, then XC, then IV. A zero or
// negative n never enters the inner loop and yields an empty string.
std::string toRoman(int64_t n) {
    static constexpr std::pair<int64_t, const char*> kNumerals[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string roman;
    for (const auto& [value, numeral] : kNumerals) {
        while (n >= value) {
            roman += numeral;
            n -= value;
        }
    }
    return roman;
}

const LvlDef& NumberingTracker::level_definition(const std::string& num_id, const std::string& level) const {
    static const LvlDef kNone;
    auto mapped = definitions_->NumToAbstract.find(num_id);
    // A num id with no mapping is tried directly as an abstract id.
    const std::string& abstract_id = mapped == definitions_->NumToAbstract.end() ? num_id : mapped->second;
    auto levels = definitions_->AbstractLevels.find(abstract_id);
    // A missing definition returns a shared static empty LvlDef. Its empty NumFmt and LvlText make
    // the caller produce a decimal "n. " prefix.
    if (levels == definitions_->AbstractLevels.end()) return kNone;
    auto found = levels->second.find(level);
    return found == levels->second.end() ? kNone : found->second;
}

std::string NumberingTracker::NextPrefix(const std::string& num_id, const std::string& level) {
    if (!definitions_) return {};
    const LvlDef& definition = level_definition(num_id, level);

    // Counters are kept per concrete num id, not per abstract list, so two num ids sharing one
    // abstract list count separately.
    Counters& counters = counters_[num_id];
    int64_t& count = counters.by_level[level];
    const std::optional<int64_t> this_level = integer_level(level);
    // Only a level read as an integer, and only when its count goes from 0 to 1, enters the
    // multimap of counting levels. This keeps each level in it at most once while its count is
    // non-zero.
    if (count == 0 && this_level) counters.counting.emplace(*this_level, level);
    const int64_t n = ++count;
    // A sub-list starts again after an item above it.
    if (this_level) {
        // upper_bound finds every counting level strictly deeper than this one. Their counts are
        // zeroed and they leave the multimap. For example, after items at "0", "1" and "1", a new
        // "0" item resets "1", so the next "1" item counts from 1 again. A level that is not an
        // integer neither resets others nor is reset.
        auto deeper = counters.counting.upper_bound(*this_level);
        for (auto it = deeper; it != counters.counting.end(); ++it) counters.by_level[it->second] = 0;
        counters.counting.erase(deeper, counters.counting.end());
    }

    // Bullets are counted like any other item above, so a later switch of format at that level
    // would continue the count.
    if (definition.NumFmt == "bullet") return "\u2022 ";
    const std::string number = number_text(definition.NumFmt, n);
    // Without a level text the number is followed by ". ", for example "3. ".
    if (definition.LvlText.empty()) return number + ". ";
    return fill_level_text(definition.LvlText, number) + " ";
}

}  // namespace taruvo::docxparser
