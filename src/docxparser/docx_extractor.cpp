#include "docxparser/docx_extractor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/random.hpp"
#include "common/strings.hpp"
#include "common/uploads.hpp"
#include "common/zip_archive.hpp"
#include "docxparser/omml.hpp"
#include "common/space.hpp"
#include "common/text_encoding.hpp"
#include "docxparser/xml_walk.hpp"

namespace taruvo::docxparser {

namespace {

constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kRelationshipsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kNumberingPart = "word/numbering.xml";

constexpr std::string_view kPictureTag =
    "<img src=\"{}\" alt=\"Gambar Soal\" class=\"max-h-72 max-w-full rounded-xl my-2 object-contain\" />";
constexpr std::string_view kTableOpen =
    "<div class=\"overflow-x-auto my-3\"><table class=\"table-auto border-collapse border border-slate-400 "
    "text-xs sm:text-sm my-2 w-full max-w-full\"><tbody>";
constexpr std::string_view kTableClose = "</tbody></table></div>";
constexpr std::string_view kHeaderCell =
    "<th class=\"border border-slate-400 bg-slate-100 dark:bg-slate-800 p-2 text-center font-bold\">";
constexpr std::string_view kBodyCell = "<td class=\"border border-slate-300 p-2 leading-relaxed\">";

// Pictures are served from the uploads folder to every browser: only the
// picture formats Word embeds are written there, so a document cannot place
// a page or a script under a name the server will serve.
constexpr std::string_view kPictureExtensions[] = {".png", ".jpg", ".jpeg", ".jpe", ".gif", ".bmp", ".tif",
                                                   ".tiff", ".emf", ".wmf", ".webp", ".svg", ".ico"};
constexpr int kNameAttempts = 50;

Error refused(std::string message) { return Error::invalid(std::move(message)); }

// ---- text helpers -------------------------------------------------------------

std::string trim_space(std::string_view text) { return std::string(text::trimSpace(text)); }

// What a strict XML reader refuses before reading: bytes that are not
// UTF-8, and control characters XML does not allow.
bool valid_xml_text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
        uint32_t code = c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char follow = static_cast<unsigned char>(text[i + k]);
            if ((follow & 0xC0) != 0x80) return false;
            code = (code << 6) | (follow & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

// ---- the archive's members ------------------------------------------------------

struct Members {
    std::unordered_map<std::string, size_t> by_name;  // slash-normalised name -> index; the later wins

    std::optional<size_t> find(const std::string& name) const {
        auto found = by_name.find(name);
        return found == by_name.end() ? std::nullopt : std::optional<size_t>(found->second);
    }
};

Members list_members(const zipfile::Archive& archive) {
    Members members;
    std::vector<std::string> names = archive.Names();
    for (size_t index = 0; index < names.size(); ++index) {
        std::replace(names[index].begin(), names[index].end(), '\\', '/');
        members.by_name[std::move(names[index])] = index;
    }
    return members;
}

// path.Clean of a slash-separated path: "." and ".." resolved lexically.
std::string clean_path(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> segments;
    size_t leading_up = 0;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            else if (!rooted) ++leading_up;
            continue;
        }
        segments.push_back(segment);
    }
    std::string cleaned = rooted ? "/" : "";
    for (size_t i = 0; i < leading_up; ++i) cleaned += cleaned.empty() || cleaned == "/" ? ".." : "/..";
    for (std::string_view segment : segments) {
        if (!cleaned.empty() && cleaned != "/") cleaned += '/';
        cleaned += segment;
    }
    return cleaned.empty() ? "." : cleaned;
}

// The archive member a picture relationship points at. It only ever names a
// member to look up inside the archive, never a path on disk.
std::string picture_member(std::string_view target) {
    std::string name(target);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with('/')) name.erase(0, 1);
    if (!name.starts_with("word/")) name = clean_path("word/" + name);
    return name;
}

