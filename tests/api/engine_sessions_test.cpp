// The exam repository's sessions, answers, grading, proctoring and access
// questions, held by both storage engines: the same calls give the same
// answers on SQLite and on PostgreSQL, also when several connections act on
// one session at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_fixture.hpp"

using namespace taruvo;
using repository::AnswerSave;
using repository::Exam;
using repository::ExamSession;
using repository::StudentAnswerItem;

namespace {

// Full-match pattern for stored clock columns: date and time to the second, so a value with
// fractional seconds or a zone suffix would not match.
const std::regex kClockText(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

// Seeded students (schema.sql): 8 and 9 in Kota Semarang, 10 and 11 in Kota
// Surakarta, 12 in Kab. Banyumas, 13 in Kab. Pati.
class EngineSessions : public test::EngineWithFixture {
protected:
    // The base fixture runs first. If it skipped the engine or failed, the seeding below returns
    // early rather than writing to a database that is not there.
    void SetUp() override {
        test::EngineWithFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Bank ids are fixed because the questions below refer to them and the exams are made on
        // banks 1 and 2.
        Sql().Run("INSERT INTO question_banks (id, code, title, created_by) VALUES "
                  "(1, 'CAMPUR', 'Campuran', 1), (2, 'EMPAT', 'Empat soal', 1), (3, 'BANYAK', 'Banyak soal', 1)");
        // Bank 1: weights 1, 2.5, 0 (counts as 1), an essay of 2, an unanswered 1.
        Sql().Run("INSERT INTO questions (id, bank_id, question_text, question_type, correct_answer, score_weight) "
                  "VALUES (1, 1, 'q1', 'PG', 'A', 1), (2, 1, 'q2', 'PG', 'B', 2.5), (3, 1, 'q3', 'PG', 'C', 0), "
                  "(4, 1, 'q4', 'ESY', '', 2), (5, 1, 'q5', 'PG', 'D', 1)");
        // No type or weight is given, so these four take the column defaults. The pass test needs
        // each to count one point: 3 of 4 right must give exactly 75.
        Sql().Run("INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES "
                  "(11, 2, 'a', 'A'), (12, 2, 'b', 'A'), (13, 2, 'c', 'A'), (14, 2, 'd', 'A')");
        // A recursive CTE writes 40 questions, ids 101 to 140, into bank 3, all keyed "A". SQLite
        // and PostgreSQL both accept WITH RECURSIVE and ||. The concurrency test relies on a
        // maximum score of 40.
        Sql().Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                  "INSERT INTO questions (id, bank_id, question_text, correct_answer) "
                  "SELECT 100 + i, 3, 'Soal ' || i, 'A' FROM n");
        // Every test starts with exam_ on bank 1 and second_exam_ on bank 2.
        exam_ = NewExam("Campuran", 1);
        second_exam_ = NewExam("Empat", 2);
    }

    // Returns e.ID after CreateExam, so callers rely on CreateExam writing the new id back into e.
    // The token is "TOK" plus the title. The 60-minute duration is what the monitoring test reads
    // back.
    int64_t NewExam(const std::string& title, int64_t bank, int multistage = 0) {
        Exam e;
        e.BankID = bank;
        e.Title = title;
        e.Token = "TOK" + title;
        e.DurationMinutes = 60;
        e.IsActive = 1;
        e.IsMultistage = multistage;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a helper that returns a
        // value. A failure is recorded and the test goes on with whatever id e holds.
        EXPECT_TRUE(Exams()->CreateExam({}, e).has_value());
        return e.ID;
    }

    // Insists the call reports a new session (true). So it is used only where no session exists
    // yet for that exam and user. The "Peramban" agent and the default IP are checked later in the
    // lookup and monitoring tests.
    int64_t Start(int64_t exam, int64_t user, const std::string& ip = "10.0.0.1") {
        ExamSession s;
        s.ExamID = exam;
        s.UserID = user;
        s.TokenUsed = "TOK";
        s.IPAddress = ip;
        s.UserAgent = "Peramban";
        auto created = Exams()->CreateSession({}, s);
        EXPECT_TRUE(created.has_value() && *created);
        return s.ID;
    }

    // gtest streams the message only when the expectation fails, so error() is read only when
    // there is no value. In that case SessionMissing is returned as a fallback, and the failure is
    // already recorded.
    AnswerSave Save(int64_t session, std::vector<StudentAnswerItem> items) {
        auto saved = Exams()->SaveStudentAnswersBatch({}, session, items);
        EXPECT_TRUE(saved.has_value()) << saved.error().message;
        return saved.value_or(AnswerSave::SessionMissing);
    }

    std::string StatusOf(int64_t session) {
        auto s = Exams()->GetSessionByID({}, session);
        return s && *s ? (*s)->Status : "<none>";
    }

    // A repository on a pool of its own of `size` connections (PostgreSQL),
    // for tests that run several connections at once.
    std::shared_ptr<repository::ExamRepository> ExamsWithPool(int size) {
        // Under SQLite the concurrent tests share the fixture's repository. Only PostgreSQL gets a
        // separate pool, so the threads really hold different connections.
        if (sqlite_pool_) return Exams();
        return storage::postgres::NewExamRepository(std::make_shared<storage::postgres::Pool>(postgres_url_, size));
    }

    // Filled by SetUp; zero only if exam creation failed.
    int64_t exam_ = 0, second_exam_ = 0;
};

// ---- sessions and answers

TEST_P(EngineSessions, ASessionStartsOnceAndALaterStartCarriesOnWithIt) {
    auto repo = Exams();
    ExamSession first;
    first.ExamID = exam_;
    first.UserID = 8;
    first.TokenUsed = "TOK";
    first.IPAddress = "10.1.2.3";
    // A first start returns true and fills the passed session with its defaults: status and stage
    // status "in_progress", stage 1.
    auto created = repo->CreateSession({}, first);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(*created);
    EXPECT_EQ(first.Status, "in_progress");
    EXPECT_EQ(first.CurrentStageOrder, 1);
    EXPECT_EQ(first.StageStatus, "in_progress");
    // A locked session reads as "locked" to the start that finds it.
    Sql().Run("UPDATE exam_sessions SET is_locked = 1 WHERE id = " + std::to_string(first.ID));

    // The second start uses another token and no IP. It must return false and overwrite the struct
    // with the stored row: the first token and IP come back, and the status reads "locked" because
    // of the flag set above.
    ExamSession again;
    again.ExamID = exam_;
    again.UserID = 8;
    again.TokenUsed = "LAIN";
    auto repeated = repo->CreateSession({}, again);
    ASSERT_TRUE(repeated.has_value());
    EXPECT_FALSE(*repeated);
    EXPECT_EQ(again.ID, first.ID);
    EXPECT_EQ(again.TokenUsed, "TOK");
    EXPECT_EQ(again.IPAddress, "10.1.2.3");
    EXPECT_EQ(again.Status, "locked");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM exam_sessions"), "1");

    const std::string id = std::to_string(first.ID);
    // start_time is stored as plain "YYYY-MM-DD HH:MM:SS" text. stage_start_time must equal the
    // StageStartTime that CreateSession put into the struct, formatted the same way.
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT start_time FROM exam_sessions WHERE id = " + id), kClockText));
    EXPECT_EQ(Sql().Text("SELECT stage_start_time FROM exam_sessions WHERE id = " + id),
              format_db_time(*first.StageStartTime));
}

TEST_P(EngineSessions, TwoStartsAtOnceMakeOneSessionThatBothCarryOnWith) {
    // On PostgreSQL the two racing starts below can run on separate connections of this
    // four-connection pool.
    auto repo = ExamsWithPool(4);
    for (int64_t user = 8; user <= 13; ++user) {
        ExamSession a, b;
        a.ExamID = b.ExamID = exam_;
        a.UserID = b.UserID = user;
        a.TokenUsed = b.TokenUsed = "TOK";
        // Both results start holding false so they are valid before the threads assign them. They
        // are read only after join.
        Result<bool> made_a = false, made_b = false;
        std::thread other([&] { made_b = repo->CreateSession({}, b); });
        made_a = repo->CreateSession({}, a);
        other.join();
        ASSERT_TRUE(made_a.has_value()) << made_a.error().message;
        ASSERT_TRUE(made_b.has_value()) << made_b.error().message;
        // Exactly one of each pair creates, and the other carries on with the same id. This is
        // repeated for six students to give the race several chances.
        EXPECT_NE(*made_a, *made_b) << "user " << user;
        EXPECT_EQ(a.ID, b.ID) << "user " << user;
        EXPECT_GT(a.ID, 0);
    }
    // One row per student, none duplicated by the race.
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM exam_sessions"), "6");
}

TEST_P(EngineSessions, SessionsAreFoundByExamAndStudentByIdAndPerStudent) {
    const int64_t s1 = Start(exam_, 8);
    const int64_t s2 = Start(second_exam_, 8);
    Start(exam_, 9);
    auto repo = Exams();
    auto by_pair = repo->GetSession({}, exam_, 8);
    ASSERT_TRUE(by_pair.has_value() && by_pair->has_value());
    EXPECT_EQ((*by_pair)->ID, s1);
    EXPECT_EQ((*by_pair)->UserAgent, "Peramban");
    // A missing session is a successful result holding an empty optional, not an error.
    // GetSessionOwner behaves the other way, as the access test shows.
    auto none = repo->GetSession({}, exam_, 10);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto missing = repo->GetSessionByID({}, 999);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

    // GetUserSessions is keyed by exam id, one session each. The student with no sessions gets an
    // empty map, not an error.
    auto mine = repo->GetUserSessions({}, 8);
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 2u);
    EXPECT_EQ(mine->at(exam_).ID, s1);
    EXPECT_EQ(mine->at(second_exam_).ID, s2);
    auto nobody = repo->GetUserSessions({}, 13);
    ASSERT_TRUE(nobody.has_value());
    EXPECT_TRUE(nobody->empty());
}

