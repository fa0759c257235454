// The exam repository's exams, stages and remedial copies, held by both
// storage engines: the same calls give the same answers on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"

using namespace taruvo;
using repository::Exam;
using repository::ExamStage;

namespace {

// Matches stored clock text: date and time to the second, with no zone, fraction or "T" separator.
const std::regex kClockText(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

class EngineExams : public test::EngineWithFixture {
protected:
    void SetUp() override {
        test::EngineWithFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Banks 1 (3 questions), 2 (2 questions, one without a key), 3 (empty).
        Sql().Run("INSERT INTO question_banks (id, code, title, created_by) VALUES "
                  "(1, 'MTK', 'Matematika', 1), (2, 'IPA', 'Sains', 1), (3, 'KOSONG', 'Kosong', 1)");
        // Question 5 has an empty key, so bank 2's count includes a question without an answer.
        Sql().Run("INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES "
                  "(1, 1, 'a', 'A'), (2, 1, 'b', 'B'), (3, 1, 'c', 'C'), (4, 2, 'd', 'D'), (5, 2, 'e', '')");
    }

    // Builds an exam with the fields the reads check; RandomizeOptions and EnableWebcam keep their
    // defaults, which read back as 0.
    static Exam NewExam(const std::string& title, const std::string& token, int64_t bank = 1) {
        Exam e;
        e.BankID = bank;
        e.Title = title;
        e.Token = token;
        e.DurationMinutes = 90;
        e.MinDurationMinutes = 10;
        e.EnableLockdown = 1;
        e.IsActive = 1;
        e.RandomizeQuestions = 1;
        e.TargetClasses = "XII IPA 1,XII IPA 2";
        return e;
    }

    // Takes the exam by value and returns the copy with the ID CreateExam filled in; a refusal is
    // recorded without stopping the test.
    Exam Created(Exam exam) {
        EXPECT_TRUE(Exams()->CreateExam({}, exam).has_value());
        return exam;
    }
};

// ---- exams

TEST_P(EngineExams, AnExamReadsBackAsWrittenWithTimesInTheirZoneAndClockTextsStored) {
    // A single quote and non-ASCII letters in the title check value binding and text encoding on
    // both engines.
    Exam exam = NewExam("Ujian 'Akhir' Ünsal", "ABC123");
    exam.Description = "Baris\nkedua";
    exam.EnableWebcam = 1;
    exam.StartTime = local_time(2026, 3, 2, 8, 15, 0);
    // The end time is built directly with 7 * 3600 in its last field rather than from local_time;
    // it must read back as an equal Timestamp.
    exam.EndTime = Timestamp{1772500000, 0, 7 * 3600};
    auto repo = Exams();
    ASSERT_TRUE(repo->CreateExam({}, exam).has_value());
    ASSERT_GT(exam.ID, 0);

    auto read = repo->GetExamByID({}, exam.ID);
    ASSERT_TRUE(read.has_value() && read->has_value());
    const Exam& e = **read;
    EXPECT_EQ(e.Title, exam.Title);
    EXPECT_EQ(e.Description, "Baris\nkedua");
    EXPECT_EQ(e.Token, "ABC123");
    EXPECT_EQ(e.DurationMinutes, 90);
    EXPECT_EQ(e.MinDurationMinutes, 10);
    EXPECT_EQ(e.EnableWebcam, 1);
    EXPECT_EQ(e.EnableLockdown, 1);
    EXPECT_EQ(e.IsActive, 1);
    EXPECT_EQ(e.RandomizeQuestions, 1);
    EXPECT_EQ(e.RandomizeOptions, 0);
    EXPECT_EQ(e.TargetClasses, "XII IPA 1,XII IPA 2");
    EXPECT_EQ(e.StartTime, exam.StartTime);
    EXPECT_EQ(e.EndTime, exam.EndTime);
    EXPECT_GT(e.CreatedAt.unix_seconds, 0);
    const std::string id = std::to_string(exam.ID);
    // The column holds the same text format_db_time produces, not an engine-native timestamp
    // value.
    EXPECT_EQ(Sql().Text("SELECT end_time FROM exams WHERE id = " + id), format_db_time(*exam.EndTime));
    // created_at, filled by the store itself, is also kept as clock text on both engines.
    EXPECT_TRUE(std::regex_match(Sql().Text("SELECT created_at FROM exams WHERE id = " + id), kClockText));

    auto missing = repo->GetExamByID({}, 999);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
}

TEST_P(EngineExams, AScheduleTypedByHandOrBlankReadsAsOnSqlite) {
    Exam exam = Created(NewExam("Jadwal", "J1"));
    const std::string id = std::to_string(exam.ID);
    // Text typed without seconds reads with seconds zero, and whitespace only reads as no time at
    // all.
    Sql().Run("UPDATE exams SET start_time = '2026-03-02 08:15', end_time = '   ' WHERE id = " + id);
    auto read = Exams()->GetExamByID({}, exam.ID);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->StartTime, local_time(2026, 3, 2, 8, 15, 0));
    EXPECT_FALSE((*read)->EndTime.has_value());
}

TEST_P(EngineExams, AnUpdateRewritesEveryFieldAndNotTheCreationTime) {
    Exam exam = Created(NewExam("Lama", "L1"));
    // created_at is kept as raw text so the comparison after the update catches any rewrite, even
    // one to an equal time.
    const std::string created = Sql().Text("SELECT created_at FROM exams WHERE id = " + std::to_string(exam.ID));
    exam.Title = "Baru";
    exam.BankID = 2;
    exam.IsActive = 0;
    // A reset start time must be written as empty, showing that the update rewrites fields that
    // are now absent as well.
    exam.StartTime.reset();
    exam.TargetClasses = "";
    ASSERT_TRUE(Exams()->UpdateExam({}, exam).has_value());
    auto read = Exams()->GetExamByID({}, exam.ID);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->Title, "Baru");
    EXPECT_EQ((*read)->BankID, 2);
    EXPECT_EQ((*read)->IsActive, 0);
    EXPECT_FALSE((*read)->StartTime.has_value());
    EXPECT_EQ(Sql().Text("SELECT created_at FROM exams WHERE id = " + std::to_string(exam.ID)), created);
}

