// Word documents read into paragraphs and tables. Every fixture is a small
// archive assembled here from XML texts, except one written by python-docx,
// an independent writer, so that our reading is not only checked against
// our own idea of the format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/zip_archive.hpp"
#include "docxparser/docx_extractor.hpp"
#include "docxparser/numbering.hpp"
#include "support/docx_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace taruvo;
using namespace taruvo::docxparser;
using namespace taruvo::test::docx_xml;

// A numbering part: abstract 10 has decimal "%1." at level 0 and lowerLetter
// "%2." at level 1; abstract 20 is a bullet list; numbering ids 1 and 2 use
// them; abstract 30 is used directly under its own id.
std::string numbering_xml(const std::string& more_levels = "") {
    return std::string("<w:numbering ") + kNamespaces +
           "><w:abstractNum w:abstractNumId=\"10\">"
           "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
           "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2.\"/></w:lvl>"
           "</w:abstractNum>"
           "<w:abstractNum w:abstractNumId=\"20\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
           "<w:lvlText w:val=\"\xEF\x82\xB7\"/></w:lvl></w:abstractNum>" +
           more_levels +
           "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
           "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"20\"/></w:num>"
           "</w:numbering>";
}

std::string tag_of(const std::string& url) {
    return "<img src=\"" + url + "\" alt=\"Gambar Soal\" class=\"max-h-72 max-w-full rounded-xl my-2 object-contain\" />";
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir));
    std::sort(names.begin(), names.end());
    return names;
}

class DocxReader : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("taruvo-docx-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        uploads_ = root_ / "uploads";
    }
    void TearDown() override { fs::remove_all(root_); }

    DocxContent read(const std::string& bytes) {
        auto content = ExtractFromReader(bytes, uploads_);
        EXPECT_TRUE(content.has_value()) << (content ? "" : content.error().message);
        return content ? *content : DocxContent{};
    }
    std::vector<std::string> paragraphs(const std::string& body, const std::string& numbering = "") {
        return read(docx(body, numbering)).Paragraphs;
    }

    fs::path root_;
    fs::path uploads_;
};

using Strings = std::vector<std::string>;

// ---- runs and text --------------------------------------------------------------

TEST_F(DocxReader, FormattingNestsStrongInsideEmInsideUnderline) {
    struct Case {
        std::string runs;
        std::string expected;
    } cases[] = {
        {run("Kata", "<w:b/><w:i/>") + run(" lainnya"), "<em><strong>Kata</strong></em> lainnya"},
        {run("x") + run("2", "<w:u w:val=\"single\"/><w:vertAlign w:val=\"superscript\"/>"), "x<u><sup>2</sup></u>"},
        {run("H") + run("2", "<w:vertAlign w:val=\"subscript\"/>") + run("O"), "H<sub>2</sub>O"},
        {run("semua", "<w:b/><w:i/><w:u/><w:vertAlign w:val=\"subscript\"/>"),
         "<u><em><strong><sub>semua</sub></strong></em></u>"},
        // Switched off explicitly: plain.
        {run("biasa", "<w:b w:val=\"false\"/><w:i w:val=\"0\"/><w:u w:val=\"none\"/>"), "biasa"},
        {run("tebal", "<w:b w:val=\"1\"/>"), "<strong>tebal</strong>"},
        // "0" switches nothing off that the same run switched on.
        {run("tetap", "<w:b/><w:b w:val=\"0\"/><w:u/><w:u w:val=\"none\"/>"), "<u><strong>tetap</strong></u>"},
        // One bold word over two runs gives two strong elements.
        {run("te", "<w:b/>") + run("bal", "<w:b/>"), "<strong>te</strong><strong>bal</strong>"},
        // Formatting is per run: the next run starts plain.
        {run("a", "<w:i/>") + run("b"), "<em>a</em>b"},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraphs(paragraph(c.runs)), Strings{c.expected}) << c.runs;
}

TEST_F(DocxReader, TextIsEscapedForHTML) {
    EXPECT_EQ(paragraphs(paragraph(run("a &lt; b &amp; c"))), Strings{"a &lt; b &amp; c"});
    EXPECT_EQ(paragraphs(paragraph(run("&quot;kutip&quot; &apos;x&apos; &gt;"))),
              Strings{"&#34;kutip&#34; &#39;x&#39; &gt;"});
    EXPECT_EQ(paragraphs(paragraph(run("<![CDATA[<b>]]>"))), Strings{"&lt;b&gt;"});
}