std::string picture_extension(std::string_view member) {
    size_t slash = member.rfind('/');
    std::string_view base = slash == std::string_view::npos ? member : member.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? ".jpeg" : text::to_lower(base.substr(dot));
}

bool known_picture_extension(std::string_view extension) {
    return std::ranges::find(kPictureExtensions, extension) != std::end(kPictureExtensions);
}

Relationships decode_relationships(std::string& text, bool& ok) {
    Relationships relationships;
    pugi::xml_document document;
    ok = document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) &&
         document.document_element();
    if (!ok) return relationships;
    for (pugi::xml_node node : document.document_element().children()) {
        if (node.type() != pugi::node_element || xml::local_name(node.name()) != "Relationship") continue;
        relationships.List.push_back({std::string(xml::attribute(node, "Id")), std::string(xml::attribute(node, "Type")),
                                      std::string(xml::attribute(node, "Target"))});
    }
    return relationships;
}

// "docx_<unix nanoseconds>_<4 random digits><extension>", never replacing a
// file that exists.
std::optional<std::string> write_picture(const std::filesystem::path& directory, std::string_view extension,
                                         std::string_view bytes) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::string name = fmt::format("{}_{}_{:04}{}", kPicturePrefix,
                                       std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                                       random::uniform(10000), extension);
        auto written = uploads::WriteNewFile(directory / name, bytes, 0644);
        if (written) return name;
        if (!written.error().exists) return std::nullopt;
    }
    return std::nullopt;
}

struct SavedPictures {
    ImageMap images;
    std::vector<std::filesystem::path> files;  // what this call wrote

    void remove_files() const {
        std::error_code ignored;
        for (const auto& file : files) std::filesystem::remove(file, ignored);
    }
};

// Every picture relationship's member saved into the uploads folder. A
// picture that cannot be read or written is left out; the document is still
// read.
SavedPictures save_pictures(const zipfile::Archive& archive, const Members& members, size_t relationships_index,
                            const std::filesystem::path& uploads_dir) {
    SavedPictures saved;
    auto text = archive.ReadAt(relationships_index, kMaxSidePartBytes);
    if (!text) return saved;
    bool decoded = false;
    Relationships relationships = decode_relationships(*text, decoded);
    if (!decoded) return saved;

    std::error_code ec;
    if (std::filesystem::create_directories(uploads_dir, ec))
        std::filesystem::permissions(uploads_dir,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec,
                                     ec);

    // Every read counts against the bounds, also one that fails: a document
    // naming one oversized member a thousand times is stopped all the same.
    size_t bytes_budget = kMaxPicturesBytes;
    size_t reads = 0;
    for (const Relationship& relationship : relationships.List) {
        if (relationship.Type.find("relationships/image") == std::string::npos) continue;
        const std::string member = picture_member(relationship.Target);
        const auto index = members.find(member);
        if (!index) continue;
        const std::string extension = picture_extension(member);
        if (!known_picture_extension(extension)) continue;
        if (reads++ >= kMaxPictures || bytes_budget == 0) break;
        const size_t limit = std::min(kMaxPictureBytes, bytes_budget);
        auto bytes = archive.ReadAt(*index, limit);
        bytes_budget -= bytes ? bytes->size() : limit;
        if (!bytes || bytes->empty()) continue;
        auto name = write_picture(uploads_dir, extension, *bytes);
        if (!name) continue;
        saved.files.push_back(uploads_dir / *name);
        saved.images[relationship.ID] = "/uploads/" + *name;
    }
    return saved;
}

// ---- the document walk ----------------------------------------------------------

// The row and cell being read at one level of table nesting; level 0 is
// outside every table.
struct TableLevel {
    Table rows;
    TableRowCells row;
    std::string cell;
    bool in_cell = false;
};

class DocumentWalk {
public:
    DocumentWalk(const ImageMap& images, const std::optional<NumberingDef>& numbering)
        : images_(images), tracker_(numbering) {
        levels_.emplace_back();
    }

    xml::Next start(pugi::xml_node node);
    void end(pugi::xml_node node);
    void text(pugi::xml_node node);

