// Item analysis and leaderboard over the real server: the grading pass, the
// JSON shapes, ids, access and regions, the CSV bytes and the workbook.

#include <regex>

#include "session_fixture.hpp"
#include "support/python_check.hpp"

using namespace taruvo::test;

namespace {

// The password of the seeded officer accounts, used to log them in through the server.
constexpr const char* kOfficerPassword = "palung640";
// Four options with keys A to D. Their order is the order the distractors come back in.
constexpr const char* kFourOptions =
    R"([{"key":"A","text":"satu"},{"key":"B","text":"dua"},{"key":"C","text":"tiga"},{"key":"D","text":"empat"}])";

// The keys in the order the object holds them. The tests compare these lists, which fixes the
// order the server writes fields in.
std::vector<std::string> keys_of(const ojson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Writes rows straight into the database and leaves grading to the server. It first deletes any
// user whose name starts with "ana", so the names these helpers create are free.
class Analytics : public SessionTest<Analytics> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        db_->exec("DELETE FROM users WHERE username LIKE 'ana%'");
    }

    // Binds the values to the 1-based placeholders, with nullopt becoming NULL. It returns
    // SQLite's last insert rowid, which is the new row's id.
    int64_t insert(const std::string& sql, const std::vector<std::optional<std::string>>& values) {
        SQLite::Statement stmt(db_->raw(), sql);
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i]) stmt.bind(static_cast<int>(i + 1), *values[i]);
            else stmt.bind(static_cast<int>(i + 1));  // NULL
        }
        stmt.exec();
        return db_->raw().getLastInsertRowid();
    }
    // A student with a placeholder password. School, region and class may each be NULL.
    int64_t new_student(const std::string& username, std::optional<std::string> school,
                        std::optional<std::string> cabang, std::optional<std::string> class_name = "XII IPA 1") {
        return insert("INSERT INTO users (username, password_hash, full_name, role, class_name, school, cabang) "
                      "VALUES (?, 'x', ?, 'student', ?, ?, ?)",
                      {username, "Nama " + username, class_name, school, cabang});
    }
    // A session for the exam and student with a fixed token. end_time stays NULL unless one is
    // given.
    int64_t new_session(int64_t exam, int64_t user, const std::string& status,
                        std::optional<std::string> end_time = std::nullopt) {
        return insert("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, end_time) VALUES (?, ?, 'T', ?, ?)",
                      {std::to_string(exam), std::to_string(user), status, end_time});
    }
    void new_answer(int64_t session, int64_t question, const std::string& text) {
        insert("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (?, ?, ?)",
               {std::to_string(session), std::to_string(question), text});
    }
    // passed is set only at 75 percent or more, so 74.88 stores 0.
    void new_result(int64_t session, int64_t user, int64_t exam, double total, double max, double percentage) {
        insert("INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               {std::to_string(session), std::to_string(user), std::to_string(exam), fmt_number(total),
                fmt_number(max), fmt_number(percentage), percentage >= 75 ? "1" : "0"});
    }
    // Seventeen significant digits are enough to round-trip any double, so the stored REAL equals
    // the computed value.
    static std::string fmt_number(double v) {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    }
    // A completed session with a result, for the leaderboard.
    int64_t graded(int64_t exam, const std::string& username, std::optional<std::string> school,
                   std::optional<std::string> cabang, double percentage, const std::string& end_time) {
        // The score is percentage / 5 out of 20, so 90 stores 18/20 and 74.88 stores 14.976/20.
        int64_t user = new_student(username, std::move(school), std::move(cabang));
        int64_t session = new_session(exam, user, "completed", end_time);
        new_result(session, user, exam, percentage / 5, 20, percentage);
        return session;
    }
    // Creates the exam through the API helper and returns its id.
    int64_t exam_on(int64_t bank, const std::string& title, const std::string& token) {
        return exam({{"bank_id", bank}, {"token", token}, {"title", title}})["id"];
    }
    long long results_of(int64_t exam) {
        return db_->integer("SELECT COUNT(*) FROM results WHERE exam_id = " + std::to_string(exam));
    }
};

}  // namespace

// ---- Item analysis ------------------------------------------------------