// SQLite's UPPER() folds ASCII letters only: the token match ignores the
// case of those and of nothing else, and finds active exams only.
TEST_P(EngineExams, ATokenMatchesActiveExamsIgnoringTheCaseOfAsciiLettersOnly) {
    Exam ascii = Created(NewExam("Ascii", "AbC9"));
    Exam accented = Created(NewExam("Aksen", "ÉTÉ"));
    Exam inactive = NewExam("Mati", "MATI");
    inactive.IsActive = 0;
    // Created again so that inactive carries the id assigned to it.
    inactive = Created(inactive);
    struct Case {
        std::string token;
        int64_t expected;  // 0: none
    } cases[] = {{"abc9", ascii.ID}, {"ABC9", ascii.ID}, {"AbC9", ascii.ID}, {"ÉTÉ", accented.ID},
                 {"été", 0},         {"éTé", 0},         {"mati", 0},        {"", 0},
                 {"ABC", 0},         {"%", 0}};
    auto repo = Exams();
    for (const Case& c : cases) {
        auto found = repo->GetExamByToken({}, c.token);
        ASSERT_TRUE(found.has_value()) << c.token;
        // An absent match is turned into id 0 so a single comparison covers both outcomes.
        EXPECT_EQ(found->has_value() ? (*found)->ID : 0, c.expected) << c.token;
    }
}