TEST_P(EngineSessions, AnswersAreSavedOverwrittenAndRefusedOnceTheSessionIsOver) {
    const int64_t session = Start(exam_, 8);
    // Question 1 appears twice in one batch and the later "A" is kept. An empty answer for
    // question 3 is still stored as a row.
    EXPECT_EQ(Save(session, {{2, "B"}, {1, "C"}, {1, "A"}, {3, ""}}), AnswerSave::Saved);
    EXPECT_EQ(Save(session, {{2, "D"}}), AnswerSave::Saved);
    // An empty batch on a live session still reports Saved.
    EXPECT_EQ(Save(session, {}), AnswerSave::Saved);
    auto answers = Exams()->GetSessionAnswers({}, session);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ(*answers, (std::map<int64_t, std::string>{{1, "A"}, {2, "D"}, {3, ""}}));

    // An unknown session is an outcome (SessionMissing), not an error.
    EXPECT_EQ(Save(999, {{1, "A"}}), AnswerSave::SessionMissing);
    ASSERT_TRUE(Exams()->FinishSession({}, session).has_value());
    // After FinishSession a save reports SessionCompleted and writes nothing: the row count stays
    // 3.
    EXPECT_EQ(Save(session, {{5, "D"}}), AnswerSave::SessionCompleted);
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM student_answers"), "3");
    EXPECT_EQ(StatusOf(session), "completed");
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT end_time FROM exam_sessions WHERE id = " + std::to_string(session)),
                                 kClockText));
}

