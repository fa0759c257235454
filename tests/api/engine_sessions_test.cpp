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

const std::regex kClockText(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

// Seeded students (schema.sql): 8 and 9 in Kota Semarang, 10 and 11 in Kota
// Surakarta, 12 in Kab. Banyumas, 13 in Kab. Pati.
class EngineSessions : public test::EngineWithFixture {
protected:
    void SetUp() override {
        test::EngineWithFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Sql().Run("INSERT INTO question_banks (id, code, title, created_by) VALUES "
                  "(1, 'CAMPUR', 'Campuran', 1), (2, 'EMPAT', 'Empat soal', 1), (3, 'BANYAK', 'Banyak soal', 1)");
        // Bank 1: weights 1, 2.5, 0 (counts as 1), an essay of 2, an unanswered 1.
        Sql().Run("INSERT INTO questions (id, bank_id, question_text, question_type, correct_answer, score_weight) "
                  "VALUES (1, 1, 'q1', 'PG', 'A', 1), (2, 1, 'q2', 'PG', 'B', 2.5), (3, 1, 'q3', 'PG', 'C', 0), "
                  "(4, 1, 'q4', 'ESY', '', 2), (5, 1, 'q5', 'PG', 'D', 1)");
        Sql().Run("INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES "
                  "(11, 2, 'a', 'A'), (12, 2, 'b', 'A'), (13, 2, 'c', 'A'), (14, 2, 'd', 'A')");
        Sql().Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                  "INSERT INTO questions (id, bank_id, question_text, correct_answer) "
                  "SELECT 100 + i, 3, 'Soal ' || i, 'A' FROM n");
        exam_ = NewExam("Campuran", 1);
        second_exam_ = NewExam("Empat", 2);
    }

    int64_t NewExam(const std::string& title, int64_t bank, int multistage = 0) {
        Exam e;
        e.BankID = bank;
        e.Title = title;
        e.Token = "TOK" + title;
        e.DurationMinutes = 60;
        e.IsActive = 1;
        e.IsMultistage = multistage;
        EXPECT_TRUE(Exams()->CreateExam({}, e).has_value());
        return e.ID;
    }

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
        if (sqlite_pool_) return Exams();
        return storage::postgres::NewExamRepository(std::make_shared<storage::postgres::Pool>(postgres_url_, size));
    }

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
    auto created = repo->CreateSession({}, first);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(*created);
    EXPECT_EQ(first.Status, "in_progress");
    EXPECT_EQ(first.CurrentStageOrder, 1);
    EXPECT_EQ(first.StageStatus, "in_progress");
    // A locked session reads as "locked" to the start that finds it.
    Sql().Run("UPDATE exam_sessions SET is_locked = 1 WHERE id = " + std::to_string(first.ID));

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
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT start_time FROM exam_sessions WHERE id = " + id), kClockText));
    EXPECT_EQ(Sql().Text("SELECT stage_start_time FROM exam_sessions WHERE id = " + id),
              format_db_time(*first.StageStartTime));
}

TEST_P(EngineSessions, TwoStartsAtOnceMakeOneSessionThatBothCarryOnWith) {
    auto repo = ExamsWithPool(4);
    for (int64_t user = 8; user <= 13; ++user) {
        ExamSession a, b;
        a.ExamID = b.ExamID = exam_;
        a.UserID = b.UserID = user;
        a.TokenUsed = b.TokenUsed = "TOK";
        Result<bool> made_a = false, made_b = false;
        std::thread other([&] { made_b = repo->CreateSession({}, b); });
        made_a = repo->CreateSession({}, a);
        other.join();
        ASSERT_TRUE(made_a.has_value()) << made_a.error().message;
        ASSERT_TRUE(made_b.has_value()) << made_b.error().message;
        EXPECT_NE(*made_a, *made_b) << "user " << user;
        EXPECT_EQ(a.ID, b.ID) << "user " << user;
        EXPECT_GT(a.ID, 0);
    }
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
    auto none = repo->GetSession({}, exam_, 10);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto missing = repo->GetSessionByID({}, 999);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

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
    EXPECT_EQ(Save(session, {{2, "B"}, {1, "C"}, {1, "A"}, {3, ""}}), AnswerSave::Saved);
    EXPECT_EQ(Save(session, {{2, "D"}}), AnswerSave::Saved);
    EXPECT_EQ(Save(session, {}), AnswerSave::Saved);
    auto answers = Exams()->GetSessionAnswers({}, session);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ(*answers, (std::map<int64_t, std::string>{{1, "A"}, {2, "D"}, {3, ""}}));

    EXPECT_EQ(Save(999, {{1, "A"}}), AnswerSave::SessionMissing);
    ASSERT_TRUE(Exams()->FinishSession({}, session).has_value());
    EXPECT_EQ(Save(session, {{5, "D"}}), AnswerSave::SessionCompleted);
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM student_answers"), "3");
    EXPECT_EQ(StatusOf(session), "completed");
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT end_time FROM exam_sessions WHERE id = " + std::to_string(session)),
                                 kClockText));
}

TEST_P(EngineSessions, StagesAdvanceAndActivateWithTheirOwnClock) {
    const int64_t session = Start(exam_, 8);
    auto repo = Exams();
    ASSERT_TRUE(repo->AdvanceSessionStage({}, session, 2, "break").has_value());
    auto read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->CurrentStageOrder, 2);
    EXPECT_EQ((*read)->StageStatus, "break");
    ASSERT_TRUE((*read)->StageStartTime.has_value());
    EXPECT_EQ((*read)->StageStartTime->offset_seconds, now_local().offset_seconds);
    ASSERT_TRUE(repo->ActivateNextStage({}, session).has_value());
    read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->StageStatus, "in_progress");
    EXPECT_EQ((*read)->CurrentStageOrder, 2);

    // A session written without a stage clock reads with its start time.
    Sql().Run("UPDATE exam_sessions SET stage_start_time = NULL WHERE id = " + std::to_string(session));
    read = repo->GetSessionByID({}, session);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->StageStartTime, (*read)->StartTime);
}

// ---- grading

// ---- proctoring

// ---- access

INSTANTIATE_TEST_SUITE_P(Engines, EngineSessions, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
