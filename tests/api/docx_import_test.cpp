// Questions imported from Word documents into a bank over the real route:
// both layouts, the answers' shape, the refusals, and that a failed import
// stores nothing and leaves no pictures behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/db.hpp"
#include "support/docx_fixture.hpp"
#include "support/multipart.hpp"
#include "support/python_check.hpp"
#include "support/suite_server.hpp"

using namespace taruvo::test;
using namespace taruvo::test::docx_xml;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Starts with the PNG signature bytes; the served picture is compared with this exact string.
constexpr const char* kPNG = "\x89PNG\r\n\x1a\n picture bytes";

// Turns each text into its own paragraph containing a single run.
std::string paragraphs(const std::vector<std::string>& texts) {
    std::string body;
    for (const auto& text : texts) body += paragraph(run(text));
    return body;
}

// Wraps the given rows in a table, which becomes the only content of the document body.
std::string template_document(const std::vector<std::vector<std::string>>& rows) { return docx(table(rows)); }

std::vector<std::string> keys_of(const ojson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Each test imports into a newly created bank "IMP", which is deleted in TearDown, so no questions
// carry over from one test to the next.
class DocxImport : public SuiteServer<DocxImport> {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(Admin());
        auto res = admin_->Post("/api/admin/banks", ojson{{"code", "IMP"}, {"title", "Bank Impor"}}.dump());
        ASSERT_EQ(res.status, 201) << res.body;
        bank_ = res.json()["data"]["id"].get<int64_t>();
    }
    void TearDown() override {
        admin_->Delete("/api/admin/banks/" + std::to_string(bank_));
    }

    // Sends the document as a multipart upload to the import route. A bank of 0 means the
    // fixture's bank. The field name and file name can be changed so tests can provoke refusals.
    HttpResult import(const std::string& document, const std::string& field = "file",
                      const std::string& filename = "soal.docx", int64_t bank = 0) {
        return admin_->Post("/api/admin/banks/" + std::to_string(bank ? bank : bank_) + "/import-docx",
                            MultipartFile(field, filename, document), {}, kFormContentType);
    }
    ojson questions() { return admin_->Get("/api/admin/banks/" + std::to_string(bank_) + "/questions").json()["data"]; }

    // Collects the names of files starting with "docx_" in the server's uploads directory, or
    // nothing if that directory does not exist; used to compare the directory before and after an
    // import.
    std::vector<std::string> pictures_in_uploads() {
        std::vector<std::string> names;
        const fs::path dir = fs::path(server_->dir()) / "uploads";
        if (!fs::exists(dir)) return names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("docx_")) names.push_back(entry.path().filename());
        return names;
    }

    std::unique_ptr<HttpClient> admin_;
    int64_t bank_ = 0;
};

}  // namespace

// Free-text layout: a bold run becomes `<strong>`, lines A–C become options, and "Kunci: B" is
// stored as index "1". A question with only a picture and a following paragraph becomes an essay,
// with "[]" as its options.
TEST_F(DocxImport, FreeTextDocumentBecomesQuestionsWithItsPicture) {
    const std::string body =
        paragraph(run("1. ") + run("Ibukota", "<w:b/>") + run(" Indonesia adalah")) +
        paragraphs({"A. Jakarta", "B. Bandung", "C. Surabaya &lt;kota&gt;", "Kunci: B"}) +
        paragraph(run("2.") + picture("rId1")) + paragraphs({"Jelaskan gambar di atas."});
    const std::string document = docx(body, "", relationships_xml({{"rId1", "media/image1.png"}}),
                                      {{"word/media/image1.png", kPNG}});
    auto res = import(document, "file", "Ulangan Harian.docx");
    ASSERT_EQ(res.status, 200) << res.body;

    auto answer = res.json();
    // The keys of the response object come in a fixed order, and this is checked along with their
    // values.
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"status", "message", "filename", "imported_count", "data"}));
    EXPECT_EQ(answer["message"], "Berhasil mengimpor soal dari dokumen Word");
    EXPECT_EQ(answer["filename"], "Ulangan Harian.docx");
    EXPECT_EQ(answer["imported_count"], 2);
    const auto& data = answer["data"];
    EXPECT_EQ(keys_of(data), (std::vector<std::string>{"bank_id", "bank_title", "imported_count", "parsed_questions"}));
    EXPECT_EQ(data["bank_id"], bank_);
    EXPECT_EQ(data["bank_title"], "Bank Impor");
    EXPECT_EQ(data["imported_count"], 2);
    const auto& first = data["parsed_questions"][0];
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"number", "question_text", "options", "options_json",
                                                        "correct_answer", "correct_key", "correct_index",
                                                        "question_type", "score_weight"}));
    EXPECT_EQ(first["correct_key"], "B");
    EXPECT_EQ(first["correct_index"], 1);
    EXPECT_EQ(first["score_weight"], 1);

    auto stored = questions();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["question_text"], "<strong>Ibukota</strong> Indonesia adalah");
    EXPECT_EQ(stored[0]["question_type"], "multiple_choice");
    EXPECT_EQ(stored[0]["correct_answer"], "1");
    EXPECT_EQ(stored[0]["options"],
              R"([{"index":0,"key":"A","text":"Jakarta"},{"index":1,"key":"B","text":"Bandung"},)"
              R"({"index":2,"key":"C","text":"Surabaya \u0026lt;kota\u0026gt;"}])");

    // The picture directly after the number is the question; the next
    // paragraph continues it.
    EXPECT_EQ(stored[1]["question_type"], "essay");
    EXPECT_EQ(stored[1]["options"], "[]");
    const std::string text = stored[1]["question_text"];
    std::smatch found;
    // The text holds an img tag whose src points at an uploaded file whose name starts with docx_;
    // the captured path is then fetched to check that the same bytes are served.
    ASSERT_TRUE(std::regex_search(text, found, std::regex("src=\"(/uploads/docx_[^\"]+\\.png)\""))) << text;
    EXPECT_TRUE(text.ends_with("\nJelaskan gambar di atas.")) << text;
    auto served = server_->Client().Get(found[1].str());
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, kPNG);
}

