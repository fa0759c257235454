// Taking an exam: list, start, answers, state, stages, finishing and grading.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "session_fixture.hpp"

using namespace taruvo::test;
using namespace taruvo;

namespace {
// Sessions adds nothing to SessionTest. Each test gets the admin client and emptied bank, question
// and exam tables from its SetUp, but users and sessions are shared across the suite.
class Sessions : public SessionTest<Sessions> {};
}  // namespace

TEST_F(Sessions, StartCreatesTheSessionAndNeverSendsKeys) {
    // Three question types. The essay's key "Rubrik rahasia" is the text later required to be
    // absent from the start response.
    int64_t b = bank({{"PG", R"([{"key":"A","text":"satu"},{"key":"B","text":"dua"}])", "B", 2},
                      {"ESY", "", "Rubrik rahasia", 1},
                      {"BNR", R"([{"key":"Y","text":"p"},{"key":"N","text":"q"}])", "Y,N", 1}});
    exam({{"bank_id", b}, {"token", "START1"}, {"duration_minutes", 60}, {"min_duration_minutes", 5},
          {"randomize_questions", 1}, {"randomize_options", 1}, {"enable_lockdown", 1}});
    auto siswa = student("siswa01");
    // The token is sent padded and in lower case and still opens START1, so the start trims and
    // upper-cases it. The stored token_used is "START1", and the User-Agent header ends up in
    // user_agent.
    auto res = siswa.Post("/api/student/exams/start", R"({"token":"  start1 ","username":"siswa01"})",
                          {{"User-Agent", "Peramban Uji"}});
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["message"], "Token valid. Sesi ujian dimulai.");
    auto data = res.json()["data"];
    std::vector<std::string> keys;
    for (auto& [k, v] : data.items()) keys.push_back(k);
    // The keys are compared as an ordered list, so the field order of the start response is
    // checked as well as the set of fields.
    EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "exam_id", "exam_title", "duration_minutes", "extra_time_minutes",
                                              "broadcast_message", "remaining_seconds", "min_duration_minutes",
                                              "min_remaining_seconds", "is_multistage", "enable_webcam", "enable_lockdown",
                                              "current_stage_order", "current_stage_name", "current_stage_type",
                                              "total_stages", "stage_status", "break_remaining_seconds", "start_time",
                                              "total_questions", "questions"}));
    // 60 minutes is 3600 seconds. The lower bound allows two seconds for the request and rounding.
    EXPECT_GE(data["remaining_seconds"].get<int>(), 3598);
    EXPECT_LE(data["remaining_seconds"].get<int>(), 3600);
    // A min_duration_minutes of 5 gives 300 seconds, with the same two-second allowance.
    EXPECT_GE(data["min_remaining_seconds"].get<int>(), 298);
    EXPECT_EQ(data["current_stage_type"], "standard");
    EXPECT_EQ(data["total_questions"], 3);
    EXPECT_EQ(data["stage_status"], "in_progress");
    EXPECT_EQ(res.body.find("Rubrik rahasia"), std::string::npos);
    EXPECT_EQ(res.body.find("correct_answer"), std::string::npos);
    int64_t session = data["session_id"];
    EXPECT_EQ(db_->text("SELECT token_used FROM exam_sessions WHERE id = " + std::to_string(session)), "START1");
    EXPECT_EQ(db_->text("SELECT user_agent FROM exam_sessions WHERE id = " + std::to_string(session)), "Peramban Uji");
    // The address is stored with the client's port after it, so only the prefix is compared.
    EXPECT_TRUE(db_->text("SELECT ip_address FROM exam_sessions WHERE id = " + std::to_string(session)).starts_with("127.0.0.1:"));

    // Resuming gives the same session and the same order.
    auto again = start(siswa, "START1");
    // A second start with the token returns the existing session instead of a new one. The
    // randomized question order must be byte-for-byte the same in the resumed start and in the
    // state read, and only one session row exists.
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["data"]["session_id"], session);
    EXPECT_EQ(again.json()["data"]["questions"].dump(), data["questions"].dump());
    auto read = state(siswa, session).json()["data"];
    EXPECT_EQ(read["questions"].dump(), data["questions"].dump());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions"), 1);
}

