#pragma once
// Word documents (.docx) read into plain material for the question parsers:
// paragraphs of HTML-capable text in document order, and tables as rows of
// cell texts. Pictures are saved into the uploads folder on the way and
// shown by <img> tags; list numbers become text prefixes; equations and
// ordinary tables become small pieces of HTML.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "docxparser/numbering.hpp"

namespace taruvo::docxparser {

using TableRowCells = std::vector<std::string>;
using Table = std::vector<TableRowCells>;

struct DocxContent {
    std::vector<std::string> Paragraphs;  // never empty texts
    std::vector<Table> Tables;            // a cell's paragraphs are joined by "\n"
    // The pictures written into the uploads folder for this document, so
    // that a caller that does not keep the document can remove them.
    std::vector<std::filesystem::path> SavedPictures;
};

struct Relationship {
    std::string ID;
    std::string Type;
    std::string Target;
};

struct Relationships {
    std::vector<Relationship> List;
};

// Relationship id -> "/uploads/<file name>" of a saved picture.
using ImageMap = std::unordered_map<std::string, std::string>;

// Bounds on what one document can make the server hold or write. Word
// writes nothing near them; a document past them is hostile or broken.
inline constexpr size_t kMaxDocumentBytes = 32 * 1024 * 1024;    // word/document.xml, uncompressed
inline constexpr size_t kMaxDocumentTags = 2'000'000;            // '<' in word/document.xml
inline constexpr size_t kMaxDocumentAttributes = 4'000'000;      // '=' in word/document.xml
inline constexpr size_t kMaxSidePartBytes = 8 * 1024 * 1024;     // relationships, numbering
inline constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;     // one picture
inline constexpr size_t kMaxPicturesBytes = 256 * 1024 * 1024;   // all pictures of a document
inline constexpr size_t kMaxPictures = 2000;                      // picture reads
inline constexpr size_t kMaxXmlDepth = 256;                      // element nesting
inline constexpr size_t kMaxContentBytes = 64 * 1024 * 1024;     // text produced from a document

// The file name prefix of pictures taken from documents.
inline constexpr std::string_view kPicturePrefix = "docx";

// Reads the document held in `data`. Pictures are written into
// `uploads_dir` under generated names; when the document is then refused,
// the pictures this call wrote are removed again. Refusals are Invalid
// errors: "failed to open docx zip archive: ...", "invalid docx file:
// word/document.xml not found", "failed to read word/document.xml: ...",
// "xml parsing error: ...", "invalid docx file: ..." (past a bound above).
Result<DocxContent> ExtractFromReader(std::string_view data,
                                      const std::filesystem::path& uploads_dir = "uploads");

// The walk over word/document.xml with the pictures already saved.
Result<DocxContent> parseDocumentXML(std::string_view xml, const ImageMap& images,
                                     const std::optional<NumberingDef>& numbering);

// The rows as an HTML table (first row as header cells); cells are not
// escaped again. No rows give an empty text.
std::string renderHTMLTable(const Table& rows);

// Whether the table is the tag table of the question template: a first
// cell reading TS, KD, KJ or ABS.
bool isQuorvexTemplateTable(const Table& rows);

}  // namespace taruvo::docxparser