// A template import is added after an earlier free-text import. The empty TS row gives "PG". The
// `[ts]` row, written in lower case, sets "PGX" for question 2. Answer letters in KJ become
// indices, so "A, C" is stored as "0,2", and the Y/N rows give "Y,N". The upload uses the field
// name "docx".
TEST_F(DocxImport, TemplateDocumentCarriesEveryTypeAndAppends) {
    ASSERT_EQ(import(docx(paragraphs({"1. Soal lama", "A. x", "B. y"}))).status, 200);
    auto res = import(template_document({{"TS", ""},
                                         {"KD", "3.1"},
                                         {"1", "Ibukota Indonesia adalah"},
                                         {"A", "Jakarta"},
                                         {"B", "Bandung"},
                                         {"KJ", "A"},
                                         {"[ts]", "pgx"},
                                         {"2", "Pilih dua"},
                                         {"A", "a"},
                                         {"B", "b"},
                                         {"C", "c"},
                                         {"KJ", "A, C"},
                                         {"TS", "BNR"},
                                         {"3", "Benar atau salah"},
                                         {"Y", "Air mendidih pada 100 °C"},
                                         {"N", "Matahari mengelilingi bumi"}}),
                      "docx");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["imported_count"], 3);
    // The KD value "3.1" shows up only in the parsed output, as the `kd` key of the first
    // question.
    EXPECT_EQ(res.json()["data"]["parsed_questions"][0]["kd"], "3.1");

    auto stored = questions();
    ASSERT_EQ(stored.size(), 4u);  // the earlier question stays
    EXPECT_EQ(stored[0]["question_text"], "Soal lama");
    struct Expected {
        const char* type;
        const char* answer;
    };
    const std::vector<Expected> expected{{"PG", "0"}, {"PGX", "0,2"}, {"BNR", "Y,N"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stored[i + 1]["question_type"], expected[i].type);
        EXPECT_EQ(stored[i + 1]["correct_answer"], expected[i].answer);
    }
}

// Each case sends its own request. Problems with the request get 400, and problems with the file's
// content get 422. When `prefix` is set, the message ends in a variable part, so only its start is
// compared. None of the cases stores a question.
TEST_F(DocxImport, RefusalsAndTheirAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string message;  // the whole message, or its start when `prefix`
        bool prefix;
        std::function<HttpResult()> send;
    };
    const std::vector<Case> cases{
        {"bank id not a number", 400, "ID bank soal tidak valid", false,
         [&] { return admin_->Post("/api/admin/banks/abc/import-docx", MultipartFile("file", "a.docx", "x"), {}, kFormContentType); }},
        {"not a form", 400, "Gagal memproses form multipart: ", true,
         [&] { return admin_->Post("/api/admin/banks/" + std::to_string(bank_) + "/import-docx", "{}"); }},
        {"another field", 400, "File Word .docx wajib diunggah (field 'file' atau 'docx')", false,
         [&] { return import(docx(paragraphs({"1. Soal"})), "berkas"); }},
        {"not a ZIP", 422, "Gagal mengimpor file: gagal membaca file .docx: failed to open docx zip archive: ", true,
         [&] { return import("bukan dokumen Word"); }},
        {"no document part", 422, "Gagal mengimpor file: gagal membaca file .docx: invalid docx file: word/document.xml not found",
         false, [&] { return import(archive({{"word/other.xml", "<x/>"}})); }},
        {"empty body", 422,
         "Gagal mengimpor file: tidak ada butir soal yang valid terdeteksi dari dokumen .docx ini. Pastikan format "
         "penomoran (1. Soal...), pilihan (A. ...), dan kunci (Kunci: A) sudah sesuai",
         false, [&] { return import(docx("")); }},
        {"template without question text", 422,
         "Gagal mengimpor file: gagal mem-parsing template Quorvex CBT: tidak ada soal yang berhasil diekstraksi dari "
         "template Quorvex CBT",
         false, [&] { return import(template_document({{"TS", "PG"}, {"A", "a"}})); }},
        {"no such bank", 422, "Gagal mengimpor file: bank soal dengan ID 987654 tidak ditemukan", false,
         [&] { return import(docx(paragraphs({"1. Soal"})), "file", "a.docx", 987654); }},
    };
    for (const auto& c : cases) {
        auto res = c.send();
        EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
        // `value` falls back to "" when the key is missing, so an answer without a message fails
        // the comparison instead of throwing.
        std::string message = res.json().value("message", "");
        if (c.prefix) EXPECT_TRUE(message.starts_with(c.message)) << c.name << ": " << message;
        else EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_TRUE(questions().empty());
}