TEST_F(Analytics, ItemAnalysisGradesFirstAndAnswersInItsShape) {
    // Question 1 is options-based with key C and weight 2, question 2 has no options with answer
    // "Jakarta" and stored weight 0, and question 3 uses the digit key "2".
    int64_t bank_id = bank({{"PG", kFourOptions, "C", 2}, {"SKT", "", "Jakarta", 0}, {"PG", kFourOptions, "2", 1}});
    int64_t exam_id = exam_on(bank_id, "Ujian Analisis", "ANAL01");
    auto q = question_ids(bank_id);
    // Five finished students, none graded yet; one still working.
    const std::vector<std::vector<std::string>> answers = {
        {"C", "jakarta", "C"}, {"2", "Jakarta ", "2"}, {"C", "Bandung", "A"}, {"A", "", "C"}, {"B", "Solo", "D"}};
    for (size_t i = 0; i < answers.size(); ++i) {
        int64_t session = new_session(exam_id, new_student("ana" + std::to_string(i), "SMA", "Kab. Pati"), "completed");
        for (size_t j = 0; j < 3; ++j) new_answer(session, q[j], answers[i][j]);
    }
    // Still in progress, so it is neither graded nor counted as a participant.
    int64_t running = new_session(exam_id, new_student("ana9", "SMA", "Kab. Pati"), "in_progress");
    new_answer(running, q[0], "C");
    // No results exist yet, so any results after the request were made by the request itself.
    ASSERT_EQ(results_of(exam_id), 0);

    auto res = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(results_of(exam_id), 5);  // the completed ones were graded first
    ojson body = res.json();
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"status", "data"}));
    ojson data = body["data"];
    EXPECT_EQ(keys_of(data), (std::vector<std::string>{"exam_id", "exam_title", "bank_code", "summary", "questions"}));
    EXPECT_EQ(data["exam_id"], exam_id);
    EXPECT_EQ(data["exam_title"], "Ujian Analisis");
    EXPECT_TRUE(data["bank_code"].get<std::string>().starts_with("B"));

    ojson summary = data["summary"];
    EXPECT_EQ(keys_of(summary),
              (std::vector<std::string>{"total_participants", "total_questions", "average_score", "highest_score",
                                        "lowest_score", "standard_deviation", "reliability_kr20",
                                        "reliability_category", "count_very_feasible", "count_feasible",
                                        "count_needs_revision", "count_unfeasible"}));
    EXPECT_EQ(summary["total_participants"], 5);
    EXPECT_EQ(summary["total_questions"], 3);
    // Weights 2, 1 (stored 0), 1: scores 4/4, 4/4, 2/4, 1/4, 0/4.
    EXPECT_EQ(summary["highest_score"], 100);
    EXPECT_EQ(summary["lowest_score"], 0);
    EXPECT_EQ(summary["average_score"], 55);
    EXPECT_EQ(summary["standard_deviation"], 40);  // √((45² + 45² + 5² + 30² + 55²) / 5)
    const int verdicts = summary["count_very_feasible"].get<int>() + summary["count_feasible"].get<int>() +
                         summary["count_needs_revision"].get<int>() + summary["count_unfeasible"].get<int>();
    // Each question gets exactly one verdict, so the four counts add up to the question count.
    EXPECT_EQ(verdicts, 3);

    ASSERT_EQ(data["questions"].size(), 3u);
    ojson first = data["questions"][0];
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"question_id", "number", "question_text", "question_type", "score_weight",
                                        "correct_answer", "total_participants", "total_correct", "total_incorrect",
                                        "total_unanswered", "difficulty_index", "difficulty_category",
                                        "discrimination_index", "discrimination_category", "feasibility_status",
                                        "recommendation", "distractors"}));
    EXPECT_EQ(first["question_id"], q[0]);
    EXPECT_EQ(first["number"], 1);
    EXPECT_EQ(first["score_weight"], 2);
    EXPECT_EQ(first["total_correct"], 3);  // C, 2 (= C), C
    EXPECT_EQ(first["total_incorrect"], 2);
    EXPECT_EQ(first["total_unanswered"], 0);
    // Three right out of five gives P = 3 / 5 = 0.6.
    EXPECT_EQ(first["difficulty_index"], 0.6);
    EXPECT_EQ(first["difficulty_category"], "Sedang");
    // Groups of round(1.35) = 1: the best student (right) and the worst (B).
    EXPECT_EQ(first["discrimination_index"], 1);
    EXPECT_EQ(first["feasibility_status"], "Sangat Layak");
    ASSERT_EQ(first["distractors"].size(), 4u);
    // Index 2 is option C, because distractors follow the option order.
    ojson c = first["distractors"][2];
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"key", "text", "count", "percentage", "upper_count", "lower_count",
                                                    "is_correct"}));
    EXPECT_EQ(c["key"], "C");
    EXPECT_EQ(c["text"], "tiga");
    EXPECT_EQ(c["count"], 3);  // the digit 2 counts for C
    EXPECT_EQ(c["percentage"], 60);
    // The upper group, one student scoring 4/4, chose C. The lower group, the 0/4 student, chose
    // B, as the check on distractors[1] shows.
    EXPECT_EQ(c["upper_count"], 1);
    EXPECT_EQ(c["lower_count"], 0);
    EXPECT_EQ(c["is_correct"], true);
    EXPECT_EQ(first["distractors"][1]["lower_count"], 1);
    EXPECT_EQ(first["distractors"][1]["is_correct"], false);

    ojson second = data["questions"][1];
    EXPECT_FALSE(second.contains("distractors"));  // no options
    EXPECT_EQ(second["score_weight"], 1);          // stored 0 reads as 1
    // "jakarta" and "Jakarta " are right, "Bandung" and "Solo" are wrong, and the empty text is
    // unanswered.
    EXPECT_EQ(second["total_correct"], 2);
    EXPECT_EQ(second["total_unanswered"], 1);
    EXPECT_TRUE(data["questions"][2]["distractors"][2]["is_correct"]);  // key 2 is option C

    // Listing again grades nothing more and reads the same.
    auto again = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis").json();
    EXPECT_EQ(again["data"], data);
}