TEST_F(DocxReader, BreaksTabsAndEmptyParagraphs) {
    EXPECT_EQ(paragraphs(paragraph(run("satu") + "<w:r><w:br/></w:r>" + run("dua") + "<w:r><w:tab/></w:r>" +
                                   run("tiga") + "<w:r><w:cr/></w:r>")),
              Strings{"satu\ndua\ttiga"});
    // Empty, blank and non-breaking-space-only paragraphs give nothing;
    // text around is trimmed, also of non-breaking spaces.
    EXPECT_EQ(paragraphs(paragraph("") + paragraph(run("   ")) + paragraph(run("\xC2\xA0")) +
                         paragraph(run("\xC2\xA0 isi \xE2\x80\x83"))),
              Strings{"isi"});
    // Only text elements count: deleted text and field codes are not read.
    EXPECT_EQ(paragraphs(paragraph(run("ada") + "<w:r><w:delText>hapus</w:delText><w:instrText>PAGE</w:instrText></w:r>")),
              Strings{"ada"});
    // Prefixes on elements do not matter; local names do.
    EXPECT_EQ(read(archive({{"word/document.xml", "<document><body><p><r><t>tanpa awalan</t></r></p></body></document>"}}))
                  .Paragraphs,
              Strings{"tanpa awalan"});
}

// ---- numbering ------------------------------------------------------------------

TEST_F(DocxReader, NumberingWithLevelsAndRestarts) {
    const std::string body = numbered("1", "0", "Soal satu") + numbered("1", "0", "Soal dua") +
                             numbered("1", "1", "pilihan") + numbered("1", "1", "pilihan") +
                             numbered("1", "0", "Soal tiga") + numbered("1", "1", "lagi") +
                             numbered("2", "0", "butir") + numbered("1", "0", "");
    EXPECT_EQ(paragraphs(body, numbering_xml()),
              (Strings{"1. Soal satu", "2. Soal dua", "a. pilihan", "b. pilihan", "3. Soal tiga", "a. lagi",
                       "\xE2\x80\xA2 butir", "4."}));
    // Without a numbering part there are no prefixes at all.
    EXPECT_EQ(paragraphs(numbered("1", "0", "Soal satu")), Strings{"Soal satu"});
    // Numbering from a paragraph style is not seen, nor numbering outside pPr.
    EXPECT_EQ(paragraphs("<w:p><w:pPr><w:pStyle w:val=\"ListNumber\"/></w:pPr>" + run("gaya") + "</w:p>" +
                             "<w:p><w:numPr><w:numId w:val=\"1\"/></w:numPr>" + run("lepas") + "</w:p>",
                         numbering_xml()),
              (Strings{"gaya", "lepas"}));
}

TEST_F(DocxReader, NumberFormatsAndLevelTexts) {
    const std::string formats =
        "<w:abstractNum w:abstractNumId=\"30\">"
        "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1)\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"\"/></w:lvl>"
        "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"(%3)\"/></w:lvl>"
        "<w:lvl w:ilvl=\"3\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.%2.\"/></w:lvl>"
        "</w:abstractNum>";
    std::string body;
    for (int i = 0; i < 4; ++i) body += numbered("30", "0", "r");
    body += numbered("30", "1", "kecil") + numbered("30", "1", "kecil");
    for (int i = 0; i < 27; ++i) body += numbered("30", "2", "h");
    for (int i = 0; i < 3; ++i) body += numbered("30", "3", "d");
    body += numbered("30", "7", "tanpa definisi");
    Strings expected{"I) r", "II) r", "III) r", "IV) r", "i. kecil", "ii. kecil"};
    for (int i = 0; i < 26; ++i) expected.push_back("(" + std::string(1, static_cast<char>('A' + i)) + ") h");
    expected.push_back("(A) h");  // 27 wraps round to A
    expected.insert(expected.end(), {"1.1. d", "2.2. d", "3.3. d", "1. tanpa definisi"});
    EXPECT_EQ(paragraphs(body, numbering_xml(formats)), expected);
}