TEST_P(EngineSessions, StagesAdvanceAndActivateWithTheirOwnClock) {
    const int64_t session = Start(exam_, 8);
    auto repo = Exams();
    // Moves to stage 2 with stage status "break". The fresh stage clock must carry the local zone
    // offset that now_local() reports.
    ASSERT_TRUE(repo->AdvanceSessionStage({}, session, 2, "break").has_value());
    auto read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->CurrentStageOrder, 2);
    EXPECT_EQ((*read)->StageStatus, "break");
    ASSERT_TRUE((*read)->StageStartTime.has_value());
    EXPECT_EQ((*read)->StageStartTime->offset_seconds, now_local().offset_seconds);
    // ActivateNextStage only turns the status back to "in_progress". The stage order stays 2.
    ASSERT_TRUE(repo->ActivateNextStage({}, session).has_value());
    read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->StageStatus, "in_progress");
    EXPECT_EQ((*read)->CurrentStageOrder, 2);

    // A session written without a stage clock reads with its start time.
    Sql().Run("UPDATE exam_sessions SET stage_start_time = NULL WHERE id = " + std::to_string(session));
    // With stage_start_time NULL, the read falls back to StartTime.
    read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->StageStartTime, (*read)->StartTime);
}

// Two savers on one session, each its own connection, and a grading in the
// middle: no save waits for ever, every acknowledged answer is stored and
// counted by the grading, and every later one is refused.
TEST_P(EngineSessions, TwoSaversAndAGradingAtOnceLoseNoAnswerAndDoNotDeadlock) {
    // Bank 3 has 40 default-weight questions, so the maximum score below is 40.
    const int64_t exam = NewExam("Banyak", 3);
    const int64_t session = Start(exam, 8);
    auto repo = ExamsWithPool(4);
    // For each thread, each question paired with the outcome of the batch it was sent in.
    std::vector<std::vector<std::pair<int64_t, AnswerSave>>> outcomes(2);
    std::vector<std::string> errors(2);
    std::vector<std::thread> savers;
    for (int t = 0; t < 2; ++t) {
        savers.emplace_back([&, t] {
            // Thread 0 saves odd questions upwards, thread 1 even ones
            // downwards, two at a time.
            for (int step = 0; step < 10; ++step) {
                std::vector<StudentAnswerItem> batch;
                for (int k = 0; k < 2; ++k) {
                    // Thread 0 gets n = 1,3 at step 0 and 37,39 at step 9. Thread 1 gets 40,38 at
                    // step 0 and 4,2 at step 9. Between them they cover ids 101 to 140 once each,
                    // and the two never send the same question.
                    const int n = t == 0 ? 1 + 2 * (2 * step + k) : 40 - 2 * (2 * step + k);
                    batch.push_back({100 + n, "A"});
                }
                auto saved = repo->SaveStudentAnswersBatch({}, session, batch);
                // The first error stops that thread. Its message is kept so the errors check below
                // can show it.
                if (!saved) {
                    errors[t] = saved.error().message;
                    return;
                }
                for (const auto& item : batch) outcomes[t].push_back({item.QuestionID, *saved});
                // The short pause spreads the batches out so the finish and grading land among
                // them rather than after all of them.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Waits until at least 8 answers are stored, giving up after 20 seconds, so the finish surely
    // comes after some acknowledged saves.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::stoll(Sql().Text("SELECT COUNT(*) FROM student_answers")) < 8 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Finish and grade run while the savers are still going, on another connection of the pool.
    ASSERT_TRUE(repo->FinishSession({}, session).has_value());
    auto graded = repo->GradeAndSaveResult({}, session);
    // Joined before outcomes or errors are read, since the threads write them.
    for (std::thread& saver : savers) saver.join();
    ASSERT_TRUE(graded.has_value()) << graded.error().message;
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));

    size_t saved = 0;
    for (const auto& list : outcomes) {
        EXPECT_EQ(list.size(), 20u);
        // Every Saved outcome must come before every refused one. Once a thread is refused, no
        // later batch of it may be accepted.
        EXPECT_TRUE(std::is_partitioned(list.begin(), list.end(),
                                        [](const auto& o) { return o.second == AnswerSave::Saved; }));
        for (const auto& [question, outcome] : list) {
            const std::string stored = Sql().Text("SELECT selected_answer FROM student_answers WHERE question_id = " +
                                                  std::to_string(question));
            if (outcome == AnswerSave::Saved) {
                ++saved;
                EXPECT_EQ(stored, "A") << question;
            } else {
                EXPECT_EQ(outcome, AnswerSave::SessionCompleted);
                EXPECT_EQ(stored, "<none>") << question;
            }
        }
    }
    EXPECT_GE(saved, 8u);
    // Every question here is keyed "A" with weight 1. So the total equals the number of
    // acknowledged answers only if grading saw each of them and none was stored after it.
    EXPECT_EQ(graded->TotalScore, static_cast<double>(saved));
    EXPECT_EQ(graded->MaxScore, 40.0);
}

// ---- grading

TEST_P(EngineSessions, GradingMarksAnswersWeighsThemAndKeepsThePercentageUnrounded) {
    const int64_t session = Start(exam_, 8);
    // Question 1 is right (weight 1), 2 is wrong (weight 2.5), 3 is right (weight 0, counted as
    // 1), 4 is an essay not yet scored, and 5 is unanswered. Total 1 + 1 = 2. Maximum 1 + 2.5 + 1
    // + 2 + 1 = 7.5.
    Save(session, {{1, "A"}, {2, "C"}, {3, "C"}, {4, "Jawaban uraian"}});
    auto repo = Exams();
    auto graded = repo->GradeAndSaveResult({}, session);
    ASSERT_TRUE(graded.has_value()) << graded.error().message;
    EXPECT_EQ(graded->TotalScore, 2.0);
    EXPECT_EQ(graded->MaxScore, 7.5);
    // Compared exactly against 2.0 / 7.5 * 100 (about 26.67), so the repository must not round the
    // percentage.
    EXPECT_EQ(graded->Percentage, 2.0 / 7.5 * 100);
    EXPECT_EQ(graded->Passed, 0);
    EXPECT_EQ(graded->UserID, 8);
    EXPECT_EQ(graded->ExamID, exam_);
    const std::string mark = "SELECT is_correct FROM student_answers WHERE question_id = ";
    EXPECT_EQ(Sql().Text(mark + "1"), "1");
    EXPECT_EQ(Sql().Text(mark + "2"), "0");
    EXPECT_EQ(Sql().Text(mark + "3"), "1");
    // The weight-0 question is stored with score 1, matching how it is counted.
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM student_answers WHERE question_id = 3 AND score = 1"), "1");

    // The teacher's essay score enters the result, which is replaced, not added.
    auto essays = repo->ListEssayAnswers({}, exam_);
    ASSERT_TRUE(essays.has_value());
    ASSERT_EQ(essays->size(), 1u);
    EXPECT_FALSE((*essays)[0].IsGraded);
    EXPECT_EQ((*essays)[0].ScoreWeight, 2.0);
    // After the 1.5-point essay score, the single result row becomes 2 + 1.5 = 3.5 of 7.5, i.e.
    // 46.666…%. It is checked by range because it is a float, and passed stays 0.
    ASSERT_TRUE(repo->UpdateEssayScore({}, (*essays)[0].AnswerID, 1.5).has_value());
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM results"), "1");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM results WHERE total_score = 3.5 AND max_score = 7.5 "
                         "AND percentage > 46.6666 AND percentage < 46.6667 AND passed = 0"),
              "1");
    essays = repo->ListEssayAnswers({}, exam_);
    ASSERT_TRUE(essays.has_value() && essays->size() == 1);
    EXPECT_TRUE((*essays)[0].IsGraded);
    EXPECT_EQ((*essays)[0].ScoreGiven, 1.5);

    // An unknown answer id is an Invalid error. Grading an unknown session fails with the
    // repository's message shown.
    auto unknown = repo->UpdateEssayScore({}, 999, 1);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, ErrorKind::Invalid);
    auto no_session = repo->GradeAndSaveResult({}, 999);
    ASSERT_FALSE(no_session.has_value());
    EXPECT_EQ(no_session.error().message, "sesi tidak ditemukan");
}