// With no completed sessions, the summary and each question hold their empty defaults, and the
// options are still listed with zero counts.
TEST_F(Analytics, ItemAnalysisWithoutParticipants) {
    int64_t exam_id = exam_on(bank({{"PG", kFourOptions, "A", 1}}), "Kosong", "ANAL02");
    auto data = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis").json()["data"];
    EXPECT_EQ(data["summary"]["total_participants"], 0);
    EXPECT_EQ(data["summary"]["reliability_category"], "");
    EXPECT_EQ(data["summary"]["average_score"], 0);
    ojson q = data["questions"][0];
    EXPECT_EQ(q["feasibility_status"], "Belum Dianalisis");
    EXPECT_EQ(q["recommendation"], "Belum ada siswa yang menyelesaikan ujian ini.");
    EXPECT_EQ(q["difficulty_category"], "-");
    EXPECT_EQ(q["distractors"].size(), 4u);
    EXPECT_EQ(q["distractors"][0]["count"], 0);
}

// Zero, negative, fractional and out-of-range ids all fail with the same 400 before any lookup. An
// unknown id gets 500 with the lookup's message.
TEST_F(Analytics, BadAndUnknownExamIds) {
    for (const char* path : {"/item-analysis", "/item-analysis/export"}) {
        for (const char* id : {"abc", "0", "-4", "1.5", "99999999999999999999"}) {
            auto res = admin_->Get(std::string("/api/admin/exams/") + id + path);
            EXPECT_EQ(res.status, 400) << id << path;
            EXPECT_EQ(res.json()["message"], "ID ujian tidak valid") << id << path;
        }
        auto unknown = admin_->Get(std::string("/api/admin/exams/987654") + path);
        EXPECT_EQ(unknown.status, 500) << path;
        EXPECT_EQ(unknown.json()["message"], "jadwal ujian tidak ditemukan") << path;
    }
    // An exam whose bank is gone (only possible with the foreign keys off).
    int64_t bank_id = simple_bank(1);
    int64_t exam_id = exam_on(bank_id, "Yatim", "ANAL03");
    // Foreign keys are off only for the delete, so the exam row stays with a bank_id that points
    // nowhere.
    db_->exec("PRAGMA foreign_keys = OFF; DELETE FROM question_banks WHERE id = " + std::to_string(bank_id) +
              "; PRAGMA foreign_keys = ON;");
    auto orphan = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis");
    // A missing bank reads the same as a missing exam.
    EXPECT_EQ(orphan.status, 500);
    EXPECT_EQ(orphan.json()["message"], "jadwal ujian tidak ditemukan");
}