TEST_F(Sessions, StartRefusals) {
    int64_t b = simple_bank();
    // A bank with no questions, used for the KOSONG refusal.
    int64_t empty = bank({});
    exam({{"bank_id", b}, {"token", "OFFEX1"}});
    // Deactivated straight in the database, so the start must refuse it exactly like an unknown
    // token.
    db_->exec("UPDATE exams SET is_active = 0 WHERE token = 'OFFEX1'");
    // LATER1's window opens three days from now and OVER01's closed three days ago. Both are given
    // in the admin form's local minute format.
    exam({{"bank_id", b}, {"token", "LATER1"}, {"start_time", local_minutes_from_now(3 * 24 * 60)},
          {"end_time", local_minutes_from_now(3 * 24 * 60 + 60)}});
    exam({{"bank_id", b}, {"token", "OVER01"}, {"start_time", local_minutes_from_now(-3 * 24 * 60)},
          {"end_time", local_minutes_from_now(-3 * 24 * 60 + 60)}});
    exam({{"bank_id", b}, {"token", "KELAS1"}, {"target_classes", {"XII IPS 1", "XII IPS 2"}}});
    exam({{"bank_id", empty}, {"token", "KOSONG"}});
    auto siswa = student("siswa02");
    struct Case {
        std::string token, message;
    } cases[] = {
        {"  ", "token ujian wajib diisi"},
        {"NOPE99", "token ujian tidak valid atau ujian sedang tidak aktif"},
        {"OFFEX1", "token ujian tidak valid atau ujian sedang tidak aktif"},
        {"KELAS1", "ujian ini hanya ditargetkan untuk kelas: XII IPS 1,XII IPS 2 (kelas Anda: XII IPA 2)"},
        {"KOSONG", "bank soal ini belum memiliki butir soal yang diunggah"},
    };
    // Every refusal answers 400 with an exact message. For KELAS1 the message lists the exam's
    // target classes and the student's own class.
    for (const auto& c : cases) {
        auto res = start(siswa, c.token);
        EXPECT_EQ(res.status, 400) << c.token;
        EXPECT_EQ(res.json()["message"], c.message) << c.token;
    }
    // The schedule refusals end in a formatted time, so only their fixed prefix is compared.
    auto later = start(siswa, "LATER1").json()["message"].get<std::string>();
    EXPECT_TRUE(later.starts_with("ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada ")) << later;
    auto over = start(siswa, "OVER01").json()["message"].get<std::string>();
    EXPECT_TRUE(over.starts_with("jadwal pelaksanaan ujian ini telah berakhir pada ")) << over;
    // None of the refused starts left a session row behind.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions"), 0);

    // A student without a class may take a targeted exam.
    db_->exec("UPDATE users SET class_name = '' WHERE username = 'siswa04'");
    // siswa04's class is set back afterwards because the server and its users are shared by every
    // test of the suite.
    EXPECT_EQ(start(*std::make_unique<HttpClient>(student("siswa04")), "KELAS1").status, 200);
    db_->exec("UPDATE users SET class_name = 'XII RPL 1' WHERE username = 'siswa04'");
}