// Lists run from the most recently created exam back, each joined with its bank's code and title
// and that bank's question count: 3 for bank 1, 2 for bank 2, 0 for bank 3.
TEST_P(EngineExams, ListsShowNewestFirstWithTheBankAndTheActiveListLeavesInactiveOut) {
    Exam first = Created(NewExam("Pertama", "P1", 1));
    Exam off = NewExam("Mati", "P2", 2);
    off.IsActive = 0;
    off = Created(off);
    Exam third = Created(NewExam("Ketiga", "P3", 3));

    auto all = Exams()->ListExams({});
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].exam.ID, third.ID);
    EXPECT_EQ((*all)[1].exam.ID, off.ID);
    EXPECT_EQ((*all)[2].exam.ID, first.ID);
    EXPECT_EQ((*all)[2].BankCode, "MTK");
    EXPECT_EQ((*all)[2].BankTitle, "Matematika");
    EXPECT_EQ((*all)[2].QuestionsCount, 3);
    EXPECT_EQ((*all)[1].QuestionsCount, 2);
    EXPECT_EQ((*all)[0].QuestionsCount, 0);

    // The active list leaves the inactive exam out and keeps the same order for the others.
    auto active = Exams()->ListActiveExams({});
    ASSERT_TRUE(active.has_value());
    ASSERT_EQ(active->size(), 2u);
    EXPECT_EQ((*active)[0].exam.ID, third.ID);
    EXPECT_EQ((*active)[1].exam.ID, first.ID);
}

TEST_P(EngineExams, ToggleFlipsTheStatusAndAMissingExamIsNotFound) {
    Exam exam = Created(NewExam("Toggle", "T1"));
    auto repo = Exams();
    // Toggle returns the new status; the exam starts active, so the first toggle yields false and
    // the second true.
    auto off = repo->ToggleExamStatus({}, exam.ID);
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(*off);
    auto on = repo->ToggleExamStatus({}, exam.ID);
    ASSERT_TRUE(on.has_value());
    EXPECT_TRUE(*on);
    auto missing = repo->ToggleExamStatus({}, 999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    // Unlike the bank repository's messages, this one is in English and names the id.
    EXPECT_EQ(missing.error().message, "exam with ID 999 not found");

    ASSERT_TRUE(repo->UpdateExamToken({}, exam.ID, "BARU").has_value());
    // The new token is found by its lower-case form, as with any ASCII token.
    auto found = repo->GetExamByToken({}, "baru");
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->ID, exam.ID);
}

TEST_P(EngineExams, CountsAndUsageCountSessionsAndAnswersWithTextAndADeleteTakesThemAlong) {
    Exam exam = Created(NewExam("Pakai", "U1"));
    Exam other = Created(NewExam("Lain", "U2"));
    auto repo = Exams();
    std::vector<int64_t> sessions;
    for (int64_t user : {8, 9, 10}) {
        repository::ExamSession s;
        // Users 8 and 9 sit the exam and user 10 the other one, so the other exam's rows can show
        // they survive the delete.
        s.ExamID = user == 10 ? other.ID : exam.ID;
        s.UserID = user;
        s.TokenUsed = "U";
        ASSERT_TRUE(repo->CreateSession({}, s).has_value());
        sessions.push_back(s.ID);
    }
    // Only "A" has text here: the blank and the empty answers are not counted, while " B " below
    // counts, giving an AnswerCount of 2.
    ASSERT_TRUE(repo->SaveStudentAnswersBatch({}, sessions[0], {{1, "A"}, {2, "  "}, {3, ""}}).has_value());
    ASSERT_TRUE(repo->SaveStudentAnswersBatch({}, sessions[1], {{1, " B "}}).has_value());
    ASSERT_TRUE(repo->SaveStudentAnswersBatch({}, sessions[2], {{1, "C"}}).has_value());
    ASSERT_TRUE(repo->FinishSession({}, sessions[1]).has_value());

    auto usage = repo->GetExamUsageStats({}, exam.ID);
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->SessionCount, 2);
    EXPECT_EQ(usage->AnswerCount, 2);
    EXPECT_EQ(repo->CountExams({}).value_or(-1), 2);
    // Two sessions stay active across both exams, since the session of user 9 is finished.
    EXPECT_EQ(repo->CountActiveSessions({}).value_or(-1), 2);

    // Deleting the exam also removes its two sessions and their answers, leaving user 10's session
    // and answer.
    ASSERT_TRUE(repo->DeleteExam({}, exam.ID).has_value());
    EXPECT_EQ(repo->CountExams({}).value_or(-1), 1);
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM exam_sessions"), "1");
    EXPECT_EQ(Sql().Text("SELECT COUNT(*) FROM student_answers"), "1");
    // Deleting an exam that does not exist is not an error.
    EXPECT_TRUE(repo->DeleteExam({}, 999).has_value());
}

