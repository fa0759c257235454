/*
 * Checks how bank questions become a per-session StudentQuestion list. The order of questions and
 * of options is shuffled by SeededShuffle with a seed tied to the session, so the same session
 * always sees the same list. Option keys are rewritten by question type: statement positions for
 * BNR, and left and right columns for matching types. The exam's randomize flags decide whether
 * any shuffling happens. ComputeStageClock turns an exam, a session and the current time into
 * elapsed, remaining, minimum and break seconds for the current stage.
 */
#include <gtest/gtest.h>

#include "repository/exam.hpp"
#include "repository/session.hpp"
#include "usecase/question_presentation.hpp"
#include "usecase/stage_clock.hpp"

using namespace taruvo;
using namespace taruvo::usecase;

namespace {

// Every test question carries the same correct answer and a weight of 1.5. The weight lets the
// tests check that it reaches the presented question unchanged.
repository::Question question(int64_t id, std::string type, std::string options) {
    repository::Question q;
    q.ID = id;
    q.QuestionType = std::move(type);
    q.QuestionText = "Soal " + std::to_string(id);
    q.Options = std::move(options);
    q.CorrectAnswer = "SECRET-KEY";
    q.ScoreWeight = 1.5;
    return q;
}

const char* kFiveOptions =
    R"([{"key":"A","text":"a"},{"key":"B","text":"b"},{"key":"C","text":"c"},{"key":"D","text":"d"},{"key":"E","text":"e"}])";

// Forty multiple-choice questions, IDs 101 to 140, each with options A to E. That is enough that a
// shuffle which kept every position would stand out.
std::vector<repository::Question> bank() {
    std::vector<repository::Question> questions;
    for (int i = 1; i <= 40; ++i) questions.push_back(question(100 + i, "PG", kFiveOptions));
    return questions;
}

repository::Exam exam(int randomize_questions, int randomize_options) {
    repository::Exam e;
    e.RandomizeQuestions = randomize_questions;
    e.RandomizeOptions = randomize_options;
    return e;
}

std::vector<int64_t> ids(const std::vector<StudentQuestion>& list) {
    std::vector<int64_t> out;
    for (const auto& q : list) out.push_back(q.ID);
    return out;
}

// Option keys joined with a trailing space each, e.g. "A B C D E ".
std::string keys(const StudentQuestion& q) {
    std::string out;
    for (const auto& o : q.Options) out += o.key + " ";
    return out;
}

}  // namespace

TEST(SeededRandom, FixedSeedsGiveFixedDraws) {
    // Pinned values: a change of generator would reorder every running exam.
    SeededRandom random(42);
    // SeededRandom(42) must give exactly these first two draws.
    EXPECT_EQ(random.next(), 13679457532755275413ULL);
    EXPECT_EQ(random.next(), 2949826092126892291ULL);
    std::vector<int> items = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Shuffling twice with the same seed gives the same order, and that order is not the input
    // order.
    SeededShuffle(items, 1042);
    std::vector<int> again = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    SeededShuffle(again, 1042);
    EXPECT_EQ(items, again);
    EXPECT_NE(items, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Session 7 built twice gives identical question and option orders, session 8 gives another order,
// and Number is renumbered 1 to 40 after shuffling.
TEST(Presentation, SameSessionSameOrderOtherSessionDiffers) {
    auto first = prepareStudentQuestions(7, exam(1, 1), bank());
    auto second = prepareStudentQuestions(7, exam(1, 1), bank());
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(ids(first), ids(second));
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(keys(first[i]), keys(second[i]));
    EXPECT_NE(ids(first), ids(prepareStudentQuestions(8, exam(1, 1), bank())));
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].Number, static_cast<int>(i + 1));
}