    bool over_budget() const { return produced_ > kMaxContentBytes; }
    DocxContent take() { return std::move(content_); }

private:
    TableLevel& level() { return levels_.back(); }
    bool in_cell() { return level().in_cell; }
    bool in_table() const { return levels_.size() > 1; }
    // Appends, counting what the document has made us hold.
    void append(std::string& to, std::string_view piece) {
        produced_ += piece.size();
        if (!over_budget()) to += piece;
    }
    void add_to_cell(std::string_view piece) {
        if (!level().cell.empty()) append(level().cell, "\n");
        append(level().cell, piece);
    }
    void write_prefix() {
        append(paragraph_, tracker_.NextPrefix(num_id_, ilvl_));
        prefix_written_ = true;
    }
    void add_picture(std::string_view url);
    void add_formula(pugi::xml_node node);
    void end_paragraph();
    void end_table();

    const ImageMap& images_;
    NumberingTracker tracker_;
    DocxContent content_;
    size_t produced_ = 0;

    std::string paragraph_;
    bool in_paragraph_ = false, prefix_written_ = false;
    std::string num_id_, ilvl_ = "0";
    bool in_paragraph_properties_ = false, in_numbering_properties_ = false;

    bool in_run_ = false, in_text_ = false;
    bool bold_ = false, italic_ = false, underline_ = false, superscript_ = false, subscript_ = false;

    std::vector<TableLevel> levels_;
};

// <w:b/>, <w:b w:val="true"/> and <w:b w:val="1"/> switch a format on;
// "false" and "0" leave it as it is.
bool switched_on(pugi::xml_node node) {
    std::string_view value = xml::attribute(node, "val");
    return value != "false" && value != "0";
}

xml::Next DocumentWalk::start(pugi::xml_node node) {
    if (over_budget()) return xml::Next::Skip;
    std::string_view name = xml::local_name(node.name());
    if (name == "p") {
        paragraph_.clear();
        in_paragraph_ = true;
        prefix_written_ = false;
        num_id_.clear();
        ilvl_ = "0";
        in_paragraph_properties_ = in_numbering_properties_ = false;
    } else if (name == "pPr") {
        in_paragraph_properties_ = true;
    } else if (name == "numPr") {
        if (in_paragraph_properties_) in_numbering_properties_ = true;
    } else if (name == "numId") {
        if (in_numbering_properties_) num_id_ = xml::attribute(node, "val");
    } else if (name == "ilvl") {
        if (in_numbering_properties_) ilvl_ = xml::attribute(node, "val");
    } else if (name == "r") {
        if (in_paragraph_ && !prefix_written_ && !num_id_.empty()) write_prefix();
        in_run_ = true;
        bold_ = italic_ = underline_ = superscript_ = subscript_ = false;
    } else if (name == "b") {
        if (in_run_ && switched_on(node)) bold_ = true;
    } else if (name == "i") {
        if (in_run_ && switched_on(node)) italic_ = true;
    } else if (name == "u") {
        if (in_run_ && xml::attribute(node, "val") != "none") underline_ = true;
    } else if (name == "vertAlign") {
        if (in_run_) {
            std::string_view value = xml::attribute(node, "val");
            if (value == "superscript") superscript_ = true;
            if (value == "subscript") subscript_ = true;
        }
    } else if (name == "t") {
        in_text_ = true;
    } else if (name == "br" || name == "cr") {
        if (in_paragraph_) append(paragraph_, "\n");
    } else if (name == "tab") {
        if (in_paragraph_) append(paragraph_, "\t");
    } else if (name == "blip" || name == "imagedata") {
        for (pugi::xml_attribute attribute : node.attributes()) {
            std::string_view attribute_name = xml::local_name(attribute.name());
            if (attribute_name != "embed" && attribute_name != "link" && attribute_name != "id" &&
                attribute_name != "relid")
                continue;
            auto found = images_.find(attribute.value());
            if (found != images_.end()) add_picture(found->second);
        }
    } else if (name == "oMath" || name == "oMathPara") {
        add_formula(node);
        return xml::Next::Skip;
    } else if (name == "tbl") {
        levels_.emplace_back();
    } else if (name == "tr") {
        level().row.clear();
    } else if (name == "tc") {
        level().cell.clear();
        level().in_cell = true;
    }
    return xml::Next::Enter;
}

