// Exam schedules, stages, tokens and remedial copies over HTTP.
#include <gtest/gtest.h>

#include <regex>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using ojson = nlohmann::ordered_json;

namespace {

// Fixture for the admin exam endpoints. SetUp gives every test empty exam, question and bank
// tables plus three new banks A, B and C of three questions each. That is why list totals start at
// 1 and every questions_count below is 3.
class Exams : public SuiteServer<Exams> {
protected:
public:
    // Schedule times are read in the server's zone: WIB, UTC+7.
    static TestServer::Options ServerOptions() { return {{{"TZ", "WIB-7"}}, ""}; }

protected:

    void SetUp() override {
        // A fresh admin client per test; every helper below sends through it.
        admin_ = std::make_unique<HttpClient>(Admin());
        db_ = std::make_unique<Db>(server_->db_path());
        // The banks are recreated after this, so their ids change between tests. Tests therefore
        // use bank_a_, bank_b_ and bank_c_ rather than literal ids.
        db_->exec("DELETE FROM exams; DELETE FROM questions; DELETE FROM question_banks;");
        bank_a_ = make_bank("A");
        bank_b_ = make_bank("B");
        bank_c_ = make_bank("C");
    }
    // Posts a bank with the given code and the title "Bank <code>", then adds three questions with
    // correct answer A. Only the bank's id is read back, so a failed question POST goes unnoticed
    // here and shows up later as a questions_count other than 3.
    int64_t make_bank(const std::string& code) {
        auto res = admin_->Post("/api/admin/banks", ojson{{"code", code}, {"title", "Bank " + code}}.dump());
        int64_t id = res.json()["data"]["id"].get<int64_t>();
        for (int i = 0; i < 3; ++i)
            admin_->Post("/api/admin/banks/" + std::to_string(id) + "/questions",
                         ojson{{"question_text", "Soal " + std::to_string(i)}, {"correct_answer", "A"}}.dump());
        return id;
    }
    // Returns the raw result so refusal tests can check status and message. created() instead
    // expects 201 and hands back only the "data" object.
    HttpResult create(ojson body) { return admin_->Post("/api/admin/exams", body.dump()); }
    ojson created(ojson body) {
        auto res = create(std::move(body));
        EXPECT_EQ(res.status, 201) << res.body;
        return res.json()["data"];
    }
    std::string path(int64_t id, const std::string& suffix = "") { return "/api/admin/exams/" + std::to_string(id) + suffix; }
    std::string column(int64_t id, const std::string& name) {
        return db_->text("SELECT " + name + " FROM exams WHERE id = " + std::to_string(id));
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<Db> db_;
    // Zero until SetUp stores the ids that the bank POSTs returned.
    int64_t bank_a_ = 0, bank_b_ = 0, bank_c_ = 0;
};

const std::regex kTokenPattern("[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}");

}  // namespace

// One create request exercises every normalisation at once: trimmed title, trimmed and upper-cased
// token, defaults for a zero duration and an inactive flag, a cleaned class list and a zone-less
// start time.
TEST_F(Exams, CreateAppliesRulesAndDefaults) {
    auto exam = created({{"bank_id", bank_a_}, {"title", "  Ujian Akhir  "}, {"token", " abc12x "}, {"duration_minutes", 0},
                         {"is_active", 0}, {"target_classes", {" XII IPA 1", "", "XII IPA 2 "}},
                         {"start_time", "2026-03-02T08:15"}, {"end_time", "  "}, {"randomize_questions", 1}});
    EXPECT_EQ(exam["title"], "Ujian Akhir");
    EXPECT_EQ(exam["token"], "ABC12X");
    // A duration of 0 is replaced by 60, both in the response and in the stored row checked below.
    EXPECT_EQ(exam["duration_minutes"], 60);
    // Sending is_active 0 on create still yields an active exam.
    EXPECT_EQ(exam["is_active"], 1);
    // The blank entry is dropped and the others are trimmed, then joined with commas and no
    // spaces: " XII IPA 1", "", "XII IPA 2 " becomes "XII IPA 1,XII IPA 2".
    EXPECT_EQ(exam["target_classes"], "XII IPA 1,XII IPA 2");
    // A time with no zone is read in the server zone set by ServerOptions. It comes back with
    // seconds added and an explicit +07:00 offset.
    EXPECT_EQ(exam["start_time"], "2026-03-02T08:15:00+07:00");
    // A whitespace-only end time counts as absent, and absent times are left out of the response
    // rather than sent as null.
    EXPECT_FALSE(exam.contains("end_time"));
    EXPECT_FALSE(exam.contains("stages"));
    EXPECT_EQ(exam["enable_lockdown"], 0);  // as given
    int64_t id = exam["id"];
    EXPECT_EQ(column(id, "duration_minutes"), "60");
    // The stored form uses a space where the API uses T; otherwise the column and the JSON are the
    // same text.
    EXPECT_EQ(column(id, "start_time"), "2026-03-02 08:15:00+07:00");
    EXPECT_EQ(column(id, "end_time"), "<none>");

    // Read back as the same instant.
    auto list = admin_->Get("/api/admin/exams").json();
    // The listing is a second way of reading times back. This checks that the stored value returns
    // as the same instant, and that the bank's code, title and question count are joined in.
    EXPECT_EQ(list["total"], 1);
    auto row = list["data"][0];
    EXPECT_EQ(row["start_time"], "2026-03-02T08:15:00+07:00");
    EXPECT_EQ(row["bank_code"], "A");
    EXPECT_EQ(row["bank_title"], "Bank A");
    EXPECT_EQ(row["questions_count"], 3);
    EXPECT_EQ(row["is_completed"], false);
    // The admin listing carries no per-student session fields.
    EXPECT_FALSE(row.contains("session_status"));
    EXPECT_FALSE(row.contains("session_id"));

    // Without a token the server picks one; the pattern check is all the test can assert about it.
    auto generated = created({{"bank_id", bank_a_}, {"title", "Tanpa token"}});
    EXPECT_TRUE(std::regex_match(generated["token"].get<std::string>(), kTokenPattern)) << generated["token"];
}

// Each refusal must come back as 400 with its own Indonesian message. Tokens of five and of seven
// characters share one message.
TEST_F(Exams, CreateRefusals) {
    struct Case {
        ojson body;
        std::string message;
    } cases[] = {
        {{{"bank_id", bank_a_}, {"title", "   "}}, "judul ujian tidak boleh kosong"},
        {{{"title", "Tanpa bank"}}, "bank soal ID wajib dipilih"},
        {{{"bank_id", 99999}, {"title", "Bank hilang"}}, "bank soal dengan ID 99999 tidak ditemukan"},
        {{{"bank_id", bank_a_}, {"title", "Token pendek"}, {"token", "ABCDE"}}, "token ujian harus persis 6 karakter alfanumerik"},
        {{{"bank_id", bank_a_}, {"title", "Token panjang"}, {"token", "ABCDEFG"}}, "token ujian harus persis 6 karakter alfanumerik"},
    };
    for (const auto& c : cases) {
        auto res = create(c.body);
        EXPECT_EQ(res.status, 400) << c.body.dump();
        EXPECT_EQ(res.json()["message"], c.message) << c.body.dump();
    }
    // These bodies fail as JSON before any field rule runs. A string bank_id, a string where
    // target_classes needs an array, and a fractional duration all give the "Invalid JSON payload:
    // " prefix. The third is refused for its class type even though bank_id is also missing.
    for (const char* bad : {"{", R"({"bank_id":"1","title":"x"})", R"({"title":"x","target_classes":"XII"})",
                            R"({"title":"x","duration_minutes":60.5})"}) {
        auto res = admin_->Post("/api/admin/exams", bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << bad;
    }
    // Counts the whole table, so it proves that none of the refused creates left a row.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exams"), 0);
}

// A multi-stage exam with no top-level bank_id. The stages are kept in the order sent, whatever
// stage_order says.
TEST_F(Exams, MultiStageDefaults) {
    auto exam = created({{"title", "Bertahap"}, {"is_multistage", 1},
                         {"stages", {{{"bank_id", bank_b_}, {"stage_order", 9}},
                                     {{"bank_id", bank_a_}, {"duration_minutes", 45}, {"min_duration_minutes", 10}, {"break_duration_minutes", 5}},
                                     {{"bank_id", bank_c_}}}}});
    // The exam's own bank_id is taken from the first stage in the list, not from the lowest
    // stage_order.
    EXPECT_EQ(exam["bank_id"], bank_b_);  // the first stage's bank
    // Stages are read from the listing because the create response leaves them out, as the first
    // test checks.
    auto stages = admin_->Get("/api/admin/exams").json()["data"][0]["stages"];
    ASSERT_EQ(stages.size(), 3u);
    const char* types[] = {"practice", "main", "survey"};
    const char* names[] = {"Tahap 1: Latihan / Simulasi", "Tahap 2: Soal Pokok Ujian", "Tahap 3: Survei Karakter"};
    for (int i = 0; i < 3; ++i) {
        // The sent stage_order 9 is ignored: orders are renumbered 1, 2, 3 by position, and each
        // position gets a fixed type and name.
        EXPECT_EQ(stages[i]["stage_order"], i + 1);
        EXPECT_EQ(stages[i]["stage_type"], types[i]);
        EXPECT_EQ(stages[i]["stage_name"], names[i]);
        EXPECT_EQ(stages[i]["questions_count"], 3);
    }
    // A stage sent without a duration gets 30 minutes.
    EXPECT_EQ(stages[0]["duration_minutes"], 30);
    EXPECT_EQ(stages[1]["duration_minutes"], 45);
    EXPECT_EQ(stages[1]["min_duration_minutes"], 10);
    EXPECT_EQ(stages[1]["break_duration_minutes"], 5);
    EXPECT_EQ(stages[1]["bank_code"], "A");
    // Keys are collected in order because ordered_json keeps the order the server wrote them in.
    // This pins the exact field layout of a stage.
    std::vector<std::string> keys;
    for (auto& [k, v] : stages[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "exam_id", "stage_order", "stage_name", "stage_type", "bank_id",
                                              "bank_title", "bank_code", "duration_minutes", "min_duration_minutes",
                                              "break_duration_minutes", "questions_count", "created_at"}));
}

// A stage naming an unknown bank does not fail the request. Create still answers 201 and stores
// the exam, but writes no stage rows.
TEST_F(Exams, StageWithMissingBankKeepsTheExamWithoutStages) {
    auto exam = created({{"title", "Tahap rusak"}, {"bank_id", bank_a_}, {"is_multistage", 1},
                         {"stages", {{{"bank_id", bank_a_}}, {{"bank_id", 99999}}}}});
    int64_t id = exam["id"];
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exams WHERE id = " + std::to_string(id)), 1);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + std::to_string(id)), 0);

    // An update with a bad stage keeps the stages stored before.
    auto good = admin_->Put(path(id), ojson{{"title", "Tahap rusak"}, {"bank_id", bank_a_}, {"is_multistage", 1},
                                            {"stages", {{{"bank_id", bank_a_}}, {{"bank_id", bank_b_}}}}}.dump());
    ASSERT_EQ(good.status, 200) << good.body;
    // After a valid update both stages exist, the second on bank B.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + std::to_string(id)), 2);
    // This update's second stage names a missing bank. It still answers 200, and the bank-B stage
    // from the previous update remains, so the old stages were not replaced.
    auto bad = admin_->Put(path(id), ojson{{"title", "Tahap rusak"}, {"bank_id", bank_a_}, {"is_multistage", 1},
                                           {"stages", {{{"bank_id", bank_c_}}, {{"bank_id", 99999}}}}}.dump());
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + std::to_string(id) +
                           " AND bank_id = " + std::to_string(bank_b_)), 1);
}