TEST_F(Analytics, ItemAnalysisCSVBytes) {
    // With the 200-character text, the CSV keeps 147 characters and appends "...", 150 in all.
    const std::string long_text(200, 'T');
    int64_t bank_id = bank({{"PG", kFourOptions, "A", 1}});
    auto q = question_ids(bank_id);
    db_->exec("UPDATE questions SET question_text = '" + long_text + "' WHERE id = " + std::to_string(q[0]));
    // The title has spaces and double quotes, to check how the download's file name is built.
    int64_t exam_id = exam_on(bank_id, "UAS \"Akhir\" 2025", "ANAL04");
    int64_t session = new_session(exam_id, new_student("ana1", "SMA", "Kab. Pati"), "completed");
    new_answer(session, q[0], "A");

    auto res = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis/export");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "text/csv; charset=utf-8");
    // Spaces become "_", the quotes stay and are escaped inside the header.
    EXPECT_TRUE(std::regex_match(res.header("Content-Disposition"),
                                 std::regex(R"re(attachment; filename="Analisis_Butir_Soal_UAS_\\"Akhir\\"_2025_\d{8}_\d{6}\.csv")re")))
        << res.header("Content-Disposition");
    // One participant: P = 1, D = 0. The recommendation holds a comma, so
    // it is quoted.
    const std::string expected =
        std::string("\xEF\xBB\xBF") +
        "No Soal,Tipe Soal,Teks Soal,Kunci Jawaban,Bobot,Total Siswa,Jumlah Benar,Jumlah Salah,Jumlah Kosong,"
        "Tingkat Kesukaran (P),Kategori Kesukaran,Daya Pembeda (D),Kategori Daya Pembeda,Status Kelayakan,"
        "Rekomendasi\n" +
        "1,PG," + std::string(147, 'T') + "...,A,1.00,1,1,0,0,1.00,Mudah,0.00,Buruk,Tidak Layak," +
        "\"Daya pembeda rendah / jelek. Soal tidak mampu membedakan kelompok siswa pandai dan lemah, "
        "direkomendasikan direvisi total atau diganti.\"\n";
    EXPECT_EQ(res.body, expected);
}

// An officer may view the analysis but not export it, a student is refused, and a request without
// a credential gets 401.
TEST_F(Analytics, ItemAnalysisAccess) {
    int64_t exam_id = exam_on(simple_bank(1), "Akses", "ANAL05");
    const std::string path = "/api/admin/exams/" + std::to_string(exam_id) + "/item-analysis";
    auto officer = LoggedIn("mon_semarang", kOfficerPassword);
    EXPECT_EQ(officer.Get(path).status, 200);
    EXPECT_EQ(officer.Get(path + "/export").status, 403);  // the export is for staff only
    auto siswa = student("siswa01");
    EXPECT_EQ(siswa.Get(path).status, 403);
    EXPECT_EQ(server_->Client().Get(path).status, 401);
    EXPECT_EQ(server_->Client().Get(path + "/export").status, 401);
}

// ---- Leaderboard --------------------------------------------------------