// ---- stages

TEST_P(EngineExams, StagesTakeTheirDefaultsAndComeBackInOrderWithTheirBanks) {
    Exam exam = NewExam("Bertahap", "S1");
    exam.IsMultistage = 1;
    ExamStage blank_first, named, blank_third, custom, another_second;
    blank_first.BankID = 2;
    named.StageOrder = 2;
    named.StageName = "Inti";
    named.BankID = 1;
    named.DurationMinutes = 40;
    named.MinDurationMinutes = 20;
    named.BreakDurationMinutes = 3;
    blank_third.BankID = 3;
    custom.StageOrder = 7;
    custom.StageType = "lain";
    custom.BankID = 1;
    another_second.StageOrder = 2;
    another_second.BankID = 3;
    // Positions 1 to 5 give the blank orders; two stages share order 2.
    exam.Stages = {blank_first, custom, blank_third, named, another_second};
    exam = Created(exam);

    auto stages = Exams()->GetExamStages({}, exam.ID);
    ASSERT_TRUE(stages.has_value());
    // Stages come back sorted by order; of the two at order 2, named, saved first, comes first.
    ASSERT_EQ(stages->size(), 5u);
    struct Expected {
        int order;
        std::string name, type, bank_code;
        int questions;
    } expected[] = {{1, "Tahap 1: Simulasi / Latihan", "practice", "IPA", 2},
                    {2, "Inti", "main", "MTK", 3},
                    {2, "Tahap 2: Soal Utama", "main", "KOSONG", 0},
                    {3, "Tahap 3: Survei Karakter", "survey", "KOSONG", 0},
                    {7, "Tahap 7", "lain", "MTK", 3}};
    for (size_t i = 0; i < 5; ++i) {
        const ExamStage& s = (*stages)[i];
        EXPECT_EQ(s.StageOrder, expected[i].order) << i;
        EXPECT_EQ(s.StageName, expected[i].name) << i;
        EXPECT_EQ(s.StageType, expected[i].type) << i;
        EXPECT_EQ(s.BankCode, expected[i].bank_code) << i;
        EXPECT_EQ(s.QuestionsCount, expected[i].questions) << i;
        EXPECT_EQ(s.ExamID, exam.ID) << i;
    }
    EXPECT_EQ((*stages)[1].DurationMinutes, 40);
    EXPECT_EQ((*stages)[1].MinDurationMinutes, 20);
    EXPECT_EQ((*stages)[1].BreakDurationMinutes, 3);
    EXPECT_EQ((*stages)[1].BankTitle, "Matematika");

    // The read of the exam carries its stages; the lookup by order finds the
    // first of two with one order.
    auto read = Exams()->GetExamByID({}, exam.ID);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->Stages.size(), 5u);
    auto second = Exams()->GetExamStageByOrder({}, exam.ID, 2);
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ((*second)->StageName, "Inti");
    // Five stages exist but none has order 5: the lookup goes by StageOrder, not by position.
    auto none = Exams()->GetExamStageByOrder({}, exam.ID, 5);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// SaveExamStages is all or nothing: a stage on a missing bank refuses the whole list, even the
