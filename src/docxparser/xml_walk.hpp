#pragma once
// The parts of a Word document read as a stream of start and end tags and
// character data, over a pugixml tree walked without recursion, so that a
// deeply nested document cannot exhaust the stack.
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include <pugixml.hpp>

namespace taruvo::docxparser::xml {

// Writers differ in namespace prefixes (<w:p>, <p>), so names are compared
// by their local part only.
inline std::string_view local_name(const char* name) {
    std::string_view full(name);
    size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// The value of the first attribute with this local name; empty when none.
inline std::string_view attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute attr : node.attributes())
        if (local_name(attr.name()) == name) return attr.value();
    return {};
}

inline bool has_attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute attr : node.attributes())
        if (local_name(attr.name()) == name) return true;
    return false;
}

inline bool is_text(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// What the visitor wants after a start tag: its content too, or the walk
// goes on after the element (its content and end tag are not seen).
enum class Next { Enter, Skip };

// Calls visitor.start(element) -> Next, visitor.end(element) and
// visitor.text(node) in document order. Elements in `unclosed` get no end
// tag (a part cut short ends inside them). Returns false as soon as an
// element lies deeper than `max_depth`.
template <typename Visitor>
bool walk(pugi::xml_node root, Visitor& visitor, size_t max_depth,
          const std::unordered_set<const void*>* unclosed = nullptr) {
    pugi::xml_node node = root.first_child();
    size_t depth = 1;
    while (node) {
        bool enter = false;
        if (node.type() == pugi::node_element) {
            if (depth > max_depth) return false;
            enter = visitor.start(node) == Next::Enter;
        } else if (is_text(node)) {
            visitor.text(node);
        }
        if (enter && node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Leave the node, and every ancestor whose last child it was.
        for (;;) {
            if (enter && node.type() == pugi::node_element &&
                !(unclosed && unclosed->contains(node.internal_object())))
                visitor.end(node);
            if (node.next_sibling()) {
                node = node.next_sibling();
                break;
            }
            node = node.parent();
            --depth;
            if (node == root || !node) return true;
            enter = true;  // an ancestor was entered, or we would not be below it
        }
    }
    return true;
}

// The elements still open where a partly parsed part ends: the ancestors of
// its last node.
inline std::unordered_set<const void*> open_at_end(pugi::xml_node root) {
    std::unordered_set<const void*> open;
    pugi::xml_node last = root;
    while (last.last_child()) last = last.last_child();
    for (pugi::xml_node node = last.parent(); node && node != root; node = node.parent())
        open.insert(node.internal_object());
    return open;
}

}  // namespace taruvo::docxparser::xml
