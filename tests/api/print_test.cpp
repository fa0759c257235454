// The documents printed around an exam: the attendance list with each
// student's presence, the official report with its absent list, and the
// question-bank sheet, each under the institution's letterhead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Fixture for the print endpoints. Each test starts with no exams, questions, banks or students,
// without the school_name and app_logo settings, and with one bank coded IPA-9 whose id is kept in
// bank_.
class Printing : public SuiteServer<Printing> {
protected:
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(Admin());
        db_ = std::make_unique<Db>(server_->db_path());
        // Only student users are deleted, so non-student accounts survive; the officer login at
        // the end of this file depends on that. Dropping the two settings makes the letterhead
        // fall back to the defaults expected in the attendance and report tests.
        db_->exec("DELETE FROM exams; DELETE FROM questions; DELETE FROM question_banks; "
                  "DELETE FROM users WHERE role = 'student'; DELETE FROM settings WHERE key IN ('school_name', 'app_logo')");
        db_->exec("INSERT INTO question_banks (code, title, created_by) VALUES ('IPA-9', 'IPA Kelas 9', 1)");
        // The id is read back because exam() links every exam to this bank and the question-bank
        // test requests it by id.
        bank_ = db_->integer("SELECT id FROM question_banks WHERE code = 'IPA-9'");
    }

    // {username, full name, class, session group}
    void students(const std::vector<std::vector<std::string>>& rows) {
        // Each row must hold at least four strings, because r is indexed without bounds checks;
        // extra entries are ignored.
        for (const auto& r : rows) {
            SQLite::Statement insert(db_->raw(),
                                     "INSERT INTO users (username, password_hash, full_name, role, class_name, "
                                     "session_group, school) VALUES (?, 'x', ?, 'student', ?, ?, 'SMP 1')");
            // Binds username, full_name, class_name and session_group in row order; password and
            // school are fixed in the SQL.
            for (int i = 0; i < 4; ++i) insert.bind(i + 1, r[static_cast<size_t>(i)]);
            insert.exec();
        }
    }
    // Creates an exam on the fixture's bank with title PAS IPA, token QWERTY and 90 minutes, and
    // stores target_classes exactly as given. Returns the new row id.
    long long exam(const std::string& target_classes) {
        SQLite::Statement insert(db_->raw(),
                                 "INSERT INTO exams (bank_id, title, token, duration_minutes, target_classes) "
                                 "VALUES (?, 'PAS IPA', 'QWERTY', 90, ?)");
        insert.bind(1, static_cast<int64_t>(bank_));
        insert.bind(2, target_classes);
        insert.exec();
        return db_->raw().getLastInsertRowid();
    }
    // The user id is found by username inside INSERT ... SELECT, so an unknown username inserts no
    // session. The default lock of 0 leaves the session unlocked.
    void session(long long exam_id, const std::string& username, const std::string& status, int locked = 0) {
        db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, is_locked) SELECT " +
                  std::to_string(exam_id) + ", id, 'QWERTY', '" + status + "', " + std::to_string(locked) +
                  " FROM users WHERE username = '" + username + "'");
    }
    // A non-200 answer is recorded as a non-fatal failure with the body attached. The "data"
    // member is still returned, so the caller's checks still run and report.
    ordered_json data(const std::string& path) {
        auto res = admin_->Get(path);
        EXPECT_EQ(res.status, 200) << path << ": " << res.body;
        return res.json()["data"];
    }
    // A null list becomes an empty vector, because the server answers an empty list with null
    // rather than []. Every item must carry key as a string.
    static std::vector<std::string> column(const ordered_json& list, const char* key) {
        std::vector<std::string> values;
        if (list.is_null()) return values;
        for (const auto& item : list) values.push_back(item[key].get<std::string>());
        return values;
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<Db> db_;
    long long bank_ = 0;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(Printing, AttendanceListsTheTargetClassesWithEachStudentsPresence) {
    students({{"n3", "Nana", "X-2", "Sesi 1"},
              {"n1", "Nia", "X-1", "Sesi 1"},
              {"n2", "Nur", "X-1", "Sesi 2"},
              {"n4", "Nyoman", "X-3", "Sesi 1"},
              {"n5", "Nadia", "X-1", "Sesi 1"}});
    // The targets have stray spaces and an empty entry. The expected lists show they are trimmed
    // and blanks skipped, giving X-1 and X-2: four students, with n4 of X-3 left out.
    long long id = exam(" X-1 , ,X-2 ");
    session(id, "n1", "completed");
    // Presence maps completed to "Selesai", and in_progress or paused to "Hadir" whether locked or
    // not. A student with no session gets "Belum Hadir".
    session(id, "n2", "in_progress", 1);  // locked: still present
    session(id, "n3", "paused");

    auto data = this->data("/api/admin/print/attendance?exam_id=" + std::to_string(id));
    EXPECT_EQ(data["exam_id"], id);
    EXPECT_EQ(data["exam_title"], "PAS IPA");
    EXPECT_EQ(data["bank_title"], "IPA Kelas 9");
    EXPECT_EQ(data["token"], "QWERTY");
    EXPECT_EQ(data["duration"], 90);
    // The raw target string is echoed untrimmed, although the list is built from its cleaned
    // entries.
    EXPECT_EQ(data["target_classes"], " X-1 , ,X-2 ");
    // These are the fallback letterhead values, since SetUp removed both settings.
    EXPECT_EQ(data["school_name"], "SMK / SMA Negeri Indonesia");
    EXPECT_EQ(data["app_logo"], "/images/kelvane-logo.png");
    EXPECT_EQ(data["total_students"], 4);
    // Order is class first, then username: n1, n2 and n5 of X-1 come before n3 of X-2. Sorting by
    // full name would have put Nadia first.
    EXPECT_EQ(column(data["students"], "nis"), (Texts{"n1", "n2", "n5", "n3"}));
    EXPECT_EQ(column(data["students"], "status"), (Texts{"Selesai", "Hadir", "Belum Hadir", "Hadir"}));
    // Numbering starts at 1, and each row also carries the student's school from the users table.
    EXPECT_EQ(data["students"][0], ordered_json({{"no", 1}, {"nis", "n1"}, {"full_name", "Nia"}, {"class_name", "X-1"},
                                                 {"session_group", "Sesi 1"}, {"school", "SMP 1"}, {"status", "Selesai"}}));
    EXPECT_EQ(data["students"][3]["no"], 4);

    struct Case {
        std::string query;
        Texts expected;
    } cases[] = {
        {"&class_name=X-3", {"n4"}},                         // a class filter wins over the targets
        {"&class_name=SEMUA", {"n1", "n2", "n5", "n3"}},     // "semua" in any case: the targets
        {"&session_group=Sesi%201", {"n1", "n5", "n3"}},
        {"&class_name=X-1&session_group=semua", {"n1", "n2", "n5"}},
        {"&class_name=x-1", {}},                              // classes compare exactly
    };
    for (const auto& c : cases) {
        auto listed = this->data("/api/admin/print/attendance?exam_id=" + std::to_string(id) + c.query);
        EXPECT_EQ(column(listed["students"], "nis"), c.expected) << c.query;
        // total_students always equals the length of the filtered list, not the size of the whole
        // register.
        EXPECT_EQ(listed["total_students"], c.expected.size()) << c.query;
        if (c.expected.empty()) {
            // An empty match yields null students, not an empty array.
            EXPECT_TRUE(listed["students"].is_null()) << c.query;
        }
    }
}

TEST_F(Printing, AnExamWithoutTargetClassesRegistersEveryStudent) {
    students({{"b2", "Bima", "XI", "Sesi 1"}, {"a1", "Ayu", "X", "Sesi 1"}});
    // An empty target string puts every student on the register. Here a1 in X sorts before b2 in
    // XI.
    long long id = exam("");
    auto data = this->data("/api/admin/print/attendance?exam_id=" + std::to_string(id));
    EXPECT_EQ(column(data["students"], "nis"), (Texts{"a1", "b2"}));
}

TEST_F(Printing, OfficialReportCountsPresenceAndNamesTheAbsent) {
    students({{"n1", "Nia", "X-1", "Sesi 1"},
              {"n2", "Nur", "X-1", "Sesi 1"},
              {"n3", "Nana", "X-2", "Sesi 1"},
              {"n4", "Nyoman", "X-3", "Sesi 1"}});
    // Register X-1,X-2 holds n1, n2 and n3 (3). n1 completed and n3 in progress count as present
    // (2). n2 has no session and is the one absent.
    long long id = exam("X-1,X-2");
    session(id, "n1", "completed");
    session(id, "n3", "in_progress");

    auto data = this->data("/api/admin/print/official-report?exam_id=" + std::to_string(id));
    // Each absent entry is formatted as "full name (username - class)".
    EXPECT_EQ(data, ordered_json({{"exam_id", id},
                                  {"exam_title", "PAS IPA"},
                                  {"bank_title", "IPA Kelas 9"},
                                  {"duration", 90},
                                  {"token", "QWERTY"},
                                  {"school_name", "SMK / SMA Negeri Indonesia"},
                                  {"app_logo", "/images/kelvane-logo.png"},
                                  {"total_registered", 3},
                                  {"total_present", 2},
                                  {"total_absent", 1},
                                  {"absent_students", {"Nur (n2 - X-1)"}}}));

    // An empty register: every count 0 and no absent list.
    long long empty = exam("XII-9");
    // No student is in XII-9, so the report and the attendance list are both empty.
    data = this->data("/api/admin/print/official-report?exam_id=" + std::to_string(empty));
    EXPECT_EQ(data["total_registered"], 0);
    EXPECT_EQ(data["total_present"], 0);
    EXPECT_EQ(data["total_absent"], 0);
    EXPECT_TRUE(data["absent_students"].is_null());
    auto attendance = this->data("/api/admin/print/attendance?exam_id=" + std::to_string(empty));
    EXPECT_TRUE(attendance["students"].is_null());
    EXPECT_EQ(attendance["total_students"], 0);
}

// Question one has an extra "index" field in an option; the sheet keeps only key and text.
// Question two has NULL options and question three has options that are not JSON.
TEST_F(Printing, QuestionBankSheetWithOptionsAndKeys) {
    db_->exec("UPDATE question_banks SET description = NULL WHERE id = " + std::to_string(bank_));
    db_->exec("INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight) VALUES "
              "(" + std::to_string(bank_) + ", '<p>Ibu kota?</p>', 'PG', "
              "'[{\"key\":\"A\",\"text\":\"Semarang\",\"index\":0},{\"key\":\"B\",\"text\":\"Solo\"}]', 'A', 2.5), "
              "(" + std::to_string(bank_) + ", 'Jelaskan.', 'ESY', NULL, '', 1), "
              "(" + std::to_string(bank_) + ", 'Rusak', 'PG', '{bukan json', 'B', 1)");
    // The settings are posted before the sheet is read, so the letterhead reflects the current
    // settings rather than the defaults.
    ASSERT_EQ(admin_->Post("/api/admin/settings", R"({"school_name": "SMPN 2 Kudus", "app_logo": "/uploads/logo.png"})").status, 200);

    auto data = this->data("/api/admin/print/question-bank?bank_id=" + std::to_string(bank_));
    EXPECT_EQ(data["bank_id"], bank_);
    EXPECT_EQ(data["bank_code"], "IPA-9");
    EXPECT_EQ(data["bank_title"], "IPA Kelas 9");
    // A NULL description is returned as an empty string.
    EXPECT_EQ(data["description"], "");
    EXPECT_EQ(data["school_name"], "SMPN 2 Kudus");
    EXPECT_EQ(data["app_logo"], "/uploads/logo.png");
    EXPECT_EQ(data["total_questions"], 3);
    const auto& first = data["questions"][0];
    EXPECT_EQ(first["no"], 1);
    EXPECT_EQ(first["question_text"], "<p>Ibu kota?</p>");
    EXPECT_EQ(first["question_type"], "PG");
    // The "index" field is absent from the expected options, so the sheet passes on only key and
    // text.
    EXPECT_EQ(first["options"], json::parse(R"([{"key":"A","text":"Semarang"},{"key":"B","text":"Solo"}])"));
    EXPECT_EQ(first["score_weight"], 2.5);
    EXPECT_EQ(first["correct_key"], "A");
    // NULL options stay null, while unreadable options become an empty array (checked below).
    EXPECT_TRUE(data["questions"][1]["options"].is_null());
    EXPECT_EQ(data["questions"][2]["no"], 3);
    EXPECT_EQ(data["questions"][2]["options"], json::array()) << "unreadable options leave the list empty";
}

// Missing, non-numeric, zero and negative ids are all refused with 400 as if absent. Ids that
// parse but match nothing give 500, and the bank case includes the database's "no rows" text.
TEST_F(Printing, BadAndUnknownIds) {
    struct Case {
        std::string path;
        int status;
        std::string message;
    } cases[] = {
        {"/api/admin/print/attendance", 400, "Parameter exam_id wajib diisi"},
        {"/api/admin/print/attendance?exam_id=abc", 400, "Parameter exam_id wajib diisi"},
        {"/api/admin/print/official-report?exam_id=0", 400, "Parameter exam_id wajib diisi"},
        {"/api/admin/print/question-bank?bank_id=-2", 400, "Parameter bank_id wajib diisi"},
        {"/api/admin/print/attendance?exam_id=999999", 500, "ujian tidak ditemukan"},
        {"/api/admin/print/official-report?exam_id=999999", 500, "ujian tidak ditemukan"},
        {"/api/admin/print/question-bank?bank_id=999999", 500, "bank soal tidak ditemukan: no rows"},
    };
    for (const auto& c : cases) {
        auto res = admin_->Get(c.path);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.json().value("message", ""), c.message) << c.path;
    }
    auto officer = LoggedIn("mon_pati", "palung640");
    // A regional officer may not print a question-bank sheet.
    EXPECT_EQ(officer.Get("/api/admin/print/question-bank?bank_id=" + std::to_string(bank_)).status, 403);
}