// The second question's type "XYZ" fails at storing, so the whole import is refused: the first
// question of the document is not kept either, and its picture is removed, leaving the uploads
// directory as it was before.
TEST_F(DocxImport, FailedStoreKeepsNothingAndRemovesThePictures) {
    ASSERT_EQ(import(docx(paragraphs({"1. Soal lama"}))).status, 200);
    const auto pictures_before = pictures_in_uploads();
    // The second question's type is not one the bank takes: the whole
    // document is refused, also its first question and its picture.
    const std::string body = table({{"TS", "PG"}, {"1", "Soal baik"}, {"A", "a"}, {"TS", "XYZ"}, {"2", "Soal buruk"}}) +
                             paragraph(picture("rId1"));
    auto res = import(docx(body, "", relationships_xml({{"rId1", "media/image1.png"}}), {{"word/media/image1.png", kPNG}}));
    EXPECT_EQ(res.status, 422) << res.body;
    EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with(
        "Gagal mengimpor file: gagal menyimpan soal ke database: "))
        << res.body;
    auto stored = questions();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["question_text"], "Soal lama");
    EXPECT_EQ(pictures_in_uploads(), pictures_before);
}

// Without a login the import answers 401 and stores nothing.
TEST_F(DocxImport, OnlyStaffMayImport) {
    auto anonymous = server_->Client();
    auto res = anonymous.Post("/api/admin/banks/" + std::to_string(bank_) + "/import-docx",
                              MultipartFile("file", "a.docx", docx(paragraphs({"1. Soal"}))), {}, kFormContentType);
    EXPECT_EQ(res.status, 401);
    EXPECT_TRUE(questions().empty());
}

// Documents written by python-docx, an independent writer, in both layouts.
TEST_F(DocxImport, DocumentsWrittenByPythonDocx) {
    // The script writes a free-text document and a template document to the two paths it receives
    // as arguments. In the free-text document all options sit on one line and the answer key is
    // the lower-case "a".
    TempDir dir;
    const fs::path script = dir.path() / "write.py";
    std::ofstream(script) << R"PY(
import sys
import docx
free = docx.Document()
for text in ['1. Hasil dari 12 x 3 adalah', 'A. 36 B. 38 C. 40', 'Kunci Jawaban: a',
             '2. Sebutkan tiga sumber energi terbarukan.']:
    free.add_paragraph(text)
free.save(sys.argv[1])
template = docx.Document()
rows = [('TS', 'PG'), ('1', 'Planet terbesar adalah'), ('A', 'Mars'), ('B', 'Jupiter'), ('KJ', 'B'),
        ('TS', 'ESY'), ('2', 'Jelaskan siklus air.')]
table = template.add_table(rows=len(rows), cols=2)
for r, (tag, value) in enumerate(rows):
    table.cell(r, 0).text = tag
    table.cell(r, 1).text = value
template.save(sys.argv[2])
)PY";
    const fs::path free_file = dir.path() / "bebas.docx", template_file = dir.path() / "templat.docx";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + free_file.string() + "' '" +
                                template_file.string() + "' 2>/dev/null";
    // A non-zero exit from the command, for example when python3 or the docx module is missing,
    // skips the test; the script's error output is discarded.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "python3-docx is not installed";
    // Reads the whole file as binary into a string.
    auto bytes_of = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    auto res = import(bytes_of(free_file));
    ASSERT_EQ(res.status, 200) << res.body;
    res = import(bytes_of(template_file));
    ASSERT_EQ(res.status, 200) << res.body;

    auto stored = questions();
    // Two questions come from each document, stored in the order the files were imported; the
    // lower-case key "a" is stored as index "0".
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0]["question_text"], "Hasil dari 12 x 3 adalah");
    EXPECT_EQ(stored[0]["correct_answer"], "0");
    EXPECT_EQ(stored[1]["question_type"], "essay");
    EXPECT_EQ(stored[2]["question_type"], "PG");
    EXPECT_EQ(stored[2]["correct_answer"], "1");
    EXPECT_EQ(stored[3]["question_type"], "ESY");
    EXPECT_EQ(stored[3]["question_text"], "Jelaskan siklus air.");
}
