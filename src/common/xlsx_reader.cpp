#include "common/xlsx_reader.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/text_encoding.hpp"
#include "common/zip_archive.hpp"

namespace taruvo::xlsx {

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelsPart = "xl/_rels/workbook.xml.rels";
constexpr std::string_view kDefaultSharedStringsPart = "xl/sharedStrings.xml";

// Writers differ in namespace prefixes (<x:c>, <c>), so elements and
// attributes are told apart by their local names only.
std::string_view local_name(const char* name) {
    std::string_view full(name);
    size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

bool is_element(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && local_name(node.name()) == name;
}

pugi::xml_node child_element(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node child : node.children())
        if (is_element(child, name)) return child;
    return {};
}

// The relationship id of a <sheet>: r:id under whatever prefix was bound.
std::string_view relationship_id(pugi::xml_node sheet) {
    for (pugi::xml_attribute attribute : sheet.attributes())
        if (local_name(attribute.name()) == "id") return attribute.value();
    return {};
}

// All text of an element, also when it is split into several text and
// CDATA pieces.
void append_text(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
}

// The text of a shared (<si>) or inline (<is>) string: its <t>, or its rich
// text runs <r><t> joined; phonetic hints (<rPh>) are not part of the text.
std::string rich_text(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node child : node.children()) {
        if (is_element(child, "t")) {
            append_text(child, text);
        } else if (is_element(child, "r")) {
            for (pugi::xml_node run_part : child.children())
                if (is_element(run_part, "t")) append_text(run_part, text);
        }
    }
    return text;
}

// A piece of the file quoted in an error message: cut short, and only
// printable ASCII, since it may be any bytes at all.
std::string shown(std::string_view text) {
    constexpr size_t kShown = 24;
    std::string out;
    for (char c : text.substr(0, kShown)) out.push_back(c >= ' ' && c <= '~' ? c : '?');
    if (text.size() > kShown) out += "...";
    return out;
}

// An XML part parsed in place; the text must outlive the document.
Status parse_part(pugi::xml_document& document, std::string& text, std::string_view name) {
    // A lone blank between tags is kept only where it is all of an element's
    // text, as in <t xml:space="preserve"> </t>.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result parsed = document.load_buffer_inplace(text.data(), text.size(), options);
    if (!parsed || !document.document_element())
        return fail(Error::invalid(fmt::format("XML pada bagian {} rusak", name)));
    return {};
}

struct Part {
    std::string text;
    pugi::xml_document document;
};

Status load_part(const zipfile::Archive& archive, std::string_view name, Part& part) {
    auto text = archive.Read(std::string(name), kMaxPartBytes);
    if (!text) return fail(text.error());
    part.text = std::move(*text);
    return parse_part(part.document, part.text, name);
}

// A relationship target as an archive path: relative to xl/ unless it
// begins with '/'; "." and ".." segments resolved.
std::string part_path(std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target) : "xl/" + std::string(target);
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string path;
    for (std::string_view segment : segments) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    return path;
}

struct Relationship {
    std::string type;
    std::string path;
};

Result<std::unordered_map<std::string, Relationship>> read_relationships(const zipfile::Archive& archive) {
    std::unordered_map<std::string, Relationship> relationships;
    if (!archive.Contains(std::string(kWorkbookRelsPart))) return relationships;
    Part rels;
    if (auto loaded = load_part(archive, kWorkbookRelsPart, rels); !loaded) return fail(loaded.error());
    for (pugi::xml_node node : rels.document.document_element().children()) {
        if (!is_element(node, "Relationship")) continue;
        if (std::string_view(node.attribute("TargetMode").value()) == "External") continue;
        relationships.emplace(node.attribute("Id").value(),
                              Relationship{node.attribute("Type").value(), part_path(node.attribute("Target").value())});
    }
    return relationships;
}

Result<std::vector<std::string>> read_shared_strings(const zipfile::Archive& archive, const std::string& path) {
    std::vector<std::string> strings;
    if (!archive.Contains(path)) return strings;  // a workbook of numbers only has none
    Part part;
    if (auto loaded = load_part(archive, path, part); !loaded) return fail(loaded.error());
    for (pugi::xml_node node : part.document.document_element().children()) {
        if (!is_element(node, "si")) continue;
        if (strings.size() == kMaxSharedStrings)
            return fail(Error::invalid("berkas memuat terlalu banyak teks (lebih dari 2.000.000)"));
        strings.push_back(rich_text(node));
    }
    return strings;
}

