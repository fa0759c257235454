// Word documents as the question import reads them, and the questions
// read from them in both layouts. An input that begins
// with "PK" is taken as the upload itself; any other input is the text of
// word/document.xml, zipped here with a small numbering part, a relationship
// part and one picture, so the walk is explored past the ZIP checksums.
// A refusal must be an Invalid error with a message and must leave no
// picture behind; a document read must hold no empty paragraph, stay within
// the content bound, and only ever write generated names into its uploads
// folder.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/zip_archive.hpp"
#include <nlohmann/json.hpp>

#include "docxparser/docx_extractor.hpp"
#include "docxparser/question_parser.hpp"
#include "docxparser/quorvex_parser.hpp"
#include "fuzz_targets.hpp"

namespace taruvo::fuzz {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\">"
    "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl>"
    "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.%3\"/></w:lvl>"
    "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
constexpr std::string_view kRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"media/image1.png\"/></Relationships>";

std::string document_archive(std::string_view document) {
    std::vector<zipfile::Entry> entries{{"word/document.xml", std::string(document)},
                                        {"word/numbering.xml", std::string(kNumbering)},
                                        {"word/_rels/document.xml.rels", std::string(kRelationships)},
                                        {"word/media/image1.png", "\x89PNG picture"}};
    // Stored, not deflated: the seeds that are real documents explore inflating.
    auto bytes = zipfile::Write(entries, zipfile::Compression::Store);
    FUZZ_CHECK(bytes.has_value());
    return *bytes;
}

// A folder of this process's own, emptied after every input.
const fs::path& uploads_dir() {
    static const fs::path dir = fs::temp_directory_path() / ("taruvo-docx-fuzz-" + std::to_string(::getpid()));
    return dir;
}

std::vector<std::string> written_files() {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::exists(uploads_dir(), ec)) return names;
    for (const auto& entry : fs::directory_iterator(uploads_dir(), ec)) names.push_back(entry.path().filename());
    return names;
}

void check_content(const docxparser::DocxContent& content) {
    size_t total = 0;
    for (const std::string& paragraph : content.Paragraphs) {
        FUZZ_CHECK(!paragraph.empty());
        total += paragraph.size();
    }
    for (const auto& table : content.Tables) {
        FUZZ_CHECK(!table.empty());
        for (const auto& row : table) {
            FUZZ_CHECK(!row.empty());
            for (const auto& cell : row) total += cell.size();
        }
    }
    // Cells are held twice at most (as rows and inside their HTML).
    FUZZ_CHECK(total <= 2 * docxparser::kMaxContentBytes + 1024 * 1024);
    for (const std::string& name : written_files()) FUZZ_CHECK(name.starts_with("docx_"));
}

// Whatever a document holds, the questions read from it have text and
// options stored as a JSON array.
void check_questions(const std::vector<docxparser::ParsedQuestion>& questions) {
    for (const auto& question : questions) {
        FUZZ_CHECK(!question.QuestionText.empty());
        FUZZ_CHECK(question.ScoreWeight > 0);
        auto options = nlohmann::json::parse(question.OptionsJSON, nullptr, false);
        FUZZ_CHECK(options.is_array() && options.size() == question.Options.size());
    }
}

void check_parsers(const docxparser::DocxContent& content) {
    const auto& parser = docxparser::NewDefaultQuestionParser();
    check_questions(parser.ParseParagraphs(content.Paragraphs));
    check_questions(parser.ParseTableRows(content.Tables));
    auto templated = docxparser::ParseQuorvexCBT(content);
    if (templated) check_questions(*templated);
    else FUZZ_CHECK(!templated.error().message.empty());
}

}  // namespace

void Docx(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string bytes = input.starts_with("PK") ? std::string(input) : document_archive(input);

    auto content = docxparser::ExtractFromReader(bytes, uploads_dir());
    if (content) {
        check_content(*content);
        check_parsers(*content);
    } else {
        FUZZ_CHECK(content.error().kind == ErrorKind::Invalid && !content.error().message.empty());
        FUZZ_CHECK(written_files().empty());
    }
    std::error_code ec;
    fs::remove_all(uploads_dir(), ec);
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Docx)