// good stage before it, and the stored stage stays.
TEST_P(EngineExams, StagesOnAMissingBankAreRefusedWholeAndThePreviousOnesStay) {
    Exam exam = NewExam("Bertahap", "S2");
    exam.IsMultistage = 1;
    ExamStage one;
    one.BankID = 1;
    exam.Stages = {one};
    exam = Created(exam);

    ExamStage good, broken;
    good.BankID = 2;
    broken.BankID = 99;
    std::vector<ExamStage> replacement{good, broken};
    auto saved = Exams()->SaveExamStages({}, exam.ID, replacement);
    EXPECT_FALSE(saved.has_value());
    auto stages = Exams()->GetExamStages({}, exam.ID);
    ASSERT_TRUE(stages.has_value());
    ASSERT_EQ(stages->size(), 1u);
    EXPECT_EQ((*stages)[0].BankID, 1);

    // An update with a good list replaces them.
    exam.Stages = {good};
    ASSERT_TRUE(Exams()->UpdateExam({}, exam).has_value());
    stages = Exams()->GetExamStages({}, exam.ID);
    ASSERT_TRUE(stages.has_value());
    ASSERT_EQ(stages->size(), 1u);
    EXPECT_EQ((*stages)[0].BankID, 2);
}

// ---- remedial copies

TEST_P(EngineExams, ARemedialCopyKeepsTheSourceSettingsAndStagesUnderItsOwnNameAndToken) {
    Exam source = NewExam("Fisika", "FIS1");
    source.IsMultistage = 1;
    source.EnableWebcam = 1;
    source.StartTime = local_time(2026, 5, 1, 7, 30, 0);
    ExamStage stage;
    stage.BankID = 2;
    stage.StageType = "main";
    stage.DurationMinutes = 25;
    source.Stages = {stage};
    source = Created(source);

    struct Case {
        std::string title, token;
        int64_t duration;
        std::string expected_title, expected_token;
        int expected_duration;
    } cases[] = {
        {"  Susulan  ", " rem-é1 ", 45, "Susulan", "REM-É1", 45},
        {"", "", 0, "[Remedial] Fisika", "", 90},
    };
    for (const Case& c : cases) {
        // The 72.5 and "remedial" given here reappear in the copy's description.
        repository::RemedialCreationRequest request{source.ID, 72.5, "remedial", c.title, c.token, c.duration};
        auto copy = Exams()->CreateRemedialExam({}, request);
        ASSERT_TRUE(copy.has_value()) << copy.error().message;
        auto read = Exams()->GetExamByID({}, copy->ID);
        ASSERT_TRUE(read.has_value() && read->has_value());
        const Exam& e = **read;
        EXPECT_EQ(e.Title, c.expected_title);
        if (c.expected_token.empty()) {
            EXPECT_TRUE(std::regex_match(e.Token, std::regex("REM\\d{3}"))) << e.Token;
        } else {
            EXPECT_EQ(e.Token, c.expected_token);
        }
        EXPECT_EQ(e.DurationMinutes, c.expected_duration);
        EXPECT_EQ(e.Description, "Remedial/Susulan untuk: Fisika (KKM: 72.5, Mode: remedial)");
        // Lockdown is off in the copy although the source had it on; webcam, active status and
        // start time are copied.
        EXPECT_EQ(e.EnableLockdown, 0);
        EXPECT_EQ(e.EnableWebcam, 1);
        EXPECT_EQ(e.IsActive, 1);
        EXPECT_EQ(e.StartTime, source.StartTime);
        ASSERT_EQ(e.Stages.size(), 1u);
        EXPECT_EQ(e.Stages[0].BankID, 2);
        EXPECT_EQ(e.Stages[0].DurationMinutes, 25);
    }

    // A missing source is Invalid, not NotFound, with its own message.
    auto missing = Exams()->CreateRemedialExam({}, {999, 75, "remedial", "", "", 0});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(missing.error().message, "jadwal ujian sumber tidak ditemukan");
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineExams, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