class Leaderboard : public Analytics {
protected:
    // Exam "UAS Kelas 9/A":
    //   SMA Satu, Kota Semarang: 90, 90, 74.88 completed (one spelled with
    //   spaces around), 3 in progress;
    //   SMA Dua, Kab. Pati: 64.94 twice;
    //   no school, no region: 50;
    //   SMA Tiga, Kab. Banyumas: in progress only.
    // A newer exam has one completed session, older than all of these.
    void SetUp() override {
        Analytics::SetUp();
        bank_ = simple_bank(2);
        exam_ = exam_on(bank_, "UAS Kelas 9/A", "LEAD01");
        newer_ = exam_on(bank_, "Ujian Baru", "LEAD02");
        // The newer exam's only completed session ended at 00:00, before every session of exam_.
        // The default exam is therefore exam_, the exam of the latest completed session.
        graded(newer_, "ana_new", "SMA Lain", "Kota Surakarta", 100, "2025-03-14 00:00:00");
        graded(exam_, "ana_s1", "SMA Satu", "Kota Semarang", 90, "2025-03-14 02:00:00");
        // The padded school name is counted as "SMA Satu" after trimming, which is why that school
        // shows 3 completed students.
        graded(exam_, "ana_s2", "  SMA Satu ", "Kota Semarang", 90, "2025-03-14 01:00:00");
        graded(exam_, "ana_s3", "SMA Satu", " Kota Semarang", 74.88, "2025-03-14 01:30:00");
        for (int i = 0; i < 3; ++i)
            new_session(exam_, new_student("ana_r" + std::to_string(i), "SMA Satu", "Kota Semarang"), "in_progress");
        graded(exam_, "ana_d1", "SMA Dua", "Kab. Pati", 64.94, "2025-03-14 03:00:00");
        graded(exam_, "ana_d2", "SMA Dua", "Kab. Pati", 64.94, "2025-03-14 03:00:00");
        // A NULL school and a blank region fall into the "Sekolah Tanpa Nama" and "Pusat /
        // Mandiri" groups.
        graded(exam_, "ana_x", std::nullopt, "  ", 50, "2025-03-14 04:00:00");
        new_session(exam_, new_student("ana_t", "SMA Tiga", "Kab. Banyumas"), "in_progress");
    }
    int64_t bank_ = 0, exam_ = 0, newer_ = 0;
};

