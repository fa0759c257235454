/*
 * Builds WordprocessingML as strings from small nested helpers (run inside paragraph, paragraph
 * inside cell, cell inside row, row inside table) and zips the result into a .docx archive. Text
 * and properties are pasted in unescaped, so callers pass well-formed XML. docx always writes
 * word/document.xml and adds numbering and relationship parts only when they are given. picture
 * and relationships_xml work as a pair: a picture's id must match a relationship's Id.
 */
#pragma once
// Word documents assembled from XML texts, so that a test shows the few
// elements its rule is about.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/zip_archive.hpp"

namespace taruvo::test::docx_xml {

// Declared once on the root element, so every fragment can use the w, r, m, a and v prefixes
// without declaring them.
inline constexpr const char* kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";

inline std::string document_xml(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kNamespaces +
           "><w:body>" + body + "</w:body></w:document>";
}

// `properties` is the inner XML of w:rPr, for example "<w:b/>"; xml:space="preserve" keeps leading
// and trailing spaces of the text.
inline std::string run(const std::string& text, const std::string& properties = "") {
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

inline std::string paragraph(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// numbered("3", "0", "Item") gives a level-0 item of numbering 3; an empty text leaves a list
// paragraph with no run.
inline std::string numbered(const std::string& num_id, const std::string& level, const std::string& text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + level + "\"/><w:numId w:val=\"" + num_id +
           "\"/></w:numPr></w:pPr>" + (text.empty() ? "" : run(text)) + "</w:p>";
}

inline std::string cell(const std::string& content) { return "<w:tc>" + content + "</w:tc>"; }
inline std::string row(const std::vector<std::string>& cells) {
    std::string out = "<w:tr>";
    // Every cell gets a paragraph, an empty one for an empty string, since a Word cell holds at
    // least one paragraph.
    for (const auto& c : cells) out += cell(paragraph(c.empty() ? "" : run(c)));
    return out + "</w:tr>";
}
inline std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::string out = "<w:tbl>";
    for (const auto& r : rows) out += row(r);
    return out + "</w:tbl>";
}

inline std::string math(const std::string& inner) { return "<m:oMath>" + inner + "</m:oMath>"; }
inline std::string mrun(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }

inline std::string archive(std::vector<zipfile::Entry> entries) {
    auto bytes = zipfile::Write(entries);
    // A failed write fails the test but does not stop it; the empty string returned then reads as
    // a broken archive.
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

inline std::string docx(const std::string& body, const std::string& numbering = "", const std::string& relationships = "",
                        std::vector<zipfile::Entry> extra = {}) {
    // The document part comes first, and extra entries follow in the order given.
    std::vector<zipfile::Entry> entries{{"word/document.xml", document_xml(body)}};
    if (!numbering.empty()) entries.push_back({"word/numbering.xml", numbering});
    if (!relationships.empty()) entries.push_back({"word/_rels/document.xml.rels", relationships});
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return archive(std::move(entries));
}

inline std::string relationships_xml(const std::vector<std::pair<std::string, std::string>>& images) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Each pair becomes an image relationship; {"rId7", "media/a.png"} maps id rId7 to that target
    // inside word/.
    for (const auto& [id, target] : images)
        out += "<Relationship Id=\"" + id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" +
               target + "\"/>";
    return out + "</Relationships>";
}

// The `id` is looked up in the relationships part, so it must match an Id passed to
// relationships_xml.
inline std::string picture(const std::string& id) {
    return "<w:r><w:drawing><a:graphic><a:graphicData><a:blip r:embed=\"" + id +
           "\"/></a:graphicData></a:graphic></w:drawing></w:r>";
}

}  // namespace taruvo::test::docx_xml