// With both flags at 0, questions stay in ID order from 101 and every option list stays A to E.
TEST(Presentation, FlagsOffKeepStoredOrder) {
    auto plain = prepareStudentQuestions(7, exam(0, 0), bank());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].ID, static_cast<int64_t>(101 + i));
        EXPECT_EQ(keys(plain[i]), "A B C D E ");
    }
    // Options shuffled but questions in order.
    auto options_only = prepareStudentQuestions(7, exam(0, 1), bank());
    // Only the options flag is set, so the first question is still 101 while at least one option
    // list has moved.
    EXPECT_EQ(options_only[0].ID, 101);
    bool any_reordered = false;
    for (const auto& q : options_only) any_reordered = any_reordered || keys(q) != "A B C D E ";
    EXPECT_TRUE(any_reordered);
}

// For BNR the stored keys are replaced by positions "0", "1", "2". Even duplicate "Y" keys each
// get their own position, and after shuffling each position is still present once.
TEST(Presentation, TrueFalseStatementsAreKeyedByPosition) {
    auto list = prepareStudentQuestions(
        3, exam(0, 0), {question(1, "BNR", R"([{"key":"a","text":"satu"},{"key":"b","text":"dua"},{"key":"c","text":"tiga"}])")});
    ASSERT_EQ(list[0].Options.size(), 3u);
    EXPECT_EQ(keys(list[0]), "0 1 2 ");
    EXPECT_EQ(list[0].Options[1].text, "dua");
    auto shuffled = prepareStudentQuestions(
        3, exam(0, 1), {question(1, "BNR", R"([{"key":"Y","text":"satu"},{"key":"N","text":"dua"},{"key":"Y","text":"tiga"}])")});
    std::string k = keys(shuffled[0]);
    for (const char* expected : {"0 ", "1 ", "2 "}) EXPECT_NE(k.find(expected), std::string::npos);
}

// With options shuffled, the keys ending in 1 still fill the first two slots and the keys ending
// in 2 the last two, so the two matching columns never mix.
TEST(Presentation, MatchingColumns) {
    auto keyed = prepareStudentQuestions(
        5, exam(0, 1),
        {question(9, "JDX", R"([{"key":"A1","text":"l1"},{"key":"B1","text":"l2"},{"key":"A2","text":"r1"},{"key":"B2","text":"r2"}])")});
    ASSERT_EQ(keyed[0].Options.size(), 4u);
    EXPECT_TRUE(keyed[0].Options[0].key.ends_with('1'));
    EXPECT_TRUE(keyed[0].Options[1].key.ends_with('1'));
    EXPECT_TRUE(keyed[0].Options[2].key.ends_with('2'));
    EXPECT_TRUE(keyed[0].Options[3].key.ends_with('2'));

    // Keyed JD options keep their keys. Unkeyed ones get L or R plus their position, the left
    // column taking the larger half: 3 options give two left (L0, L1) and one right (R2).
    auto halves = prepareStudentQuestions(5, exam(0, 0), {question(9, "JD", kFiveOptions)});
    EXPECT_EQ(keys(halves[0]), "A B C D E ");  // left A, B, C; right D, E
    auto unkeyed = prepareStudentQuestions(
        5, exam(0, 0), {question(9, "JD", R"([{"text":"l"},{"text":"l2"},{"text":"r"}])")});
    EXPECT_EQ(keys(unkeyed[0]), "L0 L1 R2 ");
    // In JDX only the missing key is filled in, here as R plus its position 1. The keys that were
    // given, A1 and X, stay as they are.
    auto right_unkeyed = prepareStudentQuestions(
        5, exam(0, 0), {question(9, "JDX", R"([{"key":"A1","text":"l"},{"text":"r"},{"key":"X","text":"r2"}])")});
    EXPECT_EQ(keys(right_unkeyed[0]), "A1 R1 X ");
}