// ---- cells ------------------------------------------------------------------

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

Error beyond_sheet(std::string_view reference) {
    return Error::invalid(fmt::format("sel {} berada di luar batas lembar kerja (XFD1048576)", shown(reference)));
}

// The 0-based column of a reference such as "C2". Counting stops once past
// the limits, so a very long reference cannot overflow.
Result<size_t> column_of_reference(std::string_view reference) {
    size_t i = 0, column = 0, row = 0;
    for (; i < reference.size() && is_ascii_letter(reference[i]); ++i)
        if (column <= kMaxColumns) column = column * 26 + static_cast<size_t>((reference[i] | 0x20) - 'a' + 1);
    const size_t digits_from = i;
    for (; i < reference.size() && is_digit(reference[i]); ++i)
        if (row <= kMaxRows) row = row * 10 + static_cast<size_t>(reference[i] - '0');
    if (digits_from == 0 || i == digits_from || i != reference.size() || row == 0)
        return fail(Error::invalid(fmt::format("referensi sel \"{}\" tidak sah", shown(reference))));
    if (column > kMaxColumns || row > kMaxRows) return fail(beyond_sheet(reference));
    return column - 1;
}

Result<size_t> row_number(std::string_view text) {
    size_t i = 0, row = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        if (row <= kMaxRows) row = row * 10 + static_cast<size_t>(text[i] - '0');
    if (i == 0 || i != text.size() || row == 0)
        return fail(Error::invalid(fmt::format("nomor baris \"{}\" tidak sah", shown(text))));
    if (row > kMaxRows) return fail(Error::invalid(fmt::format("baris {} berada di luar batas lembar kerja (XFD1048576)", shown(text))));
    return row;
}

// A number as written, except an integer that a writer put in exponent form
// or with a trailing ".0": 1.001E3 reads as 1001, as a person typed it.
std::string number_text(std::string text) {
    const bool exponent = text.find_first_of("eE") != std::string::npos;
    if (!exponent && !text.ends_with(".0")) return text;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value != std::trunc(value) ||
        std::fabs(value) >= 1e15)
        return text;
    return fmt::format("{}", static_cast<long long>(value));
}

class SheetReader {
public:
    explicit SheetReader(const std::vector<std::string>& shared_strings) : shared_strings_(shared_strings) {}

    Result<Rows> read(pugi::xml_node sheet_data) {
        for (pugi::xml_node row : sheet_data.children()) {
            if (!is_element(row, "row")) continue;
            if (auto done = read_row(row); !done) return fail(done.error());
        }
        return std::move(rows_);
    }

private:
    Status read_row(pugi::xml_node row) {
        size_t number = last_row_ + 1;
        if (pugi::xml_attribute r = row.attribute("r")) {
            auto given = row_number(r.value());
            if (!given) return fail(given.error());
            if (*given <= last_row_)
                return fail(Error::invalid(fmt::format("baris {} muncul setelah baris {}", *given, last_row_)));
            number = *given;
        }
        if (number > kMaxRows) return fail(Error::invalid("lembar kerja melewati baris 1048576"));
        last_row_ = number;
        size_t next_column = 0;
        for (pugi::xml_node cell : row.children()) {
            if (!is_element(cell, "c")) continue;
            size_t column = next_column;
            if (pugi::xml_attribute r = cell.attribute("r")) {
                auto given = column_of_reference(r.value());
                if (!given) return fail(given.error());
                column = *given;
            } else if (column >= kMaxColumns) {
                return fail(Error::invalid(fmt::format("baris {} melewati kolom XFD", number)));
            }
            next_column = column + 1;
            auto value = cell_text(cell);
            if (!value) return fail(value.error());
            // XML allows no other encoding here, but a broken writer or a
            // character reference to a surrogate (&#xD800;) can still make
            // bytes that are not UTF-8; they must not reach the database.
            if (!text::is_valid_utf8(*value))
                return fail(Error::invalid(fmt::format("sel baris {} kolom {} memuat teks yang bukan UTF-8", number,
                                                       column + 1)));
            if (!value->empty())
                if (auto placed = place(number, column, std::move(*value)); !placed) return fail(placed.error());
        }
        return {};
    }