TEST_P(EngineSessions, APercentageOfSeventyFivePassesAndLessDoesNot) {
    struct Case {
        int64_t user;
        int correct;
        double percentage;
        int passed;
    } cases[] = {{8, 4, 100, 1}, {9, 3, 75, 1}, {10, 2, 50, 0}, {11, 0, 0, 0}};
    for (const Case& c : cases) {
        const int64_t session = Start(second_exam_, c.user);
        std::vector<StudentAnswerItem> answers;
        // The first `correct` questions get the key "A", the rest get "B".
        for (int q = 0; q < 4; ++q) answers.push_back({11 + q, q < c.correct ? "A" : "B"});
        Save(session, answers);
        auto graded = Exams()->GradeAndSaveResult({}, session);
        ASSERT_TRUE(graded.has_value());
        EXPECT_EQ(graded->Percentage, c.percentage) << c.user;
        EXPECT_EQ(graded->Passed, c.passed) << c.user;
    }
}

TEST_P(EngineSessions, AMultiStageExamCountsItsMainStagesKeyedQuestionsOnly) {
    Exam exam;
    exam.BankID = 2;
    exam.Title = "Bertahap";
    exam.Token = "BT";
    exam.IsActive = 1;
    exam.IsMultistage = 1;
    // The practice stage sets no StageType. Only the stage marked "main", on bank 1, is counted.
    repository::ExamStage practice, main;
    practice.BankID = 2;
    main.BankID = 1;
    main.StageType = "main";
    exam.Stages = {practice, main};
    ASSERT_TRUE(Exams()->CreateExam({}, exam).has_value());
    const int64_t session = Start(exam.ID, 9);
    // Question 11 from the practice bank is answered correctly but must not add to the score.
    Save(session, {{1, "A"}, {2, "B"}, {11, "A"}});
    auto graded = Exams()->GradeAndSaveResult({}, session);
    ASSERT_TRUE(graded.has_value());
    // Bank 1 less its unkeyed essay: 1 + 2.5 + 1 + 1.
    EXPECT_EQ(graded->MaxScore, 5.5);
    EXPECT_EQ(graded->TotalScore, 3.5);
}