// An empty array, text that is not JSON, and the empty options of SKT and ESY all give no options.
// The weight passes through unchanged in every case.
TEST(Presentation, OptionsNeverCarryTheKeyAndOddTextsAreEmpty) {
    auto list = prepareStudentQuestions(1, exam(0, 1),
                                        {question(1, "PG", R"([{"key":"A","text":"satu"}])"), question(2, "PG", "[]"),
                                         question(3, "PG", "not json"), question(4, "SKT", ""), question(5, "ESY", "")});
    EXPECT_EQ(keys(list[0]), "A ");
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(list[i].Options.empty()) << i;
    for (const auto& q : list) EXPECT_EQ(q.ScoreWeight, 1.5);
    // An empty bank gives an empty list even with both flags on.
    EXPECT_TRUE(prepareStudentQuestions(1, exam(1, 1), {}).empty());
}

// WorkingMinutes is 60 plus the 10 extra minutes, 70. Elapsed is 100.9 s truncated to 100.
// Remaining is 4200 − 100 = 4100, and MinRemaining is 5 × 60 − 100 = 200.
TEST(StageClock, SingleBankArithmetic) {
    repository::Exam e;
    e.DurationMinutes = 60;
    e.MinDurationMinutes = 5;
    e.BankID = 3;
    e.Title = "Ujian";
    repository::ExamSession s;
    s.StartTime = Timestamp{1000000, 0, 0};
    s.StageStartTime = Timestamp{1000000, 0, 0};
    s.ExtraTimeMinutes = 10;
    s.StageStatus = "in_progress";
    StageClock clock = ComputeStageClock(e, s, Timestamp{1000000 + 100, 900000000, 0});
    EXPECT_EQ(clock.Elapsed, 100);  // the fraction is dropped
    EXPECT_EQ(clock.WorkingMinutes, 70);
    EXPECT_EQ(clock.Remaining, 70 * 60 - 100);
    EXPECT_EQ(clock.MinRemaining, 200);
    EXPECT_EQ(clock.StageType, "standard");
    EXPECT_EQ(clock.StageName, "Ujian");
    EXPECT_EQ(clock.BankID, 3);
    // At 71 minutes (4260 s), Remaining is allowed to go negative, −60, while MinRemaining stops
    // at 0.
    StageClock late = ComputeStageClock(e, s, Timestamp{1000000 + 71 * 60, 0, 0});
    EXPECT_EQ(late.Remaining, -60);
    EXPECT_EQ(late.MinRemaining, 0);
}

// Stage order 2 selects bank 102 and 10 × 2 = 20 working minutes. During a break, BreakRemaining
// counts down from StageStartTime: 120 s minus the 30 s already gone leaves 90.
TEST(StageClock, StagesAndBreaks) {
    repository::Exam e;
    e.IsMultistage = 1;
    for (int i = 1; i <= 3; ++i) {
        repository::ExamStage stage;
        stage.StageOrder = i;
        stage.DurationMinutes = 10 * i;
        stage.MinDurationMinutes = i;
        stage.BreakDurationMinutes = i == 1 ? 2 : 0;
        stage.BankID = 100 + i;
        stage.StageName = "Tahap " + std::to_string(i);
        e.Stages.push_back(stage);
    }
    repository::ExamSession s;
    s.CurrentStageOrder = 2;
    s.StageStatus = "break";
    s.StageStartTime = Timestamp{5000, 0, 0};
    StageClock clock = ComputeStageClock(e, s, Timestamp{5030, 0, 0});
    EXPECT_EQ(clock.TotalStages, 3);
    EXPECT_EQ(clock.BankID, 102);
    EXPECT_EQ(clock.WorkingMinutes, 20);
    EXPECT_EQ(clock.BreakRemaining, 90);  // stage 1's 2-minute break, 30 s in
    s.CurrentStageOrder = 9;  // no such stage: the first one governs, break of 1 minute
    StageClock fallback = ComputeStageClock(e, s, Timestamp{5030, 0, 0});
    EXPECT_EQ(fallback.BankID, 101);
    // 30 s remain of a 60-second break after the same 30 s.
    EXPECT_EQ(fallback.BreakRemaining, 30);
    s.StageStatus = "in_progress";
    // Outside the "break" status there is no break time left.
    EXPECT_EQ(ComputeStageClock(e, s, Timestamp{5030, 0, 0}).BreakRemaining, 0);
}