    // Rows and gaps are made only when a value lands after them, so a sheet
    // that declares a huge range but holds few cells stays small.
    Status place(size_t row_number, size_t column, std::string value) {
        if (rows_.size() < row_number) rows_.resize(row_number);
        std::vector<std::string>& row = rows_[row_number - 1];
        if (column >= row.size()) {
            held_cells_ += column + 1 - row.size();
            if (held_cells_ > kMaxCells)
                return fail(Error::invalid("berkas memuat terlalu banyak sel (lebih dari 2.000.000)"));
            row.resize(column + 1);
        }
        row[column] = std::move(value);
        return {};
    }

    Result<std::string> cell_text(pugi::xml_node cell) const {
        const std::string_view type = cell.attribute("t").value();
        if (type == "inlineStr") {
            pugi::xml_node inline_string = child_element(cell, "is");
            return inline_string ? rich_text(inline_string) : std::string();
        }
        pugi::xml_node value_node = child_element(cell, "v");
        if (!value_node) return std::string();
        std::string value;
        append_text(value_node, value);
        if (type == "s") return shared_string(value, cell);
        if (type.empty() || type == "n") return number_text(std::move(value));
        return value;  // str, e, b and anything newer: as written
    }

    Result<std::string> shared_string(std::string_view index_text, pugi::xml_node cell) const {
        size_t index = 0;
        const char* end = index_text.data() + index_text.size();
        auto [stop, error] = std::from_chars(index_text.data(), end, index);
        if (index_text.empty() || error != std::errc() || stop != end || index >= shared_strings_.size())
            return fail(Error::invalid(fmt::format("sel {} merujuk teks bersama \"{}\" yang tidak ada",
                                                   shown(cell.attribute("r").value()), shown(index_text))));
        return shared_strings_[index];
    }

    const std::vector<std::string>& shared_strings_;
    Rows rows_;
    size_t last_row_ = 0;  // 1-based; 0 before the first row
    size_t held_cells_ = 0;
};

}  // namespace

Result<Workbook> Workbook::Open(std::string_view bytes) {
    Workbook workbook;
    workbook.bytes_.assign(bytes);
    if (auto read = workbook.read_parts(); !read) return fail(read.error());
    return workbook;
}

Status Workbook::read_parts() {
    auto archive = zipfile::Archive::Open(bytes_);
    if (!archive) return fail(archive.error());
    if (!archive->Contains(std::string(kWorkbookPart)))
        return fail(Error::invalid("bagian xl/workbook.xml tidak ada"));

    auto relationships = read_relationships(*archive);
    if (!relationships) return fail(relationships.error());
    Part book;
    if (auto loaded = load_part(*archive, kWorkbookPart, book); !loaded) return fail(loaded.error());
    pugi::xml_node sheets = child_element(book.document.document_element(), "sheets");
    for (pugi::xml_node sheet : sheets.children()) {
        if (!is_element(sheet, "sheet")) continue;
        sheet_names_.emplace_back(sheet.attribute("name").value());
        auto found = relationships->find(std::string(relationship_id(sheet)));
        sheet_paths_.push_back(found == relationships->end() ? std::string() : found->second.path);
    }

    std::string shared_strings_path(kDefaultSharedStringsPart);
    for (const auto& [id, relationship] : *relationships)
        if (relationship.type.ends_with("/sharedStrings")) shared_strings_path = relationship.path;
    auto shared_strings = read_shared_strings(*archive, shared_strings_path);
    if (!shared_strings) return fail(shared_strings.error());
    shared_strings_ = std::move(*shared_strings);
    return {};
}

Result<Rows> Workbook::ReadRows(size_t sheet_index) const {
    if (sheet_index >= sheet_names_.size()) return fail(Error::invalid("lembar kerja tidak ada"));
    const std::string& path = sheet_paths_[sheet_index];
    auto archive = zipfile::Archive::Open(bytes_);
    if (!archive) return fail(archive.error());
    if (path.empty() || !archive->Contains(path))
        return fail(Error::invalid(fmt::format("bagian lembar kerja '{}' tidak ada", sheet_names_[sheet_index])));
    Part sheet;
    if (auto loaded = load_part(*archive, path, sheet); !loaded) return fail(loaded.error());
    pugi::xml_node sheet_data = child_element(sheet.document.document_element(), "sheetData");
    if (!sheet_data) return Rows{};
    return SheetReader(shared_strings_).read(sheet_data);
}

}  // namespace taruvo::xlsx