TEST_F(Leaderboard, RanksTheExamOfTheLatestCompletedSession) {
    auto res = admin_->Get("/api/admin/leaderboard");
    ASSERT_EQ(res.status, 200) << res.body;
    ojson body = res.json();
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"status", "data"}));
    ojson data = body["data"];
    EXPECT_EQ(keys_of(data), (std::vector<std::string>{"exam_id", "exam_title", "cabang", "summary", "schools",
                                                       "regionals", "top_students"}));
    EXPECT_EQ(data["exam_id"], exam_);  // not the newest exam, not all exams
    EXPECT_EQ(data["exam_title"], "UAS Kelas 9/A");
    EXPECT_EQ(data["cabang"], "");

    ojson schools = data["schools"];
    ASSERT_EQ(schools.size(), 3u) << schools.dump();
    EXPECT_EQ(keys_of(schools[0]),
              (std::vector<std::string>{"rank", "school_name", "cabang_name", "total_participants", "completed_students",
                                        "avg_score", "avg_percentage", "max_score", "min_score", "pass_count",
                                        "pass_rate", "performance_grade"}));
    // For SMA Satu, participants are 3 completed plus 3 in progress = 6. avg_score is (18 + 18 +
    // 14.976) / 3 = 16.99 and avg_percentage is (90 + 90 + 74.88) / 3 = 84.96, shown as 85. The
    // pass rate is 2 / 3 = 66.7.
    EXPECT_EQ(schools[0], (ojson{{"rank", 1}, {"school_name", "SMA Satu"}, {"cabang_name", "Kota Semarang"},
                                 {"total_participants", 6}, {"completed_students", 3}, {"avg_score", 16.99},
                                 {"avg_percentage", 85}, {"max_score", 18}, {"min_score", 14.98}, {"pass_count", 2},
                                 {"pass_rate", 66.7}, {"performance_grade", "Sangat Baik (A)"}}));
    EXPECT_EQ(schools[1]["school_name"], "SMA Dua");
    EXPECT_EQ(schools[1]["avg_percentage"], 64.9);
    EXPECT_EQ(schools[1]["performance_grade"], "Perlu Bimbingan (D)");
    EXPECT_EQ(schools[2]["school_name"], "Sekolah Tanpa Nama");
    EXPECT_EQ(schools[2]["cabang_name"], "Pusat / Mandiri");
    EXPECT_EQ(schools[2]["rank"], 3);

    ojson regions = data["regionals"];
    // SMA Tiga has only an in-progress session, so Kab. Banyumas gets no region row.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(keys_of(regions[0]),
              (std::vector<std::string>{"rank", "cabang_name", "total_schools", "total_participants",
                                        "completed_students", "avg_score", "avg_percentage", "max_score", "min_score",
                                        "pass_count", "pass_rate"}));
    EXPECT_EQ(regions[0]["cabang_name"], "Kota Semarang");
    EXPECT_EQ(regions[0]["total_schools"], 1);
    EXPECT_EQ(regions[0]["total_participants"], 6);
    EXPECT_EQ(regions[1]["cabang_name"], "Kab. Pati");
    EXPECT_EQ(regions[2]["cabang_name"], "Pusat / Mandiri");

    ojson top = data["top_students"];
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(keys_of(top[0]),
              (std::vector<std::string>{"rank", "user_id", "username", "full_name", "school_name", "cabang_name",
                                        "class_name", "total_score", "max_score", "percentage", "passed",
                                        "correct_count", "total_questions", "completion_time"}));
    // Equal percentage and score: the earlier end first.
    EXPECT_EQ(top[0]["username"], "ana_s2");
    EXPECT_EQ(top[0]["school_name"], "SMA Satu");
    // The completion time comes back as ISO 8601 with a trailing Z.
    EXPECT_EQ(top[0]["completion_time"], "2025-03-14T01:00:00Z");
    EXPECT_EQ(top[1]["username"], "ana_s1");
    // 74.88 is rounded to 74.9, and its score 14.976 to 14.98. It is below 75, so passed is 0.
    EXPECT_EQ(top[2]["percentage"], 74.9);
    EXPECT_EQ(top[2]["total_score"], 14.98);
    EXPECT_EQ(top[2]["passed"], 0);
    EXPECT_EQ(top[5]["school_name"], "Sekolah Tanpa Nama");
    // simple_bank(2) has two questions.
    EXPECT_EQ(top[5]["total_questions"], 2);

    ojson summary = data["summary"];
    // The grand mean score is (18 + 18 + 14.976 + 12.988 + 12.988 + 10) / 6 = 14.49. The grand
    // mean percent is 434.76 / 6 = 72.46, shown as 72.5.
    EXPECT_EQ(summary, (ojson{{"total_participants", 6}, {"total_schools", 3}, {"total_cabang", 3},
                              {"grand_mean_score", 14.49}, {"grand_mean_percent", 72.5}, {"top_school", "SMA Satu"},
                              {"top_school_avg", 85}, {"top_cabang", "Kota Semarang"}, {"top_cabang_avg", 85},
                              {"top_scorer_name", "Nama ana_s2"}, {"top_scorer_school", "SMA Satu"},
                              {"top_scorer_score", 90}}));

    // An explicit exam id ranks that exam.
    auto newer = admin_->Get("/api/admin/leaderboard?exam_id=" + std::to_string(newer_)).json()["data"];
    EXPECT_EQ(newer["exam_title"], "Ujian Baru");
    EXPECT_EQ(newer["schools"].size(), 1u);
}

TEST_F(Leaderboard, TheRegionFilterNarrowsSchoolsAndStudentsOnly) {
    // The requested region is trimmed before use, and it narrows schools and top students.
    // Regions, total_cabang and top_cabang still cover the whole exam.
    auto data = admin_->Get("/api/admin/leaderboard?exam_id=" + std::to_string(exam_) + "&cabang=%20Kab.%20Pati%20")
                    .json()["data"];
    EXPECT_EQ(data["cabang"], "Kab. Pati");
    ASSERT_EQ(data["schools"].size(), 1u);
    EXPECT_EQ(data["schools"][0]["school_name"], "SMA Dua");
    EXPECT_EQ(data["top_students"].size(), 2u);
    EXPECT_EQ(data["regionals"].size(), 3u);
    EXPECT_EQ(data["summary"]["total_cabang"], 3);
    EXPECT_EQ(data["summary"]["top_cabang"], "Kota Semarang");
    EXPECT_EQ(data["summary"]["top_school"], "SMA Dua");

    // "Semua" turns the filter off.
    auto all = admin_->Get("/api/admin/leaderboard?exam_id=" + std::to_string(exam_) + "&cabang=Semua").json()["data"];
    EXPECT_EQ(all["schools"].size(), 3u);
}