// Essays come by class, then name, by their bytes as SQLite sorts them
// (capitals before small letters), then by question.
TEST_P(EngineSessions, EssayAnswersComeByClassThenNameInByteOrder) {
    Sql().Run("INSERT INTO users (username, password_hash, full_name, role, class_name) VALUES "
              "('e1', 'x', 'budi', 'student', 'X A'), ('e2', 'x', 'Zaki', 'student', 'X A'), "
              "('e3', 'x', 'Ani', 'student', 'x a'), ('e4', 'x', 'Ésa', 'student', 'X A'), "
              "('e5', 'x', 'Tanpa', 'student', NULL)");
    // Each student answers the essay and question 1, but only the essay rows are listed, so five
    // items come back.
    for (const std::string name : {"e1", "e2", "e3", "e4", "e5"}) {
        const int64_t user = std::stoll(Sql().Text("SELECT id FROM users WHERE username = '" + name + "'"));
        Save(Start(exam_, user), {{4, "uraian " + name}, {1, "A"}});
    }
    auto essays = Exams()->ListEssayAnswers({}, exam_);
    ASSERT_TRUE(essays.has_value());
    std::vector<std::string> order;
    for (const auto& item : *essays) order.push_back(item.ClassName + "/" + item.StudentName);
    // A NULL class comes first and reads as an empty ClassName. "X A" sorts before "x a". Inside
    // "X A", "Zaki" comes before "budi", and the UTF-8 lead byte of "Ésa" sorts after both.
    EXPECT_EQ(order, (std::vector<std::string>{"/Tanpa", "X A/Zaki", "X A/budi", "X A/Ésa", "x a/Ani"}));
    EXPECT_EQ((*essays)[0].StudentAnswer, "uraian e5");
    // StudentNIS carries the student's username.
    EXPECT_EQ((*essays)[0].StudentNIS, "e5");
}

// ---- proctoring

TEST_P(EngineSessions, ViolationsLockTheSessionAtTheConfiguredCount) {
    struct Case {
        std::string setting;
        int locks_at;
    } cases[] = {{"2", 2}, {"3x", 3}, {"abc", 5}, {"0", 5}};
    int64_t user = 8;
    for (const Case& c : cases) {
        Sql().Run("UPDATE settings SET value = '" + c.setting + "' WHERE key = 'max_violations'");
        // A new student for each case, so every count starts from a fresh session.
        const int64_t session = Start(exam_, user++);
        int locked_at = 0;
        // Stops at the first lock, or after six violations if none locks. RecordViolation must
        // return the running count.
        for (int n = 1; n <= 6 && locked_at == 0; ++n) {
            auto count = Exams()->RecordViolation({}, session, "tab_switch", "ke-" + std::to_string(n));
            ASSERT_TRUE(count.has_value());
            EXPECT_EQ(*count, n);
            if (StatusOf(session) == "locked") locked_at = n;
        }
        EXPECT_EQ(locked_at, c.locks_at) << c.setting;
    }
}