TEST_F(Sessions, StudentExamList) {
    int64_t b = simple_bank();
    // exam() returns the created exam's data. Its id is used below to find this exam in the list
    // that carries session fields.
    int64_t open_id = exam({{"bank_id", b}, {"token", "LIST01"}, {"title", "Terbuka"}})["id"];
    exam({{"bank_id", b}, {"token", "LIST02"}, {"title", "Kelas lain"}, {"target_classes", {"X 9"}}});
    // A start 25 hours ago puts the exam outside the default "today" filter but inside "all".
    exam({{"bank_id", b}, {"token", "LIST03"}, {"title", "Kemarin"}, {"start_time", local_minutes_from_now(-24 * 60 - 60)}});
    int64_t hidden = exam({{"bank_id", b}, {"token", "LIST04"}, {"title", "Mati"}})["id"];
    // The toggle makes the exam inactive, which hides it from both filters.
    admin_->Send("PATCH", "/api/admin/exams/" + std::to_string(hidden) + "/toggle");

    auto siswa = student("siswa03");
    auto today = siswa.Get("/api/student/exams").json();
    EXPECT_EQ(today["filter"], "today");
    std::vector<std::string> titles;
    for (auto& e : today["data"]) {
        titles.push_back(e["title"]);
        // The student list masks every token.
        EXPECT_EQ(e["token"], "******");
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Terbuka"}));
    EXPECT_EQ(today["total"], 1);
    auto all = siswa.Get("/api/student/exams?filter=all").json();
    // "all" holds two exams, Terbuka and Kemarin.
    EXPECT_EQ(all["total"], 2);  // "Kemarin" too, still not the other class nor the inactive one

    int64_t session = start(siswa, "LIST01").json()["data"]["session_id"];
    auto with_session = siswa.Get("/api/student/exams?filter=all").json();
    for (auto& e : with_session["data"]) {
        // Only the exam with a started session carries session fields. The other exam has no
        // session_id key at all, not a null one.
        if (e["id"] == open_id) {
            EXPECT_EQ(e["session_id"], session);
            EXPECT_EQ(e["session_status"], "in_progress");
            EXPECT_EQ(e["is_completed"], false);
        } else {
            EXPECT_FALSE(e.contains("session_id"));
        }
    }
    // Someone else's name or class in the query is refused.
    EXPECT_EQ(siswa.Get("/api/student/exams?username=siswa01").status, 403);
    EXPECT_EQ(siswa.Get("/api/student/exams?class_name=X%209").status, 403);
    // The student's own username and class pass even in another case, so the comparison ignores
    // case.
    EXPECT_EQ(siswa.Get("/api/student/exams?username=SISWA03&class_name=xii%20tkj%201").status, 200);
}

TEST_F(Sessions, TimeRunsOutOnASingleBankExam) {
    int64_t b = simple_bank();
    exam({{"bank_id", b}, {"token", "TIME01"}, {"duration_minutes", 60}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "TIME01").json()["data"]["session_id"];

    // The session is aged 61 minutes into a 60-minute exam and given 10 extra minutes. That leaves
    // 70·60 − 61·60 = 540 seconds, less up to two for the request, and duration_minutes reports
    // 70.
    age_stage(session, 61 * 60);
    db_->exec("UPDATE exam_sessions SET extra_time_minutes = 10 WHERE id = " + std::to_string(session));
    auto resumed = start(siswa, "TIME01");
    ASSERT_EQ(resumed.status, 200) << resumed.body;
    int remaining = resumed.json()["data"]["remaining_seconds"];
    EXPECT_GE(remaining, 538);
    EXPECT_LE(remaining, 540);
    EXPECT_EQ(resumed.json()["data"]["duration_minutes"], 70);

    // The state read reports 0 and leaves the session running.
    db_->exec("UPDATE exam_sessions SET extra_time_minutes = 0 WHERE id = " + std::to_string(session));
    // With the extra time removed the session is 60 seconds over. The state read reports 0
    // remaining but does not close the session; the next start does.
    auto read = state(siswa, session).json()["data"];
    EXPECT_EQ(read["remaining_seconds"], 0);
    EXPECT_EQ(read["status"], "in_progress");

    auto over = start(siswa, "TIME01");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.json()["message"], "durasi waktu pengerjaan ujian telah habis");
    EXPECT_EQ(db_->text("SELECT status FROM exam_sessions WHERE id = " + std::to_string(session)), "completed");
    // The session is completed without a results row, so timing out does not grade at that moment.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM results"), 0);  // graded later by the result views
    // A further start meets the completed session and is refused with the "already finished"
    // message.
    EXPECT_EQ(start(siswa, "TIME01").json()["message"], "anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang");
}

TEST_F(Sessions, TimeRunsOutInAStageMovesToTheNext) {
    int64_t b1 = simple_bank(1), b2 = simple_bank(2), b3 = simple_bank(3);
    // The stages hold 1, 2 and 3 questions, so total_questions shows which stage is current.
    exam({{"token", "STAGE1"}, {"is_multistage", 1},
          {"stages", {{{"bank_id", b1}, {"duration_minutes", 10}}, {{"bank_id", b2}, {"duration_minutes", 20}},
                      {{"bank_id", b3}, {"duration_minutes", 5}}}}});
    auto siswa = student("siswa01");
    auto first = start(siswa, "STAGE1").json()["data"];
    int64_t session = first["session_id"];
    EXPECT_EQ(first["total_stages"], 3);
    // The first stage of a multistage exam is reported as "practice".
    EXPECT_EQ(first["current_stage_type"], "practice");
    EXPECT_EQ(first["total_questions"], 1);
    // Aging 11 minutes into the 10-minute first stage makes the resume move to stage 2. Stage 2
    // then runs its own 20 minutes from a fresh stage clock.
    age_stage(session, 11 * 60);
    auto second = start(siswa, "STAGE1");
    ASSERT_EQ(second.status, 200) << second.body;
    auto data = second.json()["data"];
    EXPECT_EQ(data["current_stage_order"], 2);
    EXPECT_EQ(data["total_questions"], 2);
    EXPECT_GE(data["remaining_seconds"].get<int>(), 20 * 60 - 2);
    EXPECT_EQ(data["stages"].size(), 3u);
    // The last stage running out completes the session.
    db_->exec("UPDATE exam_sessions SET current_stage_order = 3 WHERE id = " + std::to_string(session));
    age_stage(session, 6 * 60);
    EXPECT_EQ(start(siswa, "STAGE1").json()["message"], "durasi waktu pengerjaan ujian telah habis");
}

TEST_F(Sessions, SavingAnswers) {
    int64_t b = simple_bank(3);
    auto ids = question_ids(b);
    exam({{"bank_id", b}, {"token", "SAVE01"}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "SAVE01").json()["data"]["session_id"];

    // An empty batch is accepted and reports saved_count 0.
    auto empty = save(siswa, session, {});
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.json()["saved_count"], 0);
    EXPECT_EQ(empty.json()["message"], "Jawaban berhasil disimpan");
    // A question repeated in one batch counts each time, so saved_count is 3. The later value
    // wins, so ids[0] holds "C".
    auto twice = save(siswa, session, {{ids[0], "A"}, {ids[1], "B"}, {ids[0], "C"}});
    EXPECT_EQ(twice.json()["saved_count"], 3);
    EXPECT_EQ(db_->text("SELECT selected_answer FROM student_answers WHERE question_id = " + std::to_string(ids[0])), "C");
    // Answers are stored as sent, with leading and trailing spaces kept.
    save(siswa, session, {{ids[1], "  teks apa adanya "}});
    auto saved = state(siswa, session).json()["data"]["saved_answers"];
    EXPECT_EQ(saved[std::to_string(ids[1])], "  teks apa adanya ");
    EXPECT_EQ(saved[std::to_string(ids[0])], "C");

    // A batch with an unknown question stores nothing of itself.
    auto broken = save(siswa, session, {{ids[2], "A"}, {999999, "B"}});
    // The batch is refused as a whole: the valid ids[2] answer in it is not stored either.
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers WHERE question_id = " + std::to_string(ids[2])), 0);

    // A missing, zero or negative session_id gives the session message. Malformed JSON or wrongly
    // typed fields get a message starting "Invalid JSON payload: " instead.
    for (const char* body : {R"({"answers":[]})", R"({"session_id":0,"answers":[]})", R"({"session_id":-4})"}) {
        auto res = siswa.Post("/api/student/answers/save", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_EQ(res.json()["message"], "Session ID tidak valid") << body;
    }
    for (const char* body : {"{", R"({"session_id":"x"})", R"({"session_id":1,"answers":[{"question_id":"1"}]})"}) {
        auto res = siswa.Post("/api/student/answers/save", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << body;
    }

    // Marking the session completed straight in the database is enough for later saves to be
    // refused.
    db_->exec("UPDATE exam_sessions SET status = 'completed' WHERE id = " + std::to_string(session));
    auto closed = save(siswa, session, {{ids[0], "A"}});
    EXPECT_EQ(closed.status, 400);
    EXPECT_EQ(closed.json()["message"], "sesi telah selesai, jawaban tidak dapat diperbarui lagi");
}

TEST_F(Sessions, StateReads) {
    int64_t b = simple_bank(2);
    exam({{"bank_id", b}, {"token", "STATE1"}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "STATE1").json()["data"]["session_id"];
    // The state can also be read by query parameter. A fresh session's saved_answers is an empty
    // object, not null or an array.
    auto by_query = siswa.Get("/api/student/sessions/state?session_id=" + std::to_string(session));
    ASSERT_EQ(by_query.status, 200) << by_query.body;
    EXPECT_EQ(by_query.json()["data"]["session_id"], session);
    EXPECT_EQ(by_query.json()["data"]["saved_answers"].dump(), "{}");
    EXPECT_EQ(siswa.Get("/api/student/sessions/state").json()["message"], "Session ID tidak valid");
    EXPECT_EQ(siswa.Get("/api/student/sessions/state").status, 400);
    // A non-numeric id is a 400, while an unknown numeric id is a 404 with its own message.
    EXPECT_EQ(siswa.Get("/api/student/sessions/abc").status, 400);
    auto unknown = siswa.Get("/api/student/sessions/999999");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["message"], "sesi ujian tidak ditemukan");

    // Lock and broadcast are set straight in the database. The read reports "locked" while the
    // stored status stays in_progress, so the locked status is worked out at read time.
    db_->exec("UPDATE exam_sessions SET is_locked = 1, broadcast_message = 'Tenang' WHERE id = " + std::to_string(session));
    auto locked = state(siswa, session).json()["data"];
    EXPECT_EQ(locked["status"], "locked");
    EXPECT_EQ(locked["broadcast_message"], "Tenang");
    EXPECT_EQ(db_->text("SELECT status FROM exam_sessions WHERE id = " + std::to_string(session)), "in_progress");
}

// The question list of a state read is kept between reads, as text and
// compressed once for browsers; every way a teacher changes the questions
// mid-exam must show in the next read, compressed or not.
TEST_F(Sessions, StateReadsFollowQuestionEditsMidExam) {
    int64_t b = simple_bank(3);
    exam({{"bank_id", b}, {"token", "EDIT01"}, {"randomize_questions", 0}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "EDIT01").json()["data"]["session_id"];
    // Reads the state twice, plain and with gzip, and checks that both give the same questions and
    // session and that the compressed answer carries Content-Encoding and Vary. It returns the
    // question texts in the order served.
    auto texts = [&] {
        std::vector<std::string> out;
        auto res = state(siswa, session);
        EXPECT_EQ(res.status, 200) << res.body;
        auto data = res.json()["data"];
        auto zipped = siswa.Get("/api/student/sessions/" + std::to_string(session), {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(zipped.status, 200);
        EXPECT_EQ(zipped.header("Content-Encoding"), "gzip");
        EXPECT_EQ(zipped.header("Vary"), "Accept-Encoding");
        auto browsers = ojson::parse(zipped.decoded_body())["data"];
        EXPECT_EQ(browsers["questions"], data["questions"]);
        EXPECT_EQ(browsers["session_id"], data["session_id"]);
        // The questions field may be null once the bank has no questions; the helper then returns
        // an empty list.
        if (!data["questions"].is_null())
            for (auto& q : data["questions"]) out.push_back(q["question_text"].get<std::string>());
        return out;
    };
    ASSERT_EQ(texts(), (std::vector<std::string>{"Soal 1", "Soal 2", "Soal 3"}));
    // A second read, served from the kept list, must match the first.
    ASSERT_EQ(texts(), (std::vector<std::string>{"Soal 1", "Soal 2", "Soal 3"}));  // served again

    auto ids = question_ids(b);
    auto edited = admin_->Put("/api/admin/questions/" + std::to_string(ids[1]),
                              ojson{{"question_text", "Soal 2 <b>diperbaiki</b>"}, {"question_type", "PG"},
                                    {"options", R"([{"key":"A","text":"a"},{"key":"B","text":"b"}])"},
                                    {"correct_answer", "A"}, {"score_weight", 1}}.dump());
    ASSERT_EQ(edited.status, 200) << edited.body;
    // The edit shows at once, markup in the text included.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Soal 1", "Soal 2 <b>diperbaiki</b>", "Soal 3"}));

    ASSERT_EQ(admin_->Delete("/api/admin/questions/" + std::to_string(ids[0])).status, 200);
    // The deleted question disappears from the next read.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Soal 2 <b>diperbaiki</b>", "Soal 3"}));

    auto added = admin_->Post("/api/admin/banks/" + std::to_string(b) + "/questions",
                              ojson{{"question_text", "Soal 4"}, {"question_type", "ESY"}}.dump());
    ASSERT_EQ(added.status, 201) << added.body;
    // An essay added without a key is still listed for the running session.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Soal 2 <b>diperbaiki</b>", "Soal 3", "Soal 4"}));

    // The exam's own switches are read on every state read, so changing
    // them (here straight in the file) shows at once too.
    db_->exec("UPDATE exams SET randomize_questions = 1");
    // Question order is now random, so the texts are sorted before comparing.
    auto shuffled = texts();
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<std::string>{"Soal 2 <b>diperbaiki</b>", "Soal 3", "Soal 4"}));

    ASSERT_EQ(admin_->Post("/api/admin/banks/" + std::to_string(b) + "/clear", "").status, 200);
    // Clearing the bank leaves the session with no questions.
    EXPECT_TRUE(texts().empty());
}

TEST_F(Sessions, FinishingWithMinimumTimeAndGrading) {
    // Weights 1, 2 and 3 make the maximum score 6.
    int64_t b = bank({{"PG", "", "A", 1}, {"PG", "", "2", 2}, {"PGX", "", "A,C", 3}});
    auto ids = question_ids(b);
    exam({{"bank_id", b}, {"token", "FIN001"}, {"min_duration_minutes", 5}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "FIN001").json()["data"]["session_id"];

    // age_stage sets the stage start relative to now, so the waits do not add up. 100 seconds of a
    // 300-second minimum leaves 200, reported as 3 minutes 20 seconds; aging 180 leaves 120, which
    // is 2 minutes 0 seconds.
    age_stage(session, 100);
    auto early = finish(siswa, session);
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.json()["message"],
              "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam 3 menit 20 detik lagi.");
    age_stage(session, 180);
    EXPECT_EQ(finish(siswa, session).json()["message"],
              "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam 2 menit 0 detik lagi.");

    // "a" matches key A regardless of case, for 1 point. "B" misses key "2". "c,A" matches "A,C"
    // as a set regardless of order and case, for 3 points, giving 4 of 6.
    save(siswa, session, {{ids[0], "a"}, {ids[1], "B"}, {ids[2], "c,A"}});
    // 301 seconds is past the 300-second minimum, so this finish succeeds.
    age_stage(session, 301);
    auto done = finish(siswa, session);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json()["message"], "Ujian telah selesai. Sesi berhasil ditutup.");
    auto result = done.json()["result"];
    EXPECT_EQ(result["total_score"], 4);
    EXPECT_EQ(result["max_score"], 6);
    // 4 of 6 is about 66.7 percent, below the 75 that GradingEdges shows passing.
    EXPECT_NEAR(result["percentage"].get<double>(), 400.0 / 6, 1e-9);
    EXPECT_EQ(result["passed"], 0);
    EXPECT_EQ(done.json()["data"]["is_stage_transition"], false);
    EXPECT_EQ(done.json()["data"]["result"].dump(), result.dump());
    EXPECT_DOUBLE_EQ(std::stod(db_->text("SELECT percentage FROM results WHERE session_id = " + std::to_string(session))), 400.0 / 6);
    EXPECT_EQ(db_->integer("SELECT is_correct FROM student_answers WHERE question_id = " + std::to_string(ids[1])), 0);
    // The per-answer score is stored as the text "3.0".
    EXPECT_EQ(db_->text("SELECT score FROM student_answers WHERE question_id = " + std::to_string(ids[2])), "3.0");

    // Once completed, both a repeated finish and a restart are refused with their own messages.
    EXPECT_EQ(finish(siswa, session).json()["message"], "sesi ujian telah selesai sebelumnya");
    EXPECT_EQ(start(siswa, "FIN001").json()["message"], "anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang");
}

TEST_F(Sessions, GradingEdges) {
    // Weight 0 counts 1; exactly 75 percent passes; no answers gives 0.
    int64_t b = bank({{"PG", "", "A", 0}, {"PG", "", "B", 1}, {"PG", "", "C", 1}, {"PG", "", "D", 1}});
    auto ids = question_ids(b);
    exam({{"bank_id", b}, {"token", "GRADE1"}});
    auto s1 = student("siswa01");
    int64_t first = start(s1, "GRADE1").json()["data"]["session_id"];
    save(s1, first, {{ids[0], "A"}, {ids[1], "B"}, {ids[2], "C"}, {ids[3], "   "}});
    auto graded = finish(s1, first).json()["result"];
    EXPECT_EQ(graded["max_score"], 4);
    EXPECT_EQ(graded["total_score"], 3);
    EXPECT_EQ(graded["percentage"], 75);
    EXPECT_EQ(graded["passed"], 1);

    auto s2 = student("siswa02");
    int64_t second = start(s2, "GRADE1").json()["data"]["session_id"];
    // Finishing with no answers still writes exactly one results row, 0 of 4.
    auto nothing = finish(s2, second).json()["result"];
    EXPECT_EQ(nothing["total_score"], 0);
    EXPECT_EQ(nothing["max_score"], 4);
    EXPECT_EQ(nothing["percentage"], 0);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM results WHERE session_id = " + std::to_string(second)), 1);
}

TEST_F(Sessions, StagesBreaksAndMainStageGrading) {
    int64_t practice = bank({{"PG", "", "A", 1}});
    // The main bank's third question has an empty key, which leaves it out of grading below.
    int64_t main_bank = bank({{"PG", "", "A", 1}, {"PG", "", "B", 1}, {"PG", "", "", 1}});
    int64_t survey = bank({{"PG", "", "A", 5}});
    exam({{"token", "MULTI1"}, {"is_multistage", 1},
          {"stages", {{{"bank_id", practice}, {"duration_minutes", 10}, {"break_duration_minutes", 2}, {"min_duration_minutes", 0}},
                      {{"bank_id", main_bank}, {"duration_minutes", 20}, {"stage_name", "Inti"}, {"break_duration_minutes", 0}},
                      {{"bank_id", survey}, {"duration_minutes", 5}}}}});
    auto siswa = student("siswa01");
    int64_t session = start(siswa, "MULTI1").json()["data"]["session_id"];

    // Finishing the practice stage starts a two-minute break before "Inti". A stage transition
    // returns no result.
    auto first = finish(siswa, session);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["message"], "Tahap selesai! Masuk ke waktu tunggu menuju Inti.");
    auto transition = first.json()["data"];
    EXPECT_EQ(transition["is_stage_transition"], true);
    EXPECT_EQ(transition["next_stage_order"], 2);
    EXPECT_EQ(transition["break_duration_minutes"], 2);
    EXPECT_EQ(transition["break_duration_seconds"], 120);
    EXPECT_TRUE(first.json()["result"].is_null());

    // During the break the state already reports stage 2, with the break's remaining seconds.
    auto in_break = state(siswa, session).json()["data"];
    EXPECT_EQ(in_break["stage_status"], "break");
    EXPECT_EQ(in_break["current_stage_order"], 2);
    EXPECT_GE(in_break["break_remaining_seconds"].get<int>(), 118);

    // Only 60 of the 120 break seconds have passed, yet next-stage starts stage 2 with a fresh 20
    // minutes and its 3 questions.
    age_stage(session, 60);
    auto next = siswa.Post("/api/student/exams/next-stage", ojson{{"session_id", session}}.dump());
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(next.json()["message"], "Tahap berikutnya berhasil dimulai.");
    EXPECT_EQ(next.json()["data"]["stage_status"], "in_progress");
    EXPECT_GE(next.json()["data"]["remaining_seconds"].get<int>(), 20 * 60 - 2);
    EXPECT_EQ(next.json()["data"]["questions"].size(), 3u);

    auto ids = question_ids(main_bank);
    // On the main stage, A is right, C misses key B and the keyless question is left unanswered.
    save(siswa, session, {{ids[0], "A"}, {ids[1], "C"}});
    auto second = finish(siswa, session).json();
    EXPECT_EQ(second["data"]["is_stage_transition"], true);
    // A break of 0 gives a transition without break fields, and the next stage is running straight
    // away.
    EXPECT_FALSE(second["data"].contains("break_duration_minutes"));  // no break: straight on
    EXPECT_EQ(state(siswa, session).json()["data"]["stage_status"], "in_progress");

    auto last = finish(siswa, session).json();
    EXPECT_EQ(last["message"], "Ujian telah selesai. Sesi berhasil ditutup.");
    // Only the main stage counts, and only its keyed questions.
    EXPECT_EQ(last["result"]["max_score"], 2);
    EXPECT_EQ(last["result"]["total_score"], 1);
    // Asking for the next stage after the session has completed is refused.
    EXPECT_EQ(siswa.Post("/api/student/exams/next-stage", ojson{{"session_id", session}}.dump()).json()["message"],
              "sesi ujian telah selesai");
}

TEST_F(Sessions, EssaysAreScoredByTeachers) {
    int64_t b = bank({{"PG", "", "A", 1}, {"ESY", "", "Rubrik", 5}});
    auto ids = question_ids(b);
    int64_t exam_id = exam({{"bank_id", b}, {"token", "ESSAY1"}})["id"];
    auto siswa = student("siswa05");
    int64_t session = start(siswa, "ESSAY1").json()["data"]["session_id"];
    save(siswa, session, {{ids[0], "A"}, {ids[1], "Jawaban panjang"}});
    // The essay is not scored by the finish, so the total is just the multiple-choice point.
    EXPECT_EQ(finish(siswa, session).json()["result"]["total_score"], 1);

    auto list = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/essay-grading").json();
    ASSERT_EQ(list["total"], 1);
    auto item = list["data"][0];
    EXPECT_EQ(item["student_nis"], "siswa05");
    EXPECT_EQ(item["student_answer"], "Jawaban panjang");
    EXPECT_EQ(item["correct_answer"], "Rubrik");
    EXPECT_EQ(item["is_graded"], false);
    int64_t answer = item["answer_id"];

    // Grading the essay 2.5 also updates the stored result: 1 + 2.5 = 3.5.
    auto graded = admin_->Post("/api/admin/exams/grade-essay", ojson{{"answer_id", answer}, {"score", 2.5}}.dump());
    ASSERT_EQ(graded.status, 200) << graded.body;
    EXPECT_EQ(graded.json()["message"], "Nilai essay berhasil disimpan dan nilai total siswa disinkronkan");
    EXPECT_EQ(db_->text("SELECT total_score FROM results WHERE session_id = " + std::to_string(session)), "3.5");
    auto after = admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/essay-grading").json()["data"][0];
    EXPECT_EQ(after["score_given"], 2.5);
    EXPECT_EQ(after["is_graded"], true);

    // Grading it 0 makes the essay show as ungraded again.
    admin_->Post("/api/admin/exams/grade-essay", ojson{{"answer_id", answer}, {"score", 0}}.dump());
    EXPECT_EQ(admin_->Get("/api/admin/exams/" + std::to_string(exam_id) + "/essay-grading").json()["data"][0]["is_graded"], false);

    // An answer id of 0 is rejected by its message, an unknown id with 400 and a non-numeric exam
    // id by its message. A student gets 403 on the admin route.
    EXPECT_EQ(admin_->Post("/api/admin/exams/grade-essay", R"({"answer_id":0,"score":1})").json()["message"], "ID jawaban tidak valid");
    EXPECT_EQ(admin_->Post("/api/admin/exams/grade-essay", R"({"answer_id":999999,"score":1})").status, 400);
    EXPECT_EQ(admin_->Get("/api/admin/exams/abc/essay-grading").json()["message"], "ID ujian tidak valid");
    EXPECT_EQ(siswa.Get("/api/admin/exams/" + std::to_string(exam_id) + "/essay-grading").status, 403);
}

// Class names are compared ignoring case by Unicode rules.
TEST_F(Sessions, TargetClassesIgnoreCaseBeyondAscii) {
    int64_t b = simple_bank(1);
    // Targets are given in mixed case with non-ASCII letters. siswa04's upper-case class must
    // match the lower-case "xii ékonomi 1".
    exam({{"bank_id", b}, {"token", "KELASE"}, {"target_classes", {"xii ékonomi 1", "XII Öko 2"}}});
    db_->exec("UPDATE users SET class_name = 'XII ÉKONOMI 1' WHERE username = 'siswa04'");
    auto siswa = student("siswa04");
    auto started = start(siswa, "KELASE");
    EXPECT_EQ(started.status, 200) << started.body;
    // The class in the query is percent-encoded UTF-8. Here it is upper case, and in the next
    // request lower case; both are accepted as the student's own class.
    auto listed = siswa.Get("/api/student/exams?class_name=XII%20%C3%89KONOMI%201&filter=all").json();
    EXPECT_EQ(listed["total"], 1);
    // The access rule reads the student's own class by the same rule.
    auto lower = siswa.Get("/api/student/exams?class_name=xii%20%C3%A9konomi%201&filter=all");
    EXPECT_EQ(lower.status, 200) << lower.body;
    // The class is set back for the other tests of the shared server.
    db_->exec("UPDATE users SET class_name = 'XII RPL 1' WHERE username = 'siswa04'");
}

TEST_F(Sessions, StudentsActOnlyOnTheirOwnSessions) {
    int64_t b = simple_bank(1);
    auto ids = question_ids(b);
    exam({{"bank_id", b}, {"token", "OWN001"}});
    auto owner = student("siswa01");
    auto other = student("siswa02");
    int64_t session = start(owner, "OWN001").json()["data"]["session_id"];
    std::string id = std::to_string(session);

    // Each student route refuses another student's session with 403. The checks afterwards show
    // that none of these requests stored an answer or changed the session's status.
    EXPECT_EQ(other.Get("/api/student/sessions/" + id).status, 403);
    EXPECT_EQ(other.Get("/api/student/sessions/state?session_id=" + id).status, 403);
    EXPECT_EQ(save(other, session, {{ids[0], "B"}}).status, 403);
    EXPECT_EQ(finish(other, session).status, 403);
    EXPECT_EQ(other.Post("/api/student/exams/next-stage", ojson{{"session_id", session}}.dump()).status, 403);
    // Naming another student in a start is refused too.
    EXPECT_EQ(start(other, "OWN001", "siswa01").status, 403);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers"), 0);
    EXPECT_EQ(db_->text("SELECT status FROM exam_sessions WHERE id = " + id), "in_progress");

    auto admin_reads = admin_->Get("/api/student/sessions/" + id);
    // An admin also gets 403 on student routes, and a client without a login gets 401.
    EXPECT_EQ(admin_reads.status, 403);  // student routes are for students
    EXPECT_EQ(server_->Client().Get("/api/student/sessions/" + id).status, 401);
}

TEST_F(Sessions, SimultaneousStartsMakeOneSession) {
    int64_t b = simple_bank(2);
    exam({{"bank_id", b}, {"token", "RACE01"}});
    // Two clients of the same student wait on one shared future, so both starts go out together.
    // Both must answer with the same session and leave one row.
    for (const char* name : {"siswa03", "siswa04", "siswa05", "siswa06"}) {
        auto a = student(name);
        auto c = student(name);
        std::promise<void> go;
        auto ready = go.get_future().share();
        auto first = std::async(std::launch::async, [&] { ready.wait(); return start(a, "RACE01"); });
        auto second = std::async(std::launch::async, [&] { ready.wait(); return start(c, "RACE01"); });
        go.set_value();
        HttpResult r1 = first.get(), r2 = second.get();
        // Both starts answer with the one session that was created.
        ASSERT_EQ(r1.status, 200) << r1.body;
        ASSERT_EQ(r2.status, 200) << r2.body;
        EXPECT_EQ(r1.json()["data"]["session_id"], r2.json()["data"]["session_id"]) << name;
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions s JOIN users u ON u.id = s.user_id WHERE u.username = '" +
                               std::string(name) + "'"), 1);
    }
}