void DocumentWalk::end(pugi::xml_node node) {
    std::string_view name = xml::local_name(node.name());
    if (name == "p") {
        end_paragraph();
    } else if (name == "r") {
        in_run_ = false;
    } else if (name == "t") {
        in_text_ = false;
    } else if (name == "pPr") {
        in_paragraph_properties_ = in_numbering_properties_ = false;
    } else if (name == "numPr") {
        in_numbering_properties_ = false;
    } else if (name == "tc") {
        level().row.push_back(trim_space(level().cell));
        level().in_cell = false;
    } else if (name == "tr") {
        if (in_table() && !level().row.empty()) level().rows.push_back(std::move(level().row));
        level().row.clear();
    } else if (name == "tbl") {
        end_table();
    }
}

void DocumentWalk::text(pugi::xml_node node) {
    if (!in_text_ || !in_paragraph_ || over_budget()) return;
    std::string piece = escapeHTML(node.value());
    if (superscript_) piece = "<sup>" + piece + "</sup>";
    else if (subscript_) piece = "<sub>" + piece + "</sub>";
    if (bold_) piece = "<strong>" + piece + "</strong>";
    if (italic_) piece = "<em>" + piece + "</em>";
    if (underline_) piece = "<u>" + piece + "</u>";
    append(paragraph_, piece);
}

void DocumentWalk::add_picture(std::string_view url) {
    const std::string tag = fmt::format(fmt::runtime(kPictureTag), url);
    std::string* buffer = in_paragraph_ ? &paragraph_ : in_cell() ? &level().cell : nullptr;
    if (!buffer) return;
    if (!buffer->empty()) append(*buffer, "\n");
    append(*buffer, tag);
    append(*buffer, "\n");
}

void DocumentWalk::add_formula(pugi::xml_node node) {
    auto html = ParseOMMLToHTML(node);
    if (!html || html->empty()) return;  // a formula that cannot be read is left out
    if (in_paragraph_) append(paragraph_, *html);
    else if (in_cell()) append(level().cell, *html);
}

void DocumentWalk::end_paragraph() {
    if (!prefix_written_ && !num_id_.empty()) write_prefix();
    std::string text = trim_space(paragraph_);
    if (!text.empty()) {
        if (in_cell()) add_to_cell(text);
        else content_.Paragraphs.push_back(std::move(text));
    }
    in_paragraph_ = false;
}

void DocumentWalk::end_table() {
    Table table = std::move(level().rows);
    levels_.pop_back();
    if (table.empty()) return;
    if (!isQuorvexTemplateTable(table)) {
        std::string html = renderHTMLTable(table);
        produced_ += html.size();
        // Only a table outside every table is a paragraph of its own; one
        // inside a cell is part of that cell's text.
        if (in_cell()) add_to_cell(html);
        else if (!over_budget()) content_.Paragraphs.push_back(std::move(html));
    }
    content_.Tables.push_back(std::move(table));
}

Status check_document_text(std::string_view xml_text) {
    if (!valid_xml_text(xml_text)) return fail(refused("xml parsing error: invalid UTF-8 or character"));
    // The tree of a document costs far more than its text: count tags and
    // attributes before building it.
    if (static_cast<size_t>(std::ranges::count(xml_text, '<')) > kMaxDocumentTags ||
        static_cast<size_t>(std::ranges::count(xml_text, '=')) > kMaxDocumentAttributes)
        return fail(refused("invalid docx file: word/document.xml has too many elements"));
    return {};
}