TEST_F(DocxReader, BrokenNumberingPartKeepsWhatWasReadBeforeTheBreak) {
    const std::string cut = std::string("<w:numbering ") + kNamespaces +
                            "><w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperLetter\"/>"
                            "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerRoman\"/>";
    NumberingDef numbering = parseNumberingXML(cut);
    ASSERT_TRUE(numbering.AbstractLevels.contains("10"));
    EXPECT_EQ(numbering.AbstractLevels["10"]["0"].NumFmt, "upperLetter");
    EXPECT_FALSE(numbering.AbstractLevels["10"].contains("1"));  // its end tag never came
    EXPECT_EQ(paragraphs(numbered("10", "0", "x") + numbered("10", "1", "y"), cut), (Strings{"A. x", "1. y"}));
    EXPECT_TRUE(parseNumberingXML("").AbstractLevels.empty());
    EXPECT_TRUE(parseNumberingXML("\x01garbage<<").NumToAbstract.empty());
}

TEST(DocxRoman, GreedyCapitals) {
    struct Case {
        int64_t n;
        const char* roman;
    } cases[] = {{-3, ""}, {0, ""},       {1, "I"},     {3, "III"},   {4, "IV"},        {9, "IX"},
                 {14, "XIV"}, {40, "XL"}, {90, "XC"},   {400, "CD"},  {1994, "MCMXCIV"}, {2024, "MMXXIV"},
                 {3999, "MMMCMXCIX"}, {5000, "MMMMM"}};
    for (const auto& c : cases) EXPECT_EQ(toRoman(c.n), c.roman) << c.n;
}

TEST(DocxNumberingTracker, NoDefinitionsGiveNoPrefix) {
    NumberingTracker tracker(std::nullopt);
    EXPECT_EQ(tracker.NextPrefix("1", "0"), "");
}

// ---- pictures -------------------------------------------------------------------

TEST_F(DocxReader, PicturesAreSavedAndShownInsideAndAfterText) {
    const std::string png = "\x89PNG\r\n\x1a\nfake picture bytes";
    const std::string body = paragraph(run("Perhatikan gambar") + picture("rId5")) + paragraph(picture("rId6")) +
                             table({{"kolom"}}).replace(std::string("<w:tbl><w:tr><w:tc>").size(), 0,
                                                        paragraph(picture("rId5")));
    auto content = read(docx(body, "",
                             relationships_xml({{"rId5", "media/image1.png"}, {"rId6", "/word/media/Foto.JPG"},
                                                {"rId7", "media/unused.gif"}}),
                             {{"word/media/image1.png", png}, {"word/media/Foto.JPG", "jpeg bytes"},
                              {"word/media/unused.gif", "gif"}}));
    ASSERT_EQ(content.Paragraphs.size(), 3u);
    const std::regex name_pattern("docx_[0-9]{19}_[0-9]{4}\\.(png|jpg|gif)");
    auto url_of = [](const std::string& text) {
        size_t start = text.find("/uploads/");
        return text.substr(start, text.find('"', start) - start);
    };
    const std::string first = url_of(content.Paragraphs[0]);
    EXPECT_EQ(content.Paragraphs[0], "Perhatikan gambar\n" + tag_of(first));
    const std::string second = url_of(content.Paragraphs[1]);
    EXPECT_EQ(content.Paragraphs[1], tag_of(second));
    EXPECT_TRUE(second.ends_with(".jpg"));
    // In a cell the picture goes into the cell's text.
    ASSERT_EQ(content.Tables.size(), 1u);
    EXPECT_EQ(content.Tables[0][0][0], tag_of(first) + "\nkolom");

    auto files = files_in(uploads_);
    ASSERT_EQ(files.size(), 3u);  // the unused picture is saved too
    for (const auto& name : files) EXPECT_TRUE(std::regex_match(name, name_pattern)) << name;
    EXPECT_EQ(bytes_of(uploads_ / first.substr(std::string("/uploads/").size())), png);
    EXPECT_EQ((fs::status(uploads_ / files[0]).permissions() & fs::perms::others_write), fs::perms::none);
}