// The workbook's A2 names the officer's region. B7 holds the one school and B8 is empty, so the
// file was narrowed the same way as the JSON.
TEST_F(Leaderboard, OfficersSeeTheirOwnRegion) {
    auto semarang = LoggedIn("mon_semarang", kOfficerPassword);
    auto data = semarang.Get("/api/admin/leaderboard?exam_id=" + std::to_string(exam_) + "&cabang=Kab.%20Pati").json()["data"];
    EXPECT_EQ(data["cabang"], "Kota Semarang");
    ASSERT_EQ(data["schools"].size(), 1u);
    EXPECT_EQ(data["schools"][0]["school_name"], "SMA Satu");
    EXPECT_EQ(data["regionals"].size(), 3u);

    auto korwil = LoggedIn("korwil_jateng", kOfficerPassword);
    auto pati = korwil.Get("/api/admin/leaderboard?exam_id=" + std::to_string(exam_) + "&cabang=Kab.%20Pati").json()["data"];
    EXPECT_EQ(pati["cabang"], "Kab. Pati");
    EXPECT_EQ(pati["schools"][0]["school_name"], "SMA Dua");

    // The workbook follows the same rule.
    auto file = semarang.Get("/api/admin/leaderboard/export-excel?exam_id=" + std::to_string(exam_) + "&cabang=Kab.%20Pati");
    ASSERT_EQ(file.status, 200);
    auto [status, output] = RunPythonOn(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Peringkat Sekolah"]
print(ws["A2"].value)
print(ws["B7"].value, ws["B8"].value)
)PY", file.body);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("| Wilayah: Kota Semarang |"), std::string::npos) << output;
    EXPECT_NE(output.find("SMA Satu None"), std::string::npos) << output;

    EXPECT_EQ(student("siswa01").Get("/api/admin/leaderboard").status, 403);
    EXPECT_EQ(server_->Client().Get("/api/admin/leaderboard/export-excel").status, 401);
}

// Percentages run from 0 to 54. The list keeps the top 50, from 54 down to 5, while the summary
// still counts all 55 participants.
TEST_F(Leaderboard, AtMostFiftyStudents) {
    int64_t big = exam_on(bank_, "Ujian Besar", "LEAD03");
    for (int i = 0; i < 55; ++i) graded(big, "ana_b" + std::to_string(i), "SMA Besar", "Kab. Pati", i, "2025-03-14 05:00:00");
    auto data = admin_->Get("/api/admin/leaderboard?exam_id=" + std::to_string(big)).json()["data"];
    ASSERT_EQ(data["top_students"].size(), 50u);
    EXPECT_EQ(data["top_students"][0]["percentage"], 54);
    EXPECT_EQ(data["top_students"][49]["rank"], 50);
    EXPECT_EQ(data["top_students"][49]["percentage"], 5);
    EXPECT_EQ(data["summary"]["total_participants"], 55);
}

// The late completed session has no result until this request grades it. Its stored percentage
// shows one of its two questions counted, and SMA Dua then has 3 completed students.
TEST_F(Leaderboard, GradesCompletedSessionsWithoutAResult) {
    auto q = question_ids(bank_);
    int64_t session = new_session(exam_, new_student("ana_late", "SMA Dua", "Kab. Pati"), "completed", "2025-03-14 06:00:00");
    new_answer(session, q[0], "A");
    auto data = admin_->Get("/api/admin/leaderboard?exam_id=" + std::to_string(exam_)).json()["data"];
    EXPECT_EQ(db_->text("SELECT percentage FROM results WHERE session_id = " + std::to_string(session)), "50.0");
    EXPECT_EQ(data["schools"][1]["completed_students"], 3);
}

