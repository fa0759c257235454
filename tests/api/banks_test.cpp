// Question banks and questions over HTTP.
#include <gtest/gtest.h>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using ojson = nlohmann::ordered_json;

namespace {

// Runs against a shared suite server. Each test starts with all banks, questions, exams and stages
// deleted, and works through an admin client plus a direct database handle.
class Banks : public SuiteServer<Banks> {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(Admin());
        db_ = std::make_unique<Db>(server_->db_path());
        // Stages point at exams and banks, and exams point at banks, so they are deleted first;
        // this way no remaining row points at a deleted one.
        db_->exec("DELETE FROM exam_stages; DELETE FROM exams; DELETE FROM questions; DELETE FROM question_banks;");
    }

    // Creates a bank over HTTP, records a failure if the status is not 201, and returns the id
    // from `data.id`.
    int64_t create_bank(const std::string& code, const std::string& title = "Bank") {
        auto res = admin_->Post("/api/admin/banks", ojson{{"code", code}, {"title", title}}.dump());
        EXPECT_EQ(res.status, 201) << res.body;
        return res.json()["data"]["id"].get<int64_t>();
    }
    int64_t create_question(int64_t bank, const ojson& payload) {
        auto res = admin_->Post("/api/admin/banks/" + std::to_string(bank) + "/questions", payload.dump());
        EXPECT_EQ(res.status, 201) << payload.dump() << " -> " << res.body;
        return res.json()["data"]["id"].get<int64_t>();
    }
    // Writes an exam row straight into the table, bypassing HTTP. The title is pasted into the SQL
    // as is, so it must not contain a single quote.
    void add_exam(int64_t bank, const std::string& title) {
        db_->exec("INSERT INTO exams (bank_id, title, token) VALUES (" + std::to_string(bank) + ", '" + title + "', 'TOKEN1')");
    }
    // Looks for the bank with this id in the full list and returns a JSON null when it is absent,
    // so callers check with `contains` or compare fields.
    ojson bank_in_list(int64_t id) {
        ojson list = admin_->Get("/api/admin/banks").json();
        for (auto& bank : list["data"])
            if (bank["id"] == id) return bank;
        return nullptr;
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<Db> db_;
};

}  // namespace

// The response must match byte for byte: an empty result is `[]`, not null, and the body ends with
// a newline. An unknown bank id (999) also gives an empty list rather than an error.
TEST_F(Banks, EmptyListsAreArrays) {
    auto banks = admin_->Get("/api/admin/banks");
    ASSERT_EQ(banks.status, 200);
    EXPECT_EQ(banks.body, "{\"status\":\"success\",\"data\":[]}\n");
    EXPECT_EQ(admin_->Get("/api/admin/banks/999/questions").body, "{\"status\":\"success\",\"data\":[]}\n");
}

// The code, title and description are trimmed, and the response keys come in a fixed order. The
// response to the create call shows the zero timestamp, while the list shows the timestamp
// actually stored.
TEST_F(Banks, CreateTrimsAndAnswersTheNewBank) {
    auto res = admin_->Post("/api/admin/banks", R"({"code":"  MTK-12 ","title":" Matematika ","description":" Kelas XII "})");
    ASSERT_EQ(res.status, 201) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["message"], "Bank soal berhasil dibuat");
    auto data = body["data"];
    std::vector<std::string> keys;
    for (auto& [k, v] : data.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "title", "description", "created_by", "questions_count",
                                              "exams_count", "created_at", "updated_at"}));
    EXPECT_EQ(data["code"], "MTK-12");
    EXPECT_EQ(data["title"], "Matematika");
    EXPECT_EQ(data["description"], "Kelas XII");
    EXPECT_EQ(data["created_by"], 1);
    EXPECT_EQ(data["created_at"], "0001-01-01T00:00:00Z");

    auto listed = bank_in_list(data["id"].get<int64_t>());
    EXPECT_EQ(listed["code"], "MTK-12");
    EXPECT_NE(listed["created_at"], "0001-01-01T00:00:00Z");
}