// PUT replaces the schedule from the body rather than patching it, with the few fields kept or
// forced that are checked below.
TEST_F(Exams, UpdateRules) {
    auto exam = created({{"bank_id", bank_a_}, {"title", "Asli"}, {"token", "KEEP01"}, {"start_time", "2026-03-02 07:00"},
                         {"end_time", "2026-03-02 12:00"}});
    int64_t id = exam["id"];
    // The body's id 424242 is ignored in favour of the one in the path. An empty token keeps the
    // stored one, is_active 0 is still stored as 1, and start_time is left out.
    auto res = admin_->Put(path(id), ojson{{"id", 424242}, {"bank_id", bank_b_}, {"title", " Baru "}, {"token", ""},
                                           {"is_active", 0}, {"end_time", "2026-03-02T13:30:00+07:00"}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["message"], "Jadwal ujian berhasil diperbarui");
    auto data = res.json()["data"];
    EXPECT_EQ(data["id"], id);
    EXPECT_EQ(data["token"], "KEEP01");
    EXPECT_EQ(data["title"], "Baru");
    EXPECT_EQ(data["bank_id"], bank_b_);
    EXPECT_EQ(data["is_active"], 1);
    EXPECT_FALSE(data.contains("start_time"));  // not sent: cleared
    EXPECT_EQ(column(id, "start_time"), "<none>");
    EXPECT_EQ(column(id, "token"), "KEEP01");
    EXPECT_EQ(column(id, "is_active"), "1");
    // An end time sent with an explicit +07:00 offset comes back unchanged.
    EXPECT_EQ(data["end_time"], "2026-03-02T13:30:00+07:00");

    // A lower-case token is upper-cased on update just as on create.
    auto lower = admin_->Put(path(id), ojson{{"bank_id", bank_b_}, {"title", "Baru"}, {"token", "new123"}}.dump());
    EXPECT_EQ(lower.json()["data"]["token"], "NEW123");
    // A two-character token is refused, so only an empty token means keep the old one.
    auto short_token = admin_->Put(path(id), ojson{{"bank_id", bank_b_}, {"title", "Baru"}, {"token", "AB"}}.dump());
    EXPECT_EQ(short_token.status, 400);
    EXPECT_EQ(short_token.json()["message"], "token ujian harus persis 6 karakter alfanumerik");

    // Every one of these is a 400, including an unknown exam id and a non-numeric id; none returns
    // 404.
    struct Case {
        std::string path, body, message;
    } cases[] = {
        {path(99999), R"({"bank_id":1,"title":"x"})", "jadwal ujian tidak ditemukan"},
        {path(id), R"({"bank_id":99999,"title":"x"})", "bank soal dengan ID 99999 tidak ditemukan"},
        {path(id), R"({"title":"x"})", "bank soal ID wajib dipilih"},
        {"/api/admin/exams/abc", "{}", "ID ujian tidak valid"},
    };
    for (const auto& c : cases) {
        auto r = admin_->Put(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
        EXPECT_EQ(r.json()["message"], c.message) << c.path << " " << c.body;
    }
    // The update path words its JSON error differently from the "Invalid JSON payload: " prefix
    // that create uses.
    auto bad_json = admin_->Put(path(id), "{oops");
    EXPECT_EQ(bad_json.status, 400);
    EXPECT_TRUE(bad_json.json()["message"].get<std::string>().starts_with("Payload JSON tidak valid: "));
}

// Toggle flips is_active on each call, so the first call on a new, active exam turns it off.
TEST_F(Exams, ToggleAndRegenerateToken) {
    int64_t id = created({{"bank_id", bank_a_}, {"title", "Saklar"}})["id"];
    auto off = admin_->Send("PATCH", path(id, "/toggle"));
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(off.json()["message"], "Status ujian berhasil diubah menjadi nonaktif");
    EXPECT_EQ(off.json()["is_active"], false);
    auto on = admin_->Send("PATCH", path(id, "/toggle"));
    EXPECT_EQ(on.json()["message"], "Status ujian berhasil diubah menjadi aktif");
    EXPECT_EQ(on.json()["is_active"], true);
    // An unknown id on toggle is a 500. Its message ends with a lower layer's English text, unlike
    // the 400s that update gives.
    auto unknown = admin_->Send("PATCH", path(99999, "/toggle"));
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(unknown.json()["message"], "Gagal mengubah status ujian: exam with ID 99999 not found");

    // With an empty body the server generates a token and stores it, as the column check shows.
    auto fresh = admin_->Post(path(id, "/regenerate-token"), "");
    ASSERT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.json()["message"], "Token ujian berhasil diperbarui");
    std::string token = fresh.json()["token"];
    EXPECT_TRUE(std::regex_match(token, kTokenPattern)) << token;
    EXPECT_EQ(column(id, "token"), token);
    // A token in the body is trimmed, upper-cased and stored instead of a generated one.
    EXPECT_EQ(admin_->Post(path(id, "/regenerate-token"), R"({"token":" zz99aa "})").json()["token"], "ZZ99AA");
    EXPECT_EQ(column(id, "token"), "ZZ99AA");
    // A body that is not JSON is not refused here; the request is still answered 200.
    auto garbage = admin_->Post(path(id, "/regenerate-token"), "not json");
    EXPECT_EQ(garbage.status, 200);
    // A token of the wrong length is refused, with a shorter message than create gives for the
    // same rule.
    auto too_short = admin_->Post(path(id, "/regenerate-token"), R"({"token":"abc"})");
    EXPECT_EQ(too_short.status, 400);
    EXPECT_EQ(too_short.json()["message"], "token harus persis 6 karakter");
}

// Sessions, answers, violations, snapshots and results are inserted straight into the database,
// since no endpoint used here makes them. Stats and delete are then checked against them.
TEST_F(Exams, StatsAndDeleteCascade) {
    int64_t id = created({{"bank_id", bank_a_}, {"title", "Hapus"}})["id"];
    std::string exam = std::to_string(id);
    // The first of bank A's questions; question + 1 below is taken to be the second one.
    int64_t question = db_->integer("SELECT MIN(id) FROM questions WHERE bank_id = " + std::to_string(bank_a_));
    db_->exec("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) VALUES (700, " + exam + ", 8, 'T'), (701, " + exam + ", 9, 'T')");
    // Of the three answers, one is 'A', one is only spaces and one is NULL. The expected
    // answer_count of 1 shows that blank and NULL answers are not counted.
    db_->exec("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (700, " + std::to_string(question) +
              ", 'A'), (700, " + std::to_string(question + 1) + ", '   '), (701, " + std::to_string(question) + ", NULL)");
    db_->exec("INSERT INTO session_violations (session_id, violation_type) VALUES (700, 'tab_switch')");
    db_->exec("INSERT INTO session_snapshots (session_id, snapshot_url) VALUES (700, '/uploads/snapshots/x.jpg')");
    db_->exec("INSERT INTO results (session_id, user_id, exam_id) VALUES (700, 8, " + exam + ")");

    auto stats = admin_->Get(path(id, "/stats")).json();
    EXPECT_EQ(stats["session_count"], 2);
    EXPECT_EQ(stats["answer_count"], 1);
    EXPECT_EQ(stats["has_data"], true);

    auto deleted = admin_->Delete(path(id));
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.json()["message"], "Ujian berhasil dihapus");
    // Deleting the exam must empty all five tables, since every row inserted above belongs to this
    // exam's sessions.
    for (const char* table : {"exam_sessions", "student_answers", "session_violations", "session_snapshots", "results"})
        EXPECT_EQ(db_->integer(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    auto after = admin_->Get(path(id, "/stats")).json();
    EXPECT_EQ(after["session_count"], 0);
    EXPECT_EQ(after["answer_count"], 0);
    EXPECT_EQ(after["has_data"], false);
    // Deleting an exam that does not exist is still answered 200.
    EXPECT_EQ(admin_->Delete(path(99999)).status, 200);
    // Zero and negative ids are refused just like non-numeric ones.
    for (const char* id_text : {"0", "-3", "abc"}) {
        auto res = admin_->Get(std::string("/api/admin/exams/") + id_text + "/stats");
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.json()["message"], "ID ujian tidak valid");
    }
}

// The source is multi-stage without a top-level bank, with proctoring flags set and two stages:
// one with its own duration and one with its own name.
TEST_F(Exams, RemedialCopies) {
    auto source = created({{"title", "Matematika"}, {"is_multistage", 1}, {"duration_minutes", 90},
                           {"min_duration_minutes", 20}, {"enable_webcam", 1}, {"enable_lockdown", 1},
                           {"randomize_options", 1}, {"target_classes", {"XII IPA 1"}},
                           {"start_time", "2026-01-05 07:00"}, {"end_time", "2026-01-05 09:00"},
                           {"stages", {{{"bank_id", bank_a_}, {"duration_minutes", 10}}, {{"bank_id", bank_b_}, {"stage_name", "Inti"}}}}});
    int64_t source_id = source["id"];
    // With no new title, token or duration, the copy takes the source title prefixed with
    // "[Remedial] ", a generated token and the source's duration.
    auto res = admin_->Post("/api/admin/exams/create-remedial",
                            ojson{{"source_exam_id", source_id}, {"kkm", 75}, {"mode", "below_kkm"}}.dump());
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.json()["message"], "Jadwal remedial / susulan berhasil dibuat");
    auto copy = res.json()["data"];
    EXPECT_EQ(copy["title"], "[Remedial] Matematika");
    // Generated remedial tokens are REM followed by a number from 100 to 999, a different form
    // from kTokenPattern.
    EXPECT_TRUE(std::regex_match(copy["token"].get<std::string>(), std::regex("REM[1-9][0-9]{2}"))) << copy["token"];
    EXPECT_EQ(copy["duration_minutes"], 90);
    // KKM is printed with one decimal, so 75 appears as 75.0.
    EXPECT_EQ(copy["description"], "Remedial/Susulan untuk: Matematika (KKM: 75.0, Mode: below_kkm)");
    // Lockdown is switched off on the copy even though the source had it on. Webcam, minimum
    // duration, classes and times are carried over.
    EXPECT_EQ(copy["enable_lockdown"], 0);
    EXPECT_EQ(copy["enable_webcam"], 1);
    EXPECT_EQ(copy["min_duration_minutes"], 20);
    EXPECT_EQ(copy["is_active"], 1);
    EXPECT_EQ(copy["target_classes"], "XII IPA 1");
    EXPECT_EQ(copy["start_time"], "2026-01-05T07:00:00+07:00");
    EXPECT_EQ(copy["end_time"], "2026-01-05T09:00:00+07:00");
    int64_t copy_id = copy["id"];
    // Both stages are copied with their names and per-stage durations.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + std::to_string(copy_id)), 2);
    EXPECT_EQ(db_->text("SELECT stage_name FROM exam_stages WHERE exam_id = " + std::to_string(copy_id) + " AND stage_order = 2"), "Inti");
    EXPECT_EQ(db_->integer("SELECT duration_minutes FROM exam_stages WHERE exam_id = " + std::to_string(copy_id) + " AND stage_order = 1"), 10);

    // Overrides: the new title is trimmed and the new token is only upper-cased. At four
    // characters the token is accepted here, although create insists on six.
    auto named = admin_->Post("/api/admin/exams/create-remedial",
                              ojson{{"source_exam_id", source_id}, {"new_title", " Susulan "}, {"new_token", "ab12"},
                                    {"duration_minutes", 45}, {"kkm", 70.25}, {"mode", "absent"}}.dump());
    ASSERT_EQ(named.status, 201);
    EXPECT_EQ(named.json()["data"]["title"], "Susulan");
    EXPECT_EQ(named.json()["data"]["token"], "AB12");
    EXPECT_EQ(named.json()["data"]["duration_minutes"], 45);
    // 70.25 is printed with one decimal as 70.2.
    EXPECT_EQ(named.json()["data"]["description"], "Remedial/Susulan untuk: Matematika (KKM: 70.2, Mode: absent)");

    // A source id of 0 is treated the same as a missing one.
    struct Case {
        std::string body, message;
    } cases[] = {
        {R"({"source_exam_id":0})", "ID jadwal ujian sumber wajib diisi"},
        {"{}", "ID jadwal ujian sumber wajib diisi"},
        {R"({"source_exam_id":99999})", "jadwal ujian sumber tidak ditemukan"},
    };
    for (const auto& c : cases) {
        auto r = admin_->Post("/api/admin/exams/create-remedial", c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.json()["message"], c.message) << c.body;
    }
    // Create-remedial shares create's wording for malformed JSON.
    EXPECT_TRUE(admin_->Post("/api/admin/exams/create-remedial", "[").json()["message"].get<std::string>().starts_with("Invalid JSON payload: "));
}

// The officer account may read the exam list but gets 403 on every write and on stats. A student
// gets 403 even on the list, and a client with no login gets 401.
TEST_F(Exams, OfficersReadTheListOnly) {
    int64_t id = created({{"bank_id", bank_a_}, {"title", "Baca saja"}})["id"];
    auto officer = server_->Client();
    ASSERT_EQ(officer.Login("mon_pati", "palung640").status, 200);
    EXPECT_EQ(officer.Get("/api/admin/exams").status, 200);
    EXPECT_EQ(officer.Post("/api/admin/exams", R"({"bank_id":1,"title":"x"})").status, 403);
    EXPECT_EQ(officer.Delete(path(id)).status, 403);
    EXPECT_EQ(officer.Send("PATCH", path(id, "/toggle")).status, 403);
    EXPECT_EQ(officer.Get(path(id, "/stats")).status, 403);
    auto student = server_->Client();
    ASSERT_EQ(student.Login("siswa01", "907518").status, 200);
    EXPECT_EQ(student.Get("/api/admin/exams").status, 403);
    EXPECT_EQ(server_->Client().Get("/api/admin/exams").status, 401);
    // The refused toggle left the exam active.
    EXPECT_EQ(column(id, "is_active"), "1");
}