TEST_P(EngineSessions, TheMonitoringListShowsEachSessionNewestFirstWithItsFigures) {
    const int64_t multi = NewExam("Bertahap", 2, 1);
    repository::ExamStage a, b;
    a.BankID = 1;
    b.BankID = 2;
    std::vector<repository::ExamStage> stages{a, b};
    // Stages on banks 1 (5 questions) and 2 (4 questions), so this session's TotalQuestions is 9.
    ASSERT_TRUE(Exams()->SaveExamStages({}, multi, stages).has_value());
    const int64_t s8 = Start(exam_, 8);
    const int64_t s12 = Start(exam_, 12, "");
    const int64_t s10 = Start(multi, 10);
    Save(s8, {{1, "A"}, {2, ""}, {3, "C"}});
    auto repo = Exams();
    ASSERT_TRUE(repo->RecordViolation({}, s8, "tab_switch", "pertama").has_value());
    ASSERT_TRUE(repo->RecordViolation({}, s8, "fullscreen_exit", "kedua").has_value());
    // Fields are id 0, session, URL, event type and a default time.
    repository::SessionSnapshot first{0, s8, "/snap/1.jpg", "periodic", {}}, last{0, s8, "/snap/2.jpg", "periodic", {}};
    ASSERT_TRUE(repo->SaveSessionSnapshot({}, first).has_value());
    ASSERT_TRUE(repo->SaveSessionSnapshot({}, last).has_value());
    ASSERT_TRUE(repo->FinishSession({}, s8).has_value());
    ASSERT_TRUE(repo->GradeAndSaveResult({}, s8).has_value());
    ASSERT_TRUE(repo->LockSession({}, s12).has_value());
    Sql().Run("UPDATE exam_sessions SET ip_address = NULL WHERE id = " + std::to_string(s10));

    // Exam 0 with an empty region lists every session. The newest start comes first: s10, then
    // s12, then s8.
    auto all = repo->GetMonitoringSessions({}, 0, "");
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].SessionID, s10);
    EXPECT_EQ((*all)[1].SessionID, s12);
    EXPECT_EQ((*all)[2].SessionID, s8);
    const auto& m8 = (*all)[2];
    EXPECT_EQ(m8.Username, "siswa01");
    EXPECT_EQ(m8.FullName, "Adi Nugroho");
    EXPECT_EQ(m8.ClassName, "XII IPA 1");
    EXPECT_EQ(m8.School, "SMAN 1 Semarang");
    EXPECT_EQ(m8.Cabang, "Kota Semarang");
    EXPECT_EQ(m8.ExamTitle, "Campuran");
    EXPECT_EQ(m8.Status, "completed");
    EXPECT_EQ(m8.DurationMinutes, 60);
    // Question 2 was saved with an empty answer and is not counted as answered. The score of 2.0
    // is questions 1 and 3.
    EXPECT_EQ(m8.AnsweredCount, 2);
    EXPECT_EQ(m8.TotalQuestions, 5);
    EXPECT_EQ(m8.ViolationsCount, 2);
    EXPECT_EQ(m8.IPAddress, "10.0.0.1");
    EXPECT_EQ(m8.TotalScore, 2.0);
    EXPECT_EQ(m8.LatestSnapshotURL, "/snap/2.jpg");
    EXPECT_EQ(m8.LatestViolationType, "fullscreen_exit");
    EXPECT_EQ(m8.LatestViolationDetails, "kedua");
    EXPECT_GT(m8.StartTime.unix_seconds, 0);
    EXPECT_EQ((*all)[1].Status, "locked");
    // An empty IP reads back as empty, while a NULL IP (s10) reads as "-".
    EXPECT_EQ((*all)[1].IPAddress, "");
    EXPECT_EQ((*all)[1].LatestSnapshotURL, "");
    EXPECT_EQ((*all)[0].IPAddress, "-");
    EXPECT_EQ((*all)[0].TotalQuestions, 9);  // both stages' banks
    EXPECT_EQ((*all)[0].TotalScore, 0.0);

    struct Case {
        int64_t exam;
        std::string region;
        std::vector<int64_t> sessions;
    } cases[] = {{exam_, "", {s12, s8}},          {0, "banyumas", {s12}},       {0, "KABUPATEN Banyumas", {s12}},
                 {0, "kota semarang", {s8}},      {0, "Jawa Tengah", {s10, s12, s8}}, {0, "semua wilayah", {s10, s12, s8}},
                 {multi, "Semarang", {}},         {0, "Surakarta", {s10}},      {0, "%", {s10, s12, s8}}};
    for (const Case& c : cases) {
        auto listed = repo->GetMonitoringSessions({}, c.exam, c.region);
        ASSERT_TRUE(listed.has_value());
        std::vector<int64_t> ids;
        for (const auto& m : *listed) ids.push_back(m.SessionID);
        EXPECT_EQ(ids, c.sessions) << c.exam << " " << c.region;
    }

    // Violations come newest first, filtered by exam and by the student's region. Student 13, the
    // only one in Pati, has no session, so Pati gives none.
    auto violations = repo->GetRecentViolations({}, exam_, "semarang");
    ASSERT_TRUE(violations.has_value());
    ASSERT_EQ(violations->size(), 2u);
    EXPECT_EQ((*violations)[0].ViolationType, "fullscreen_exit");
    EXPECT_EQ((*violations)[1].Details, "pertama");
    EXPECT_EQ((*violations)[0].Username, "siswa01");
    EXPECT_EQ((*violations)[0].ExamTitle, "Campuran");
    EXPECT_GT((*violations)[0].CreatedAt.unix_seconds, 0);
    auto elsewhere = repo->GetRecentViolations({}, 0, "Pati");
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_TRUE(elsewhere->empty());
}

TEST_P(EngineSessions, RecentViolationsAreTheNewestFifty) {
    const int64_t session = Start(exam_, 8);
    // The limit is raised so 55 violations do not lock the session part way through.
    Sql().Run("UPDATE settings SET value = '1000' WHERE key = 'max_violations'");
    for (int n = 1; n <= 55; ++n)
        ASSERT_TRUE(Exams()->RecordViolation({}, session, "v", std::to_string(n)).has_value());
    auto violations = Exams()->GetRecentViolations({}, 0, "");
    ASSERT_TRUE(violations.has_value());
    ASSERT_EQ(violations->size(), 50u);
    // Only the newest 50 are returned, newest first: details "55" down to "6".
    EXPECT_EQ(violations->front().Details, "55");
    EXPECT_EQ(violations->back().Details, "6");
}

TEST_P(EngineSessions, AResetRemovesTheSessionWithEverythingItHeld) {
    const int64_t session = Start(exam_, 8);
    const int64_t kept = Start(exam_, 9);
    auto repo = Exams();
    Save(session, {{1, "A"}});
    Save(kept, {{1, "A"}});
    ASSERT_TRUE(repo->RecordViolation({}, session, "v", "").has_value());
    repository::SessionSnapshot snap{0, session, "/s.jpg", "periodic", {}};
    ASSERT_TRUE(repo->SaveSessionSnapshot({}, snap).has_value());
    ASSERT_TRUE(repo->GradeAndSaveResult({}, session).has_value());
    // Resetting removes the session with its answers, violations, snapshots and result. Resetting
    // an unknown id still succeeds.
    ASSERT_TRUE(repo->ResetSession({}, session).has_value());
    ASSERT_TRUE(repo->ResetSession({}, 999).has_value());
    for (const char* table : {"student_answers", "session_violations", "session_snapshots", "results"})
        EXPECT_EQ(Sql().Text(std::string("SELECT COUNT(*) FROM ") + table + " WHERE session_id = " +
                             std::to_string(session)),
                  "0")
            << table;
    EXPECT_EQ(StatusOf(session), "<none>");
    EXPECT_EQ(StatusOf(kept), "in_progress");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM student_answers"), "1");
    // A save to the reset session now sees no session. Start succeeds again, because it requires a
    // fresh session to be created.
    EXPECT_EQ(Save(session, {{2, "B"}}), AnswerSave::SessionMissing);
    EXPECT_GT(Start(exam_, 8), 0);  // the student can start again

    const int64_t a = Start(second_exam_, 10), b = Start(second_exam_, 11);
    ASSERT_TRUE(repo->BatchResetSessions({}, {a, b}).has_value());
    EXPECT_EQ(StatusOf(a), "<none>");
    EXPECT_EQ(StatusOf(b), "<none>");
}