// A whitespace-only code and a missing code give the same "empty" message. Malformed JSON, a
// top-level array and a numeric code all fail at parsing with "Invalid JSON payload". A duplicate
// code gets past validation and fails at the insert.
TEST_F(Banks, CreateRefusals) {
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {R"({"code":"  ","title":"Judul"})", "kode bank soal / mata pelajaran tidak boleh kosong"},
        {R"({"code":"K1","title":""})", "judul bank soal tidak boleh kosong"},
        {R"({"title":"Judul"})", "kode bank soal / mata pelajaran tidak boleh kosong"},
    };
    for (const auto& c : cases) {
        auto res = admin_->Post("/api/admin/banks", c.body);
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_EQ(res.json()["message"], c.message) << c.body;
    }
    for (const char* bad : {"{", "[]", R"({"code": 12, "title": "x"})"}) {
        auto res = admin_->Post("/api/admin/banks", bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << bad;
    }
    create_bank("DUP");
    auto dup = admin_->Post("/api/admin/banks", R"({"code":"DUP","title":"Lagi"})");
    EXPECT_EQ(dup.status, 400);
    EXPECT_TRUE(dup.json()["message"].get<std::string>().starts_with("failed to insert question bank: ")) << dup.body;
}

// The two banks are "used" and "unused". The list is newest first, so the bank created second
// comes first. `exam_titles` is present only for a bank that has exams, and its order is not
// fixed. Deleting a bank that has exams is refused with the exam count and titles, and its
// questions stay.
TEST_F(Banks, ListCountsQuestionsAndExams) {
    int64_t used = create_bank("IPA", "IPA");
    int64_t unused = create_bank("IPS", "IPS");
    create_question(used, {{"question_text", "Soal 1"}, {"correct_answer", "A"}});
    create_question(used, {{"question_text", "Soal 2"}, {"correct_answer", "B"}});
    add_exam(used, "UTS");
    add_exam(used, "UAS");

    auto list = admin_->Get("/api/admin/banks").json()["data"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], unused);  // newest first
    auto bank = bank_in_list(used);
    EXPECT_EQ(bank["questions_count"], 2);
    EXPECT_EQ(bank["exams_count"], 2);
    std::string titles = bank["exam_titles"];
    EXPECT_TRUE(titles == "UTS,UAS" || titles == "UAS,UTS") << titles;
    EXPECT_FALSE(bank_in_list(unused).contains("exam_titles"));

    auto refused = admin_->Delete("/api/admin/banks/" + std::to_string(used));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["message"],
              "bank soal tidak dapat dihapus karena masih digunakan dalam 2 jadwal ujian (" + titles + ")");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(used)), 2);
}

// Clearing a bank removes its questions and the student answers to them, but keeps the bank
// itself. Deleting a bank removes the bank and its questions. An unknown id is reported as "not
// found" by both routes.
TEST_F(Banks, DeleteAndClear) {
    int64_t bank = create_bank("DEL");
    int64_t q = create_question(bank, {{"question_text", "Soal"}, {"correct_answer", "A"}});
    // An answer given to the question goes when the bank is emptied.
    int64_t other = create_bank("OTHER");
    add_exam(other, "Ujian");
    // MAX(id) picks the exam just added to the other bank. The answer is linked to the cleared
    // bank only through question `q`, so the count of 0 below shows that clearing follows answers
    // through their questions.
    db_->exec("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) SELECT 50, MAX(id), 8, 'T' FROM exams");
    db_->exec("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (50, " + std::to_string(q) + ", 'A')");

    auto cleared = admin_->Post("/api/admin/banks/" + std::to_string(bank) + "/clear", "");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(cleared.json()["message"], "Seluruh butir soal dalam bank soal berhasil dikosongkan");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(bank)), 0);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers WHERE session_id = 50"), 0);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM question_banks WHERE id = " + std::to_string(bank)), 1);

    create_question(bank, {{"question_text", "Lagi"}, {"correct_answer", "A"}});
    auto deleted = admin_->Delete("/api/admin/banks/" + std::to_string(bank));
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.json()["message"], "Bank soal beserta seluruh butir soal berhasil dihapus");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(bank)), 0);

    // The HTTP method is chosen from the path: POST for the clear route, DELETE for the bank
    // itself.
    for (const std::string path : {"/api/admin/banks/99999", "/api/admin/banks/99999/clear"}) {
        auto res = path.ends_with("clear") ? admin_->Post(path, "") : admin_->Delete(path);
        EXPECT_EQ(res.status, 400) << path;
        EXPECT_EQ(res.json()["message"], "bank soal tidak ditemukan") << path;
    }
}

// The bank has no exams of its own, only a stage that points at it, so the check for exams lets
// the deletion through and the database refuses it. Its question is still there afterwards, which
// means the failed deletion removed nothing.
TEST_F(Banks, BankUsedOnlyByAStageKeepsItsQuestions) {
    int64_t main_bank = create_bank("MAIN");
    int64_t stage_bank = create_bank("STAGE");
    create_question(stage_bank, {{"question_text", "Soal"}, {"correct_answer", "A"}});
    add_exam(main_bank, "Multi");
    db_->exec("INSERT INTO exam_stages (exam_id, stage_name, bank_id) SELECT MAX(id), 'Latihan', " +
              std::to_string(stage_bank) + " FROM exams");
    auto res = admin_->Delete("/api/admin/banks/" + std::to_string(stage_bank));
    EXPECT_EQ(res.status, 400);
    EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("gagal menghapus bank soal: ")) << res.body;
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(stage_bank)), 1);
}