// With no exam to choose, the response is exam id 0 under a generic title with empty lists. The
// download name is built from that title, with spaces turned into hyphens.
TEST_F(Leaderboard, NoExamsAtAll) {
    db_->exec("DELETE FROM exams");
    auto res = admin_->Get("/api/admin/leaderboard");
    ASSERT_EQ(res.status, 200);
    ojson data = res.json()["data"];
    EXPECT_EQ(data["exam_id"], 0);
    EXPECT_EQ(data["exam_title"], "Seluruh Jadwal Ujian");
    EXPECT_EQ(data["schools"], ojson::array());
    EXPECT_EQ(data["regionals"], ojson::array());
    EXPECT_EQ(data["top_students"], ojson::array());
    EXPECT_EQ(data["summary"]["total_participants"], 0);
    EXPECT_EQ(data["summary"]["top_school"], "");

    auto file = admin_->Get("/api/admin/leaderboard/export-excel");
    ASSERT_EQ(file.status, 200);
    EXPECT_TRUE(std::regex_match(file.header("Content-Disposition"),
                                 std::regex(R"re(attachment; filename="Leaderboard-Peringkat-Seluruh-Jadwal-Ujian-\d{8}-\d{6}\.xlsx")re")))
        << file.header("Content-Disposition");
}

// The file name turns the spaces and the slash of "UAS Kelas 9/A" into hyphens. The Python check
// reads the three sheets. School rows start at row 7 and percentages are text such as "85.0%". The
// student sheet ends at row 10 (six students from row 5), and J7 is the 74.88 student, marked
// "BELUM LULUS".
TEST_F(Leaderboard, WorkbookDownload) {
    auto res = admin_->Get("/api/admin/leaderboard/export-excel?exam_id=" + std::to_string(exam_));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_TRUE(std::regex_match(res.header("Content-Disposition"),
                                 std::regex(R"re(attachment; filename="Leaderboard-Peringkat-UAS-Kelas-9-A-\d{8}-\d{6}\.xlsx")re")))
        << res.header("Content-Disposition");
    EXPECT_EQ(res.header("Content-Length"), std::to_string(res.body.size()));
    auto [status, output] = RunPythonOn(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ["Peringkat Sekolah", "Peringkat Wilayah", "Top Siswa Berprestasi"], wb.sheetnames
for ws in wb.worksheets:
    assert not ws.merged_cells.ranges, (ws.title, ws.merged_cells.ranges)
ws = wb["Peringkat Sekolah"]
assert ws["A2"].value.startswith("Jadwal Ujian: UAS Kelas 9/A | Wilayah: Seluruh Jawa Tengah | Dicetak: "), ws["A2"].value
rows = [[c.value for c in row] for row in ws.iter_rows(min_row=7)]
assert rows == [
    [1, "SMA Satu", "Kota Semarang", 3, 16.99, "85.0%", 18, 14.98, 2, "66.7%", "Sangat Baik (A)"],
    [2, "SMA Dua", "Kab. Pati", 2, 12.99, "64.9%", 12.99, 12.99, 0, "0.0%", "Perlu Bimbingan (D)"],
    [3, "Sekolah Tanpa Nama", "Pusat / Mandiri", 1, 10, "50.0%", 10, 10, 0, "0.0%", "Perlu Bimbingan (D)"],
], rows
assert [ws[r].value for r in ("B4", "D4", "F4", "H4")] == [3, 6, "14.49 (72.5%)", "SMA Satu (85.0%)"], [ws[r].value for r in ("B4", "D4", "F4", "H4")]
assert ws["A7"].font.color.rgb == "FF92400E" and ws["A7"].fill.fgColor.rgb == "FFFEF3C7"
ws = wb["Peringkat Wilayah"]
assert [c.value for c in ws[5]] == [1, "Kota Semarang", 1, 3, 16.99, "85.0%", 18, 14.98, "66.7%"], [c.value for c in ws[5]]
ws = wb["Top Siswa Berprestasi"]
assert [c.value for c in ws[5]] == [1, "ana_s2", "Nama ana_s2", "SMA Satu", "Kota Semarang", "XII IPA 1", 18, 20, "90.0%", "LULUS"], [c.value for c in ws[5]]
assert ws.max_row == 10, ws.max_row
assert ws["J7"].value == "BELUM LULUS", ws["J7"].value
print("workbook ok")
)PY", res.body);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("workbook ok"), std::string::npos) << output;
}