TEST_P(EngineSessions, LocksHoldUntilUnlockedAndNeverTouchAFinishedSession) {
    const int64_t open = Start(exam_, 8), finished = Start(exam_, 9), other = Start(exam_, 10);
    auto repo = Exams();
    ASSERT_TRUE(repo->FinishSession({}, finished).has_value());
    ASSERT_TRUE(repo->RecordViolation({}, open, "v", "").has_value());
    ASSERT_TRUE(repo->LockSession({}, open).has_value());
    // Locking a finished session changes nothing: it stays "completed" and is_locked stays 0.
    ASSERT_TRUE(repo->LockSession({}, finished).has_value());
    EXPECT_EQ(StatusOf(open), "locked");
    EXPECT_EQ(StatusOf(finished), "completed");
    EXPECT_EQ(Sql().Text("SELECT is_locked FROM exam_sessions WHERE id = " + std::to_string(finished)), "0");
    // Unlocking returns the session to "in_progress" and clears its violations.
    ASSERT_TRUE(repo->UnlockSession({}, open).has_value());
    EXPECT_EQ(StatusOf(open), "in_progress");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM session_violations"), "0");

    // The batch skips the finished session and locks the others. The batch unlock below likewise
    // clears the violation recorded in between.
    ASSERT_TRUE(repo->BatchLockSessions({}, {other, open, finished}).has_value());
    EXPECT_EQ(StatusOf(open), "locked");
    EXPECT_EQ(StatusOf(other), "locked");
    EXPECT_EQ(Sql().Text("SELECT is_locked FROM exam_sessions WHERE id = " + std::to_string(finished)), "0");
    ASSERT_TRUE(repo->RecordViolation({}, other, "v", "").has_value());
    ASSERT_TRUE(repo->BatchUnlockSessions({}, {open, other}).has_value());
    EXPECT_EQ(StatusOf(open), "in_progress");
    EXPECT_EQ(StatusOf(other), "in_progress");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM session_violations"), "0");
    // An empty id list succeeds.
    ASSERT_TRUE(repo->BatchLockSessions({}, {}).has_value());

    // Force-finishing works on an in-progress session.
    ASSERT_TRUE(repo->ForceFinishSession({}, open).has_value());
    EXPECT_EQ(StatusOf(open), "completed");
}

TEST_P(EngineSessions, ExtraTimeStaysWithinTheLimitForEveryListedSession) {
    const int64_t a = Start(exam_, 8), b = Start(exam_, 9), done = Start(exam_, 10);
    auto repo = Exams();
    ASSERT_TRUE(repo->FinishSession({}, done).has_value());
    struct Case {
        std::vector<int64_t> ids;
        int minutes;
        bool allowed;
        int a_after, b_after;
    } cases[] = {
        {{a}, 20, true, 20, 0},          {{a}, 15, false, 20, 0},     {{a}, 10, true, 30, 0},
        {{a, b}, 5, false, 30, 0},       {{b, done}, 25, true, 30, 25}, {{a}, 0, true, 30, 25},
        {{}, 5, true, 30, 25},           {{b}, -3, true, 30, 25},
    };
    for (const Case& c : cases) {
        // A single id goes through ExtendTime. Any other count, including none, goes through
        // BatchExtendTime.
        auto extended = c.ids.size() == 1 ? repo->ExtendTime({}, c.ids[0], c.minutes, 30)
                                          : repo->BatchExtendTime({}, c.ids, c.minutes, 30);
        ASSERT_TRUE(extended.has_value());
        EXPECT_EQ(*extended, c.allowed) << c.minutes;
        auto sa = repo->GetSessionByID({}, a);
        auto sb = repo->GetSessionByID({}, b);
        EXPECT_EQ((*sa)->ExtraTimeMinutes, c.a_after) << c.minutes;
        EXPECT_EQ((*sb)->ExtraTimeMinutes, c.b_after) << c.minutes;
    }
    EXPECT_EQ(Sql().Text("SELECT extra_time_minutes FROM exam_sessions WHERE id = " + std::to_string(done)), "0");
}

// Extensions from several connections at once pass the limit together
// never: exactly as many land as the limit allows.
TEST_P(EngineSessions, ExtensionsAtOnceNeverPassTheLimitTogether) {
    const int64_t a = Start(exam_, 8), b = Start(exam_, 9);
    auto repo = ExamsWithPool(4);
    // Atomic, because all four threads increment it.
    std::atomic<int> allowed{0};
    std::vector<std::thread> proctors;
    for (int t = 0; t < 4; ++t)
        proctors.emplace_back([&, t] {
            for (int n = 0; n < 5; ++n) {
                // Odd threads list the sessions in reverse order, so concurrent batches touch the
                // two rows in opposite orders.
                auto done = t % 2 == 0 ? repo->BatchExtendTime({}, {a, b}, 5, 40) : repo->BatchExtendTime({}, {b, a}, 5, 40);
                if (done && *done) ++allowed;
            }
        });
    for (std::thread& proctor : proctors) proctor.join();
    // 40 / 5 = 8 of the 20 attempts can fit, and both sessions end exactly at the limit.
    EXPECT_EQ(allowed.load(), 8);
    EXPECT_EQ(Sql().Text("SELECT extra_time_minutes FROM exam_sessions WHERE id = " + std::to_string(a)), "40");
    EXPECT_EQ(Sql().Text("SELECT extra_time_minutes FROM exam_sessions WHERE id = " + std::to_string(b)), "40");
}