// The raw text was checked before parsing, but a character reference to a
// surrogate (&#xD800;) still decodes to bytes that are not UTF-8: what the
// walk made is checked again before it can reach the database.
bool all_utf8(const DocxContent& content) {
    for (const std::string& paragraph : content.Paragraphs)
        if (!text::is_valid_utf8(paragraph)) return false;
    for (const Table& table : content.Tables)
        for (const auto& row : table)
            for (const std::string& cell : row)
                if (!text::is_valid_utf8(cell)) return false;
    return true;
}

}  // namespace

std::string renderHTMLTable(const Table& rows) {
    if (rows.empty()) return {};
    std::string html(kTableOpen);
    for (size_t r = 0; r < rows.size(); ++r) {
        html += "<tr>";
        for (const std::string& cell : rows[r]) {
            std::string content = trim_space(cell);
            html += r == 0 ? kHeaderCell : kBodyCell;
            html += content.empty() ? "&nbsp;" : content;
            html += r == 0 ? "</th>" : "</td>";
        }
        html += "</tr>";
    }
    html += kTableClose;
    return html;
}

bool isQuorvexTemplateTable(const Table& rows) {
    for (const TableRowCells& row : rows) {
        if (row.empty()) continue;
        const std::string tag = text::unicode_upper(trim_space(row.front()));
        if (tag == "TS" || tag == "KD" || tag == "KJ" || tag == "ABS") return true;
    }
    return false;
}

Result<DocxContent> parseDocumentXML(std::string_view xml_text, const ImageMap& images,
                                     const std::optional<NumberingDef>& numbering) {
    if (auto checked = check_document_text(xml_text); !checked) return fail(checked.error());
    std::string text(xml_text);
    pugi::xml_document document;
    // Blank text is kept: <w:t xml:space="preserve"> </w:t> is a space.
    pugi::xml_parse_result parsed = document.load_buffer_inplace(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    // An empty part, or one without elements, is a document without text.
    if (!parsed && parsed.status != pugi::status_no_document_element)
        return fail(refused(fmt::format("xml parsing error: {} at offset {}", parsed.description(), parsed.offset)));

    DocumentWalk walk(images, numbering);
    if (!xml::walk(document, walk, kMaxXmlDepth))
        return fail(refused(fmt::format("xml parsing error: elements nested deeper than {} levels", kMaxXmlDepth)));
    if (walk.over_budget())
        return fail(refused(fmt::format("invalid docx file: content larger than {} MiB", kMaxContentBytes >> 20)));
    DocxContent content = walk.take();
    if (!all_utf8(content)) return fail(refused("xml parsing error: invalid UTF-8 or character"));
    return content;
}

Result<DocxContent> ExtractFromReader(std::string_view data, const std::filesystem::path& uploads_dir) {
    auto archive = zipfile::Archive::Open(data);
    if (!archive) return fail(Error::wrap("failed to open docx zip archive", archive.error()));
    const Members members = list_members(*archive);
    const auto document_index = members.find(std::string(kDocumentPart));
    if (!document_index) return fail(refused("invalid docx file: word/document.xml not found"));

    SavedPictures pictures;
    if (auto relationships = members.find(std::string(kRelationshipsPart)))
        pictures = save_pictures(*archive, members, *relationships, uploads_dir);

    std::optional<NumberingDef> numbering;
    if (auto numbering_index = members.find(std::string(kNumberingPart))) {
        auto text = archive->ReadAt(*numbering_index, kMaxSidePartBytes);
        if (text && !text->empty()) numbering = parseNumberingXML(*text);
    }

    auto document = archive->ReadAt(*document_index, kMaxDocumentBytes);
    if (!document) {
        pictures.remove_files();
        return fail(Error::wrap("failed to read word/document.xml", document.error()));
    }
    auto content = parseDocumentXML(*document, pictures.images, numbering);
    // A refused document leaves no pictures behind that nothing refers to.
    if (!content) pictures.remove_files();
    if (!content) return content;
    content->SavedPictures = std::move(pictures.files);
    return content;
}

}  // namespace taruvo::docxparser