// An answer acknowledged with 200 survives the process being killed at once.
TEST(Durability, SavedAnswerSurvivesKill9) {
    // The test process uses the server's time zone as well.
    setenv("TZ", "WIB-7", 1);
    TestServer server({{{"TZ", "WIB-7"}}, ""});
    // keep_dir keeps the data directory after this server is gone, so the second server can open
    // the same database.
    server.keep_dir();
    server.Start();
    auto admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    int64_t bank = admin.Post("/api/admin/banks", R"({"code":"D","title":"D"})").json()["data"]["id"];
    int64_t question = admin.Post("/api/admin/banks/" + std::to_string(bank) + "/questions",
                                  R"({"question_text":"Soal","correct_answer":"A"})").json()["data"]["id"];
    admin.Post("/api/admin/exams", ojson{{"bank_id", bank}, {"title", "D"}, {"token", "DURA01"}}.dump());
    auto siswa = server.Client();
    ASSERT_EQ(siswa.Login("siswa01", "907518").status, 200);
    int64_t session = siswa.Post("/api/student/exams/start", R"({"token":"DURA01"})").json()["data"]["session_id"];
    auto saved = siswa.Post("/api/student/answers/save",
                            ojson{{"session_id", session}, {"answers", {{{"question_id", question}, {"selected_answer", "B"}}}}}.dump());
    ASSERT_EQ(saved.status, 200);
    // The kill comes right after the 200 acknowledgment, with no shutdown in between.
    server.Kill();  // SIGKILL: no shutdown, no checkpoint

    // The second server starts on the first one's directory and so reads the same database.
    TestServer again({{{"TZ", "WIB-7"}}, server.dir()});
    again.Start();
    auto siswa2 = again.Client();
    ASSERT_EQ(siswa2.Login("siswa01", "907518").status, 200);
    auto read = siswa2.Get("/api/student/sessions/" + std::to_string(session));
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["data"]["saved_answers"][std::to_string(question)], "B");
    again.Stop();
    RemoveTree(server.dir());
}