TEST_P(EngineSessions, ABroadcastReachesTheChosenUnfinishedSessionsTrimmed) {
    const int64_t a = Start(exam_, 8), b = Start(exam_, 9), done = Start(exam_, 10), elsewhere = Start(second_exam_, 8);
    auto repo = Exams();
    ASSERT_TRUE(repo->FinishSession({}, done).has_value());
    auto message = [&](int64_t id) {
        auto s = repo->GetSessionByID({}, id);
        return s && *s ? (*s)->BroadcastMessage : "<none>";
    };
    // Exam 0 with ids sends only to the listed sessions. The finished one is skipped, and the text
    // is trimmed of surrounding spaces and the newline.
    ASSERT_TRUE(repo->BroadcastMessage({}, 0, {b, done}, "  Waktu tinggal 10 menit \n").has_value());
    EXPECT_EQ(message(a), "");
    EXPECT_EQ(message(b), "Waktu tinggal 10 menit");
    EXPECT_EQ(message(done), "");
    // With an exam and no ids, every unfinished session of that exam gets the message. With 0 and
    // no ids, every unfinished session everywhere gets it.
    ASSERT_TRUE(repo->BroadcastMessage({}, exam_, {}, "Ujian A").has_value());
    EXPECT_EQ(message(a), "Ujian A");
    EXPECT_EQ(message(b), "Ujian A");
    EXPECT_EQ(message(elsewhere), "");
    ASSERT_TRUE(repo->BroadcastMessage({}, 0, {}, "Semua").has_value());
    EXPECT_EQ(message(elsewhere), "Semua");
    EXPECT_EQ(message(a), "Semua");
    EXPECT_EQ(message(done), "");
}

TEST_P(EngineSessions, SnapshotsComeNewestFirstAndOnlyRecentOnesCount) {
    const int64_t session = Start(exam_, 8);
    auto repo = Exams();
    repository::SessionSnapshot one{0, session, "/a.jpg", "periodic", {}}, two{0, session, "/b.jpg", "violation", {}};
    ASSERT_TRUE(repo->SaveSessionSnapshot({}, one).has_value());
    ASSERT_TRUE(repo->SaveSessionSnapshot({}, two).has_value());
    EXPECT_GT(two.ID, one.ID);
    // A picture of long ago, stored as the clock writes it.
    Sql().Run("INSERT INTO session_snapshots (session_id, snapshot_url, event_type, created_at) VALUES (" +
              std::to_string(session) + ", '/old.jpg', 'periodic', '2000-01-01 00:00:00')");
    auto list = repo->GetSessionSnapshots({}, session);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3u);
    // The list follows insertion (ID), newest first. The row inserted last comes first even though
    // its time is oldest.
    EXPECT_EQ((*list)[0].SnapshotURL, "/old.jpg");
    EXPECT_EQ((*list)[1].SnapshotURL, "/b.jpg");
    EXPECT_EQ((*list)[1].EventType, "violation");
    EXPECT_EQ((*list)[2].ID, one.ID);
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT created_at FROM session_snapshots WHERE snapshot_url = '/b.jpg'"),
                                 kClockText));

    // Only rows within the window count: 2 within an hour, all 3 within forty years.
    auto recent = repo->CountRecentSnapshots({}, session, std::chrono::hours(1));
    ASSERT_TRUE(recent.has_value());
    EXPECT_EQ(*recent, 2);
    auto all = repo->CountRecentSnapshots({}, session, std::chrono::hours(24 * 365 * 40));
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, 3);
    // Counting for an unknown session is a NotFound error. Listing it gives an empty list instead.
    auto missing = repo->CountRecentSnapshots({}, 999, std::chrono::hours(1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    auto none = repo->GetSessionSnapshots({}, 999);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// ---- access

TEST_P(EngineSessions, ASessionHasItsOwnerAndLiesInItsStudentsRegion) {
    const int64_t session = Start(exam_, 12);
    auto repo = Exams();
    // The owner carries the student's id and region.
    auto owner = repo->GetSessionOwner({}, session);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->UserID, 12);
    EXPECT_EQ(owner->Cabang, "Kab. Banyumas");
    auto nobody = repo->GetSessionOwner({}, 999);
    ASSERT_FALSE(nobody.has_value());
    EXPECT_EQ(nobody.error().kind, ErrorKind::NotFound);

    struct Case {
        std::string region;
        bool inside;
    } cases[] = {{"", true},           {"Kab. Banyumas", true}, {"kabupaten BANYUMAS", true}, {"banyu", true},
                 {"Semua", true},      {"jawa tengah", true},   {"Kota Semarang", false},     {"Pati", false},
                 {"BANYUMAS_", false}, {"%", true}};
    for (const Case& c : cases) {
        auto inside = repo->SessionInRegion({}, session, c.region);
        ASSERT_TRUE(inside.has_value());
        EXPECT_EQ(*inside, c.inside) << c.region;
    }
    // An unknown session is simply outside every region, not an error.
    auto missing = repo->SessionInRegion({}, 999, "");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(*missing);
}

// Every test runs once on SQLite and once on PostgreSQL, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, EngineSessions, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
