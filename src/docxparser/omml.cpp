/*
 * Converts Office Math elements from a parsed XML tree into inline HTML. read_node first copies
 * the element subtree into OMMLNode values, with a depth bound on the recursion. renderOMMLNode
 * and renderChildren then recurse over that copy. Fractions, radicals, bars, delimiters,
 * functions, subscripts and superscripts get their own markup, and every other element contributes
 * only the rendering of its children. Text reaches the output only through t elements, which are
 * escaped, so the markup around it comes from the fixed templates.
 */
#include "docxparser/omml.hpp"

#include <string_view>

#include <fmt/format.h>

#include "docxparser/xml_walk.hpp"

namespace taruvo::docxparser {

namespace {

// The document walk refuses anything deeper, so a formula read from a
// document never reaches this; it bounds the recursion of its own callers.
constexpr size_t kMaxFormulaDepth = 256;

Result<OMMLNode> read_node(pugi::xml_node start, size_t depth) {
    // The check happens before any child is read, so a failure anywhere below propagates up
    // through every caller and no partial tree is returned.
    if (depth > kMaxFormulaDepth) return fail(Error::invalid("formula nested too deeply"));
    OMMLNode node;
    node.Tag = xml::local_name(start.name());
    for (pugi::xml_node child : start.children()) {
        if (child.type() == pugi::node_element) {
            auto read = read_node(child, depth + 1);
            if (!read) return fail(read.error());
            node.Children.push_back(std::move(*read));
        } else if (xml::is_text(child)) {
            // The data of every text child is appended, so text split around child elements is
            // joined in document order.
            node.Text += child.value();
        }
    }
    return node;
}

// The last child with this tag; none gives null.
const OMMLNode* last_child(const OMMLNode& node, std::string_view tag) {
    // The scan runs to the end of the children, so when a tag repeats the last one wins.
    const OMMLNode* found = nullptr;
    for (const OMMLNode& child : node.Children)
        if (child.Tag == tag) found = &child;
    return found;
}

// What a named part of a construct (e, num, sub ...) shows: its children.
std::string part(const OMMLNode& node, std::string_view tag) { return renderChildren(last_child(node, tag)); }

std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // For example, " 3 \n" gives "3". Text made only of whitespace returns empty before the
    // substring is taken.
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

}  // namespace

// Each character is replaced on its own, so text that already holds an entity such as "&lt;" is
// escaped again to "&amp;lt;".
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            default: out += c;
        }
    }
    return out;
}

Result<OMMLNode> readOMMLNode(pugi::xml_node start) { return read_node(start, 0); }

Result<std::string> ParseOMMLToHTML(pugi::xml_node start) {
    auto node = readOMMLNode(start);
    if (!node) return fail(node.error());
    return renderOMMLNode(&*node);
}

std::string renderChildren(const OMMLNode* node) {
    std::string out;
    if (!node) return out;
    for (const OMMLNode& child : node->Children) out += renderOMMLNode(&child);
    return out;
}

std::string renderOMMLNode(const OMMLNode* node) {
    if (!node) return {};
    const std::string& tag = node->Tag;
    if (tag == "t") return escapeHTML(node->Text);
    if (tag == "f") {
        std::string numerator = part(*node, "num");
        std::string denominator = part(*node, "den");
        // A fraction missing its numerator or denominator is shown as its children in a row rather
        // than as a stacked fraction with an empty half.
        if (numerator.empty() || denominator.empty()) return renderChildren(node);
        return fmt::format(
            "<span class=\"inline-flex flex-col text-center align-middle mx-1 text-xs\">"
            "<span class=\"border-b border-current pb-0.5\">{}</span><span class=\"pt-0.5\">{}</span></span>",
            numerator, denominator);
    }
    if (tag == "rad") {
        // The degree is compared after rendering and trimming, so an absent degree and a degree of
        // 2 both give a plain square root. For example, degree "3" with base "x" gives
        // "<sup>3</sup>&radic;(x)".
        std::string degree = trimmed(part(*node, "deg"));
        std::string base = part(*node, "e");
        if (degree.empty() || degree == "2") return fmt::format("&radic;({})", base);
        return fmt::format("<sup>{}</sup>&radic;({})", degree, base);
    }
    if (tag == "bar") return fmt::format("<span class=\"overline\">{}</span>", part(*node, "e"));
    // Whatever delimiter characters the element specifies, the content is shown in round brackets.
    if (tag == "d") return fmt::format("({})", part(*node, "e"));
    if (tag == "func") return fmt::format("{}({})", part(*node, "fName"), part(*node, "e"));
    if (tag == "sSub") return fmt::format("{}<sub>{}</sub>", part(*node, "e"), part(*node, "sub"));
    if (tag == "sSup") return fmt::format("{}<sup>{}</sup>", part(*node, "e"), part(*node, "sup"));
    if (tag == "sSubSup")
        return fmt::format("{}<sub>{}</sub><sup>{}</sup>", part(*node, "e"), part(*node, "sub"), part(*node, "sup"));
    // r and every other tag: the children in order (a run's own text is
    // not shown; its text is in its t child).
    return renderChildren(node);
}

}  // namespace taruvo::docxparser