// Students save answers back to back when the process is killed: every
// answer acknowledged with 200 is there after the restart. A save in flight
// at the kill may or may not have landed, so a question holds its last
// acknowledged value or the later one that was on its way.
TEST(Durability, AcknowledgedAnswersSurviveAKillDuringSaves) {
    setenv("TZ", "WIB-7", 1);
    TestServer server({{{"TZ", "WIB-7"}}, ""});
    server.keep_dir();
    server.Start();
    auto admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    int64_t bank = admin.Post("/api/admin/banks", R"({"code":"K","title":"K"})").json()["data"]["id"];
    // Each saved answer is the text "v" followed by the save's number, so a stored answer shows
    // which save it came from.
    constexpr int kQuestions = 10;
    std::vector<int64_t> questions;
    for (int q = 0; q < kQuestions; ++q)
        questions.push_back(admin.Post("/api/admin/banks/" + std::to_string(bank) + "/questions",
                                       R"({"question_text":"Soal","question_type":"SKT","correct_answer":"x"})")
                                .json()["data"]["id"]);
    admin.Post("/api/admin/exams", ojson{{"bank_id", bank}, {"title", "K"}, {"token", "KILL01"}}.dump());

    struct Student {
        std::string name;
        int64_t session = 0;
        std::map<int64_t, int> acknowledged;  // question -> value number
    };
    // Four students, siswa01 to siswa04, each with their own session of KILL01.
    std::vector<Student> students(4);
    for (size_t i = 0; i < students.size(); ++i) students[i].name = "siswa0" + std::to_string(i + 1);
    for (auto& s : students) {
        auto client = server.Client();
        ASSERT_EQ(client.Login(s.name, "907518").status, 200) << s.name;
        auto started = client.Post("/api/student/exams/start", R"({"token":"KILL01"})");
        ASSERT_EQ(started.status, 200) << started.body;
        s.session = started.json()["data"]["session_id"];
    }

    std::atomic<int> acknowledged_total{0};
    std::vector<std::thread> savers;
    for (auto& s : students) {
        // Each thread logs in its own client and saves one answer at a time. Save number v goes to
        // question v mod 10, so each question comes round again every 10 saves.
        savers.emplace_back([&server, &s, &questions, &acknowledged_total] {
            auto client = server.Client();
            if (client.Login(s.name, "907518").status != 200) return;
            // Each save is answered before the next is sent; the loop ends
            // when the server is gone (or after a bound no run reaches).
            for (int value = 1; value <= 200000; ++value) {
                int64_t question = questions[static_cast<size_t>(value) % questions.size()];
                auto saved = client.Post(
                    "/api/student/answers/save",
                    ojson{{"session_id", s.session},
                          {"answers", {{{"question_id", question}, {"selected_answer", "v" + std::to_string(value)}}}}}
                        .dump());
                // Any answer other than 200, including a failed connection after the kill, ends
                // the thread, so only acknowledged values are recorded.
                if (saved.status != 200) return;
                s.acknowledged[question] = value;
                ++acknowledged_total;
            }
        });
    }
    // Kill once plenty of saves were acknowledged, while they keep coming.
    for (int wait = 0; wait < 3000 && acknowledged_total < 400; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Kill();
    // The threads are joined before their acknowledged maps are read.
    for (auto& saver : savers) saver.join();
    ASSERT_GE(acknowledged_total.load(), 400);

    TestServer again({{{"TZ", "WIB-7"}}, server.dir()});
    again.Start();
    for (const auto& s : students) {
        auto client = again.Client();
        ASSERT_EQ(client.Login(s.name, "907518").status, 200);
        auto state = client.Get("/api/student/sessions/" + std::to_string(s.session));
        ASSERT_EQ(state.status, 200) << state.body;
        const auto body = state.json();
        const auto& stored = body["data"]["saved_answers"];
        for (const auto& [question, value] : s.acknowledged) {
            const std::string key = std::to_string(question);
            ASSERT_TRUE(stored.contains(key)) << s.name << " lost question " << question << " (acknowledged v" << value << ")";
            const std::string text = stored[key];
            // Stored text "v37" gives 37. If the last acknowledged save for a question was v37,
            // the stored value may be 37 or 47, the next save for that question, which may have
            // been in flight at the kill.
            const int stored_value = std::stoi(text.substr(1));
            // The acknowledged value, or the one in flight at the kill (the
            // same question comes round again after kQuestions saves).
            EXPECT_TRUE(stored_value == value || stored_value == value + kQuestions)
                << s.name << " question " << question << ": acknowledged v" << value << ", stored " << text;
        }
    }
    again.Stop();
    RemoveTree(server.dir());
}