TEST_F(DocxReader, PictureTargetsOnlyNameArchiveMembers) {
    const std::string body = paragraph(picture("up") + picture("abs") + picture("outside") + picture("missing") +
                                       picture("page") + picture("empty") + picture("noext") + "<w:r><w:pict><v:imagedata r:id=\"vml\"/></w:pict></w:r>");
    auto content = read(docx(body, "",
                             relationships_xml({{"up", "../media/a.png"},
                                                {"abs", "/etc/passwd"},
                                                {"outside", "../../../../tmp/x.png"},
                                                {"missing", "media/none.png"},
                                                {"page", "media/page.html"},
                                                {"empty", "media/empty.png"},
                                                {"noext", "media/picture"},
                                                {"vml", "media\\vml.png"}}),
                             {{"media/a.png", "A"}, {"word/media/page.html", "<script>"}, {"word/media/empty.png", ""},
                              {"word/media/picture", "P"}, {"word/media/vml.png", "V"}}));
    // ../media/a.png is the member media/a.png; /etc/passwd and a target
    // climbing out name no member; a page, an empty and a missing picture
    // are left out; a name without extension is a JPEG.
    auto files = files_in(uploads_);
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& name : files) contents.push_back(bytes_of(uploads_ / name));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (Strings{"A", "P", "V"}));
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& n) { return n.ends_with(".jpeg"); }), 1);
    ASSERT_EQ(content.Paragraphs.size(), 1u);
    EXPECT_EQ(std::count(content.Paragraphs[0].begin(), content.Paragraphs[0].end(), '<'), 3);
    // Nothing was written anywhere but into the uploads folder.
    EXPECT_EQ(files_in(root_).size(), files.size() + 1);
}

TEST_F(DocxReader, BrokenRelationshipsLeaveThePicturesOut) {
    for (const std::string& rels : {std::string("<Relationships><Relationship"), std::string("not xml at all")}) {
        auto content = read(docx(paragraph(run("teks") + picture("rId1")), "", rels, {{"word/media/a.png", "A"}}));
        EXPECT_EQ(content.Paragraphs, Strings{"teks"});
    }
    EXPECT_TRUE(files_in(uploads_).empty());
}

// ---- tables ---------------------------------------------------------------------

TEST_F(DocxReader, PlainTableBecomesHTMLAndStaysARowList) {
    auto content = read(docx(paragraph(run("sebelum")) + table({{"Nama", "Nilai"}, {"Ani &amp; Budi", ""}})));
    const std::string html =
        "<div class=\"overflow-x-auto my-3\"><table class=\"table-auto border-collapse border border-slate-400 "
        "text-xs sm:text-sm my-2 w-full max-w-full\"><tbody><tr>"
        "<th class=\"border border-slate-400 bg-slate-100 dark:bg-slate-800 p-2 text-center font-bold\">Nama</th>"
        "<th class=\"border border-slate-400 bg-slate-100 dark:bg-slate-800 p-2 text-center font-bold\">Nilai</th>"
        "</tr><tr><td class=\"border border-slate-300 p-2 leading-relaxed\">Ani &amp; Budi</td>"
        "<td class=\"border border-slate-300 p-2 leading-relaxed\">&nbsp;</td></tr></tbody></table></div>";
    EXPECT_EQ(content.Paragraphs, (Strings{"sebelum", html}));
    ASSERT_EQ(content.Tables.size(), 1u);
    EXPECT_EQ(content.Tables[0], (Table{{"Nama", "Nilai"}, {"Ani &amp; Budi", ""}}));
    EXPECT_EQ(renderHTMLTable({}), "");
}

TEST_F(DocxReader, CellParagraphsJoinAndEmptyRowsAreDropped) {
    auto content = read(docx("<w:tbl><w:tr>" + cell(paragraph(run("satu")) + paragraph("") + paragraph(run("dua"))) +
                             "</w:tr><w:tr></w:tr></w:tbl><w:tbl></w:tbl>"));
    ASSERT_EQ(content.Tables.size(), 1u);
    EXPECT_EQ(content.Tables[0], (Table{{"satu\ndua"}}));
}

TEST_F(DocxReader, TemplateTableIsKeptOnlyAsRows) {
    const Table rows{{"1", "Ibu kota Indonesia?"}, {"A", "Jakarta"}, {" kj ", "A"}};
    auto content = read(docx(table(rows) + paragraph(run("sesudah"))));
    EXPECT_EQ(content.Paragraphs, Strings{"sesudah"});
    ASSERT_EQ(content.Tables.size(), 1u);
    EXPECT_EQ(content.Tables[0], (Table{{"1", "Ibu kota Indonesia?"}, {"A", "Jakarta"}, {"kj", "A"}}));
    for (const char* tag : {"TS", "KD", "kj", "Abs"}) EXPECT_TRUE(isQuorvexTemplateTable({{"x"}, {tag, "y"}})) << tag;
    for (const char* tag : {"[TS]", "KUNCI", ""}) EXPECT_FALSE(isQuorvexTemplateTable({{tag, "y"}})) << tag;
    EXPECT_FALSE(isQuorvexTemplateTable({{}, {"A"}}));
}