// Zero, a negative number and a non-number are all refused with the same message, on every bank
// route and every question route. The `{}` bodies are never looked at.
TEST_F(Banks, PathIdsAreChecked) {
    for (const char* id : {"0", "-3", "abc"}) {
        std::string base = std::string("/api/admin/banks/") + id;
        for (auto res : {admin_->Delete(base), admin_->Post(base + "/clear", ""), admin_->Get(base + "/questions"),
                         admin_->Post(base + "/questions", "{}")}) {
            EXPECT_EQ(res.status, 400) << id;
            EXPECT_EQ(res.json()["message"], "ID bank soal tidak valid") << id;
        }
        std::string question = std::string("/api/admin/questions/") + id;
        for (auto res : {admin_->Put(question, "{}"), admin_->Post(question, "{}"), admin_->Delete(question)}) {
            EXPECT_EQ(res.status, 400) << id;
            EXPECT_EQ(res.json()["message"], "ID butir soal tidak valid") << id;
        }
    }
}

// With no type given, the type becomes "PG" here, whereas the repository batch uses
// "multiple_choice". Weights of 0 and -2.5 become 1, while 2.5 is kept. Text is trimmed but its
// HTML is kept, and missing options are stored as "". The unknown type "PGX" is accepted, and
// questions are listed in ascending id order.
TEST_F(Banks, QuestionDefaultsAndEcho) {
    int64_t bank = create_bank("Q");
    auto res = admin_->Post("/api/admin/banks/" + std::to_string(bank) + "/questions",
                            R"({"question_text":"  Ibu kota <b>Indonesia</b>?  ","options":"[{\"key\":\"A\",\"text\":\"Jakarta\"}]","correct_answer":"A","score_weight":0})");
    ASSERT_EQ(res.status, 201) << res.body;
    auto data = res.json()["data"];
    EXPECT_EQ(res.json()["message"], "Butir soal berhasil ditambahkan");
    EXPECT_EQ(data["question_type"], "PG");
    EXPECT_EQ(data["score_weight"], 1);
    EXPECT_EQ(data["question_text"], "Ibu kota <b>Indonesia</b>?");
    EXPECT_EQ(data["bank_id"], bank);
    EXPECT_NE(res.body.find("\\u003cb\\u003e"), std::string::npos);  // HTML escaped in the JSON text

    create_question(bank, {{"question_text", "Negatif"}, {"correct_answer", "B"}, {"score_weight", -2.5},
                           {"question_type", "PGX"}});
    create_question(bank, {{"question_text", "Berat"}, {"correct_answer", "C"}, {"score_weight", 2.5}});
    auto list = admin_->Get("/api/admin/banks/" + std::to_string(bank) + "/questions").json()["data"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_LT(list[0]["id"].get<int64_t>(), list[1]["id"].get<int64_t>());
    EXPECT_EQ(list[0]["options"], "[{\"key\":\"A\",\"text\":\"Jakarta\"}]");
    EXPECT_EQ(list[1]["score_weight"], 1);
    EXPECT_EQ(list[1]["question_type"], "PGX");
    EXPECT_EQ(list[2]["score_weight"], 2.5);
    EXPECT_EQ(list[2]["options"], "");
    std::vector<std::string> keys;
    for (auto& [k, v] : list[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "bank_id", "question_text", "question_type", "options",
                                              "correct_answer", "score_weight", "created_at", "updated_at"}));
}

// Blank text fails validation. An unknown type and a missing bank get past validation and fail at
// the insert. A value of the wrong JSON type fails at parsing. Every one of these cases leaves the
// table empty.
TEST_F(Banks, QuestionRefusals) {
    int64_t bank = create_bank("R");
    std::string path = "/api/admin/banks/" + std::to_string(bank) + "/questions";
    auto blank = admin_->Post(path, R"({"question_text":"   ","correct_answer":"A"})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(blank.json()["message"], "teks butir soal tidak boleh kosong");
    auto bad_type = admin_->Post(path, R"({"question_text":"x","question_type":"XYZ","correct_answer":"A"})");
    EXPECT_EQ(bad_type.status, 400);
    EXPECT_TRUE(bad_type.json()["message"].get<std::string>().starts_with("failed to insert question: ")) << bad_type.body;
    auto no_bank = admin_->Post("/api/admin/banks/99999/questions", R"({"question_text":"x","correct_answer":"A"})");
    EXPECT_EQ(no_bank.status, 400);
    EXPECT_TRUE(no_bank.json()["message"].get<std::string>().starts_with("failed to insert question: ")) << no_bank.body;
    for (const char* bad : {"not json", R"({"question_text": 5})", R"({"question_text":"x","score_weight":"2"})"}) {
        auto res = admin_->Post(path, bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << bad;
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions"), 0);
}

// A question can be updated with either PUT or POST. The response shows bank id 0, weight 1 and
// the zero timestamp instead of the stored values. An update without a type is refused and leaves
// the row as it was. An unknown id still answers 200 for both update and delete.
TEST_F(Banks, UpdateAndDeleteQuestions) {
    int64_t bank = create_bank("U");
    int64_t q = create_question(bank, {{"question_text", "Lama"}, {"correct_answer", "A"}, {"score_weight", 3}});
    std::string path = "/api/admin/questions/" + std::to_string(q);

    auto put = admin_->Put(path, R"({"question_text":" Baru ","question_type":"SKT","correct_answer":"Fotosintesis"})");
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.json()["message"], "Butir soal berhasil diperbarui");
    auto echoed = put.json()["data"];
    EXPECT_EQ(echoed["id"], q);
    // Bank id 0 and weight 1, where the stored row has the real bank and a weight of 3, show that
    // the response is not the stored row.
    EXPECT_EQ(echoed["bank_id"], 0);
    EXPECT_EQ(echoed["question_text"], "Baru");
    EXPECT_EQ(echoed["score_weight"], 1);
    EXPECT_EQ(echoed["created_at"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(db_->text("SELECT correct_answer FROM questions WHERE id = " + std::to_string(q)), "Fotosintesis");

    auto post = admin_->Post(path, R"({"question_text":"Lewat POST","question_type":"ESY","correct_answer":""})");
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(db_->text("SELECT question_type FROM questions WHERE id = " + std::to_string(q)), "ESY");

    // Without a type the table refuses the update, and the row stays.
    auto untyped = admin_->Put(path, R"({"question_text":"Tanpa tipe","correct_answer":"A"})");
    EXPECT_EQ(untyped.status, 400);
    EXPECT_TRUE(untyped.json()["message"].get<std::string>().starts_with("failed to update question: ")) << untyped.body;
    EXPECT_EQ(db_->text("SELECT question_text FROM questions WHERE id = " + std::to_string(q)), "Lewat POST");

    auto missing = admin_->Put("/api/admin/questions/99999", R"({"question_text":"x","question_type":"PG"})");
    EXPECT_EQ(missing.status, 200) << missing.body;
    EXPECT_EQ(admin_->Delete("/api/admin/questions/99999").status, 200);
    auto deleted = admin_->Delete(path);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.json()["message"], "Butir soal berhasil dihapus");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions WHERE id = " + std::to_string(q)), 0);
}

// A teacher may list banks. A student and an officer get 403 on both reads and writes, and an
// anonymous client gets 401. The bank survives all of these attempts.
TEST_F(Banks, OnlyStaffMayUseThem) {
    int64_t bank = create_bank("ACL");
    auto teacher_db = Db(server_->db_path());
    // INSERT OR IGNORE keeps this from failing when the user already exists on the shared server
    // from an earlier run.
    teacher_db.exec("INSERT OR IGNORE INTO users (username, password_hash, full_name, role) VALUES ('guru_bank', 'g', 'Guru', 'teacher')");
    auto teacher = server_->Client();
    ASSERT_EQ(teacher.Login("guru_bank", "g").status, 200);
    EXPECT_EQ(teacher.Get("/api/admin/banks").status, 200);

    auto student = server_->Client();
    ASSERT_EQ(student.Login("siswa01", "907518").status, 200);
    auto officer = server_->Client();
    ASSERT_EQ(officer.Login("mon_pati", "palung640").status, 200);
    auto anonymous = server_->Client();
    std::string questions = "/api/admin/banks/" + std::to_string(bank) + "/questions";
    for (auto* client : {&student, &officer}) {
        EXPECT_EQ(client->Get("/api/admin/banks").status, 403);
        EXPECT_EQ(client->Get(questions).status, 403);
        EXPECT_EQ(client->Post("/api/admin/banks", R"({"code":"X","title":"Y"})").status, 403);
        EXPECT_EQ(client->Delete("/api/admin/banks/" + std::to_string(bank)).status, 403);
    }
    EXPECT_EQ(anonymous.Get(questions).status, 401);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM question_banks WHERE id = " + std::to_string(bank)), 1);
}