TEST_F(DocxReader, NestedTableBecomesPartOfItsCell) {
    const std::string inner = table({{"i1", "i2"}});
    const std::string body = "<w:tbl><w:tr>" + cell(paragraph(run("luar")) + inner + paragraph(run("akhir"))) +
                             cell(paragraph(run("kanan"))) + "</w:tr><w:tr>" + cell(paragraph(run("bawah"))) +
                             "</w:tr></w:tbl>";
    auto content = read(docx(body));
    const std::string inner_html = renderHTMLTable({{"i1", "i2"}});
    ASSERT_EQ(content.Tables.size(), 2u);
    EXPECT_EQ(content.Tables[0], (Table{{"i1", "i2"}}));  // the nested one closes first
    EXPECT_EQ(content.Tables[1], (Table{{"luar\n" + inner_html + "\nakhir", "kanan"}, {"bawah"}}));
    EXPECT_EQ(content.Paragraphs, Strings{renderHTMLTable(content.Tables[1])});
}

// ---- formulas -------------------------------------------------------------------

TEST_F(DocxReader, FormulaConstructs) {
    const std::string fraction_open =
        "<span class=\"inline-flex flex-col text-center align-middle mx-1 text-xs\"><span class=\"border-b "
        "border-current pb-0.5\">";
    struct Case {
        std::string omml;
        std::string html;
    } cases[] = {
        {"<m:sSup><m:e>" + mrun("x") + "</m:e><m:sup>" + mrun("2") + "</m:sup></m:sSup>", "x<sup>2</sup>"},
        {"<m:sSub><m:e>" + mrun("a") + "</m:e><m:sub>" + mrun("n") + "</m:sub></m:sSub>", "a<sub>n</sub>"},
        {"<m:sSubSup><m:e>" + mrun("x") + "</m:e><m:sub>" + mrun("i") + "</m:sub><m:sup>" + mrun("2") +
             "</m:sup></m:sSubSup>",
         "x<sub>i</sub><sup>2</sup>"},
        {"<m:f><m:fPr/><m:num>" + mrun("1") + "</m:num><m:den>" + mrun("2") + "</m:den></m:f>",
         fraction_open + "1</span><span class=\"pt-0.5\">2</span></span>"},
        {"<m:f><m:num>" + mrun("1") + "</m:num><m:den></m:den></m:f>", "1"},
        {"<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + mrun("x") + "</m:e></m:rad>",
         "&radic;(x)"},
        {"<m:rad><m:deg>" + mrun(" 2 ") + "</m:deg><m:e>" + mrun("y") + "</m:e></m:rad>", "&radic;(y)"},
        {"<m:rad><m:deg>" + mrun("3") + "</m:deg><m:e>" + mrun("x") + "</m:e></m:rad>", "<sup>3</sup>&radic;(x)"},
        {"<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr><m:e>" + mrun("AB") + "</m:e></m:bar>",
         "<span class=\"overline\">AB</span>"},
        {"<m:d><m:dPr><m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e>" + mrun("a+b") + "</m:e></m:d>",
         "(a+b)"},
        {"<m:func><m:fName>" + mrun("sin") + "</m:fName><m:e>" + mrun("x") + "</m:e></m:func>", "sin(x)"},
        // The last e counts; a run's own text does not.
        {"<m:d><m:e>" + mrun("a") + "</m:e><m:e>" + mrun("b") + "</m:e></m:d>", "(b)"},
        {"<m:r>lepas<m:t>t</m:t></m:r>", "t"},
        // Unsupported: the text stays, the operator (an attribute) is lost.
        {"<m:nary><m:naryPr><m:chr m:val=\"\xE2\x88\x91\"/></m:naryPr><m:sub>" + mrun("i") + "</m:sub><m:e>" +
             mrun("i") + "</m:e></m:nary>",
         "ii"},
        {mrun("a&lt;b"), "a&lt;b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paragraphs(paragraph(run("Hitung ") + math(c.omml))), Strings{"Hitung " + c.html}) << c.omml;
    // A display formula, and formula HTML does not take the run's format.
    EXPECT_EQ(paragraphs(paragraph("<m:oMathPara>" + math(mrun("z")) + "</m:oMathPara>")), Strings{"z"});
    // A formula in a cell outside a paragraph goes into the cell; one
    // outside both is dropped.
    auto content = read(docx(math(mrun("lepas")) + "<w:tbl><w:tr><w:tc>" + math(mrun("q")) + "</w:tc></w:tr></w:tbl>"));
    EXPECT_EQ(content.Tables, (std::vector<Table>{{{"q"}}}));
}

// ---- refusals -------------------------------------------------------------------

TEST_F(DocxReader, HostileDocumentsAreRefusedCleanly) {
    std::string stored_document = archive({{"word/document.xml", document_xml(paragraph(run("x")))}});
    auto huge_declared = zipfile::Write({{"word/document.xml", document_xml(paragraph(run("x")))}},
                                        zipfile::Compression::Store);
    ASSERT_TRUE(huge_declared);
    // Claim four gigabytes uncompressed, in the local and the central header.
    for (size_t at = 0; (at = huge_declared->find("PK", at)) != std::string::npos; at += 2) {
        if (huge_declared->compare(at, 4, "PK\x03\x04") == 0) huge_declared->replace(at + 22, 4, "\xF0\xFF\xFF\xFF");
        if (huge_declared->compare(at, 4, "PK\x01\x02") == 0) huge_declared->replace(at + 24, 4, "\xF0\xFF\xFF\xFF");
    }
    const std::string bomb = archive({{"word/document.xml", std::string(kMaxDocumentBytes + 1, ' ')}});
    std::string deep(1'000'000 * 3, '\0');
    for (size_t i = 0; i < 1'000'000; ++i) deep.replace(i * 3, 3, "<a>");
    std::string deep_math = document_xml(paragraph(math(std::string(300 * 7, ' '))));

    struct Case {
        const char* what;
        std::string bytes;
        std::string message_start;
    } cases[] = {
        {"empty", "", "failed to open docx zip archive: "},
        {"not a zip", "PK\x03\x04 surely not an archive", "failed to open docx zip archive: "},
        {"text", "Soal 1. Berapa?", "failed to open docx zip archive: "},
        {"no document", archive({{"word/other.xml", "<x/>"}}), "invalid docx file: word/document.xml not found"},
        {"malformed", archive({{"word/document.xml", "<w:document><w:body><w:p></w:body>"}}), "xml parsing error: "},
        {"cut short", archive({{"word/document.xml", "<w:document><w:body>"}}), "xml parsing error: "},
        {"not utf-8", archive({{"word/document.xml", "<d><p><t>\xFF</t></p></d>"}}), "xml parsing error: "},
        // A reference to half a surrogate pair decodes to bytes that are not UTF-8.
        {"surrogate reference", archive({{"word/document.xml", document_xml(paragraph(run("Andr&#xD800;")))}}),
         "xml parsing error: "},
        {"surrogate reference in a table",
         archive({{"word/document.xml", document_xml(table({{"No", "Soal"}, {"1", "&#xDFFF;"}}))}}),
         "xml parsing error: "},
        {"huge declared size", *huge_declared, "failed to read word/document.xml: "},
        {"zip bomb", bomb, "failed to read word/document.xml: "},
        {"million levels", archive({{"word/document.xml", deep}}), "xml parsing error: "},
    };
    for (const auto& c : cases) {
        auto content = ExtractFromReader(c.bytes, uploads_);
        ASSERT_FALSE(content.has_value()) << c.what;
        EXPECT_EQ(content.error().kind, ErrorKind::Invalid) << c.what;
        EXPECT_TRUE(content.error().message.starts_with(c.message_start)) << c.what << ": " << content.error().message;
    }
    // Nested exactly as deep as allowed (p, r and t included) still reads.
    std::string allowed;
    for (size_t i = 0; i < kMaxXmlDepth - 3; ++i) allowed += "<x>";
    allowed += "<p><r><t>dalam</t></r></p>";
    for (size_t i = 0; i < kMaxXmlDepth - 3; ++i) allowed += "</x>";
    EXPECT_EQ(read(archive({{"word/document.xml", allowed}})).Paragraphs, Strings{"dalam"});
    // An empty document part is a document without text.
    EXPECT_TRUE(read(archive({{"word/document.xml", ""}})).Paragraphs.empty());
}

TEST_F(DocxReader, ARefusedDocumentLeavesNoPicturesBehind) {
    const std::string rels = relationships_xml({{"rId1", "media/a.png"}, {"rId2", "media/b.png"}});
    const std::vector<zipfile::Entry> pictures{{"word/media/a.png", "A"}, {"word/media/b.png", "B"}};
    auto broken = archive({{"word/document.xml", "<w:document><w:p>" + picture("rId1")},
                           {"word/_rels/document.xml.rels", rels}, pictures[0], pictures[1]});
    EXPECT_FALSE(ExtractFromReader(broken, uploads_).has_value());
    EXPECT_TRUE(files_in(uploads_).empty());
    // The same pictures with a sound document are kept.
    read(docx(paragraph(picture("rId1")), "", rels, pictures));
    EXPECT_EQ(files_in(uploads_).size(), 2u);
}

TEST_F(DocxReader, OutputIsBoundedWhateverTheNumberingDeclares) {
    // A level text of a million placeholders must not become a prefix of
    // megabytes on every paragraph.
    std::string pattern;
    for (int i = 0; i < 100'000; ++i) pattern += "%1";
    const std::string numbering = std::string("<w:numbering ") + kNamespaces +
                                  "><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/>"
                                  "<w:lvlText w:val=\"" + pattern + "\"/></w:lvl></w:abstractNum></w:numbering>";
    std::string body;
    for (int i = 0; i < 2000; ++i) body += numbered("1", "0", "");
    auto content = read(docx(body, numbering));
    ASSERT_EQ(content.Paragraphs.size(), 2000u);
    for (const auto& text : content.Paragraphs) EXPECT_LE(text.size(), 4096u);
}

// ---- a document from an independent writer ----------------------------------------

TEST_F(DocxReader, DocumentWrittenByPythonDocx) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const fs::path file = root_ / "soal.docx";
    const fs::path script = root_ / "write.py";
    std::ofstream(script) << R"PY(
import base64, io, sys
import docx
document = docx.Document()
numbering = document.styles['List Number'].element.pPr.numPr.numId.val
for text in ['Soal satu', 'Soal dua']:
    paragraph = document.add_paragraph()
    properties = paragraph._p.get_or_add_pPr().get_or_add_numPr()
    properties.get_or_add_ilvl().val = 0
    properties.get_or_add_numId().val = numbering
    paragraph.add_run(text)
paragraph = document.add_paragraph()
paragraph.add_run('tebal').bold = True
paragraph.add_run(' dan ')
paragraph.add_run('miring').italic = True
table = document.add_table(rows=2, cols=2)
for r, texts in enumerate([['Nama', 'Nilai'], ['Ani', '90']]):
    for c, text in enumerate(texts):
        table.cell(r, c).text = text
png = base64.b64decode('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==')
document.add_paragraph('Gambar berikut:').add_run().add_picture(io.BytesIO(png))
document.save(sys.argv[1])
)PY";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string();
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "python3-docx is not installed";

    auto content = read(bytes_of(file));
    ASSERT_EQ(content.Paragraphs.size(), 5u);
    EXPECT_EQ(content.Paragraphs[0], "1. Soal satu");
    EXPECT_EQ(content.Paragraphs[1], "2. Soal dua");
    EXPECT_EQ(content.Paragraphs[2], "<strong>tebal</strong> dan <em>miring</em>");
    EXPECT_EQ(content.Paragraphs[3], renderHTMLTable({{"Nama", "Nilai"}, {"Ani", "90"}}));
    ASSERT_EQ(content.Tables.size(), 1u);
    EXPECT_EQ(content.Tables[0], (Table{{"Nama", "Nilai"}, {"Ani", "90"}}));
    auto files = files_in(uploads_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("docx_") && files[0].ends_with(".png")) << files[0];
    EXPECT_EQ(content.Paragraphs[4], "Gambar berikut:\n" + tag_of("/uploads/" + files[0]));
    EXPECT_TRUE(bytes_of(uploads_ / files[0]).starts_with("\x89PNG"));
}

}  // namespace
