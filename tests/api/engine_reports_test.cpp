// The exam reports' contracts on both engines: the result list and answer
// sheet, the detailed report, the leaderboard, the item analysis and the
// printed documents read the same rows, in the same order and with the same
// numbers, from SQLite and from PostgreSQL. The rows come from one small
// exam (support/report_fixture.hpp) with ties in score, two regions spelled
// two ways each, students without a school, a region or a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "rules/question_encoding.hpp"
#include "rules/result_format.hpp"
#include "support/both_engines.hpp"
#include "usecase/item_statistics.hpp"
#include "support/report_fixture.hpp"

using namespace taruvo;
using namespace std::chrono_literals;

namespace {

// The exam every fixture result belongs to; the tests that ask for 9999 rely on no exam having
// that id, and those that pass 0 ask for no particular exam.
constexpr int64_t kExam = 300;

// Each test starts on one engine with the fixture's exam and results already inserted; the aliases
// below share this setup and are instantiated once per engine at the end of the file.
class ExamReports : public test::BothEngines {
protected:
    void SetUp() override {
        test::BothEngines::SetUp();
        // When the base setup skips the test or fails fatally, no fixture is inserted and exams_
        // stays empty, so the test body never runs against a half-built database.
        if (IsSkipped() || HasFatalFailure()) return;
        test::ReportFixture fixture = Fixture();
        // The rows must be in place before the repository is taken, so each test reads the same
        // starting exam.
        fixture.InsertExamWithResults();
        exams_ = Exams();
    }
    // Builds a new fixture over the same SQLite file and PostgreSQL URL on each call; tests use it
    // to add rows (an ungraded session, a second exam, an extra student) before they read.
    test::ReportFixture Fixture() { return test::ReportFixture(dir_ + "/cbt.db", postgres_url_); }

    // Parses a database-style clock text into a Timestamp, so the expected times compare directly
    // with the rows' time fields.
    static Timestamp At(const char* text) { return rules::ReadDatabaseClockTime(text); }

    std::shared_ptr<repository::ExamRepository> exams_;
};

// Keeps the rows' order, so comparing the result with a vector checks both membership and sort
// order.
std::vector<std::string> usernames(const std::vector<repository::ExamResultRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.Username);
    return names;
}

// ---- The result list --------------------------------------------------

using ResultList = ExamReports;

// Bytewise order puts "KAB. BANYUMAS" before "Kab. Banyumas" because 'A' (0x41) sorts below 'a'
// (0x61). That yields nis1005 before nis1003, then the two Kota Semarang rows, with the NULL
// region of nis1007 ahead of all of them.
TEST_P(ResultList, ListsCompletedSessionsByRegionSchoolClassAndNameBytewiseWithNullFirst) {
    auto rows = exams_->GetExamResults({}, kExam, "");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // A NULL region first; upper-case letters before lower-case ones; the
    // running session is not listed.
    EXPECT_EQ(usernames(*rows), (std::vector<std::string>{"nis1007", "nis1005", "nis1003", "nis1001", "nis1002"}));

    // Row 0 is the session stored without an end time, with no school and no region, both of which
    // come back as empty strings.
    const repository::ExamResultRow& no_end = (*rows)[0];
    EXPECT_EQ(no_end.ResultID, 507);
    EXPECT_EQ(no_end.SessionID, 407);
    EXPECT_EQ(no_end.UserID, 107);
    EXPECT_EQ(no_end.FullName, "Gilang Ramadhan");
    EXPECT_EQ(no_end.School, "");
    EXPECT_EQ(no_end.Cabang, "");
    EXPECT_EQ(no_end.ExamTitle, "Ujian Sains");
    EXPECT_EQ(no_end.MaxScore, 5);
    EXPECT_EQ(no_end.CorrectCount, 0);
    // Both answers count as incorrect, so the counts here are 0 and 2 out of 2.
    EXPECT_EQ(no_end.IncorrectCount, 2);
    EXPECT_EQ(no_end.TotalQuestions, 2);
    EXPECT_EQ(no_end.DurationMinutes, 90);
    // Without an end the last update ends it, and grades it without a time.
    EXPECT_EQ(no_end.StartTime, At("2026-03-02 07:40:00"));
    EXPECT_EQ(no_end.EndTime, At("2026-03-02 08:50:00"));
    EXPECT_EQ(no_end.GradedAt, At("2026-03-02 08:50:00"));
    // From the start to the last update is 07:40 to 08:50, which gives the 70 minutes the duration
    // text is built from.
    EXPECT_EQ(no_end.DurationSpent, rules::formatDuration(70min));

    // Row 1 has a fractional total. 3.5 of a maximum of 5 is 70 percent, and the row is marked
    // passed.
    const repository::ExamResultRow& fractional = (*rows)[1];
    // The school keeps its stored surrounding spaces in this list. The leaderboard, by contrast,
    // shows it trimmed.
    EXPECT_EQ(fractional.School, " SMAN 1 Purwokerto ");
    EXPECT_EQ(fractional.Cabang, "KAB. BANYUMAS");
    EXPECT_EQ(fractional.TotalScore, 3.5);
    EXPECT_EQ(fractional.Percentage, 70);
    EXPECT_EQ(fractional.Passed, 1);
    EXPECT_EQ(fractional.CorrectCount, 1);
    EXPECT_EQ(fractional.IncorrectCount, 1);
    EXPECT_EQ(fractional.GradedAt, At("2026-03-02 09:00:00"));
    // From the start at 07:32 to the end at 08:20 is 48 minutes.
    EXPECT_EQ(fractional.DurationSpent, rules::formatDuration(48min));
}

// The region filter ignores case, surrounding spaces and the "Kab."/"Kabupaten"/"Kota" forms, and
// matches both stored spellings of a region. A region with no students gives an empty list, and
// the last two strings act as no filter.
TEST_P(ResultList, NarrowsToARegionWhateverItsCaseOrSpelling) {
    const std::vector<std::string> everyone = {"nis1007", "nis1005", "nis1003", "nis1001", "nis1002"};
    const struct {
        std::string region;
        std::vector<std::string> expected;
    } cases[] = {
        {"banyumas", {"nis1005", "nis1003"}},
        {"Kabupaten BANYUMAS", {"nis1005", "nis1003"}},
        {"kota semarang", {"nis1001", "nis1002"}},
        {"  Semarang ", {"nis1001", "nis1002"}},
        {"Kab. Pati", {}},
        {"Jawa Tengah", everyone},
        {"semua wilayah", everyone},
    };
    for (const auto& c : cases) {
        // Every case reads the same exam, so only the region argument changes the rows.
        auto rows = exams_->GetExamResults({}, kExam, c.region);
        ASSERT_TRUE(rows.has_value()) << c.region << ": " << rows.error().message;
        EXPECT_EQ(usernames(*rows), c.expected) << c.region;
    }
}

// Exam id 0 drops the exam filter while the region filter still applies. In this fixture that
// returns the same two Banyumas rows.
TEST_P(ResultList, WithoutAnExamListsEveryExamAndAnUnknownExamNothing) {
    auto all = exams_->GetExamResults({}, 0, "banyumas");
    ASSERT_TRUE(all.has_value()) << all.error().message;
    EXPECT_EQ(usernames(*all), (std::vector<std::string>{"nis1005", "nis1003"}));
    // An exam id with no rows is not an error; it gives a successful, empty list.
    auto unknown = exams_->GetExamResults({}, 9999, "");
    ASSERT_TRUE(unknown.has_value()) << unknown.error().message;
    EXPECT_TRUE(unknown->empty());
}

// ---- The answer sheet -------------------------------------------------

using AnswerSheet = ExamReports;

// The result is an expected value that holds an optional sheet. The outer check is for a failed
// query and the inner one is for a found session.
TEST_P(AnswerSheet, ShowsTheStoredScoreAndRechecksEachAnswerByTheMatchingRule) {
    auto sheet = exams_->GetSessionAnswerDetails({}, 405);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    ASSERT_TRUE(sheet->has_value());
    const repository::StudentExamDetailResponse& s = **sheet;
    EXPECT_EQ(s.SessionID, 405);
    EXPECT_EQ(s.UserID, 105);
    EXPECT_EQ(s.Username, "nis1005");
    EXPECT_EQ(s.FullName, "Eka Putri");
    EXPECT_EQ(s.ClassName, "X MIPA 2");
    EXPECT_EQ(s.ExamID, kExam);
    EXPECT_EQ(s.ExamTitle, "Ujian Sains");
    EXPECT_EQ(s.StartTime, At("2026-03-02 07:32:00"));
    EXPECT_EQ(s.EndTime, At("2026-03-02 08:20:00"));
    EXPECT_EQ(s.DurationSpent, rules::formatDuration(48min));
    // The essay's partial marks stay in the stored result; the items know
    // only whether an answer matches the key.
    EXPECT_EQ(s.TotalScore, 3.5);
    EXPECT_EQ(s.MaxScore, 5);
    EXPECT_EQ(s.Percentage, 70);
    EXPECT_EQ(s.Passed, 1);
    EXPECT_EQ(s.TotalQuestions, 2);
    EXPECT_EQ(s.CorrectCount, 1);
    EXPECT_EQ(s.IncorrectCount, 1);
    ASSERT_EQ(s.Answers.size(), 2u);
    const auto& choice = s.Answers[0];
    EXPECT_EQ(std::tie(choice.Number, choice.QuestionID, choice.QuestionType, choice.StudentAnswer,
                       choice.CorrectAnswer, choice.IsCorrect),
              std::make_tuple(1, int64_t{201}, std::string("PG"), std::string("A"), std::string("A"), 1));
    EXPECT_EQ(choice.Score, 2);
    EXPECT_EQ(choice.ScoreWeight, 2);
    EXPECT_EQ(choice.Options, "[{\"key\":\"A\",\"text\":\"Semarang\"},{\"key\":\"B\",\"text\":\"Solo\"}]");
    const auto& essay = s.Answers[1];
    // The essay answer does not equal the key, so it is flagged incorrect and scores 0 here, even
    // though the stored result gave it part marks.
    EXPECT_EQ(std::tie(essay.Number, essay.QuestionID, essay.StudentAnswer, essay.IsCorrect),
              std::make_tuple(2, int64_t{202}, std::string("klorofil"), 0));
    EXPECT_EQ(essay.Score, 0);
    EXPECT_EQ(essay.ScoreWeight, 3);
    // An essay with nothing stored as options comes back as the JSON text "[]".
    EXPECT_EQ(essay.Options, "[]");  // none stored
}

// Session 407 stored one answer of only spaces and one NULL answer. The sheet returns them as "  "
// and "", and both count as incorrect.
TEST_P(AnswerSheet, BlankAndNullAnswersCountAsIncorrectAndAnUnknownSessionIsNotFound) {
    auto sheet = exams_->GetSessionAnswerDetails({}, 407);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    ASSERT_TRUE(sheet->has_value());
    const repository::StudentExamDetailResponse& s = **sheet;
    // With no stored end, the end time falls back to the last update, as it does in the result
    // list.
    EXPECT_EQ(s.EndTime, At("2026-03-02 08:50:00"));
    EXPECT_EQ(s.CorrectCount, 0);
    EXPECT_EQ(s.IncorrectCount, 2);
    ASSERT_EQ(s.Answers.size(), 2u);
    EXPECT_EQ(s.Answers[0].StudentAnswer, "  ");
    EXPECT_EQ(s.Answers[1].StudentAnswer, "");

    // Unlike the result list, an unknown session is a NotFound error rather than an empty value.
    auto missing = exams_->GetSessionAnswerDetails({}, 9999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// ---- The detailed report ----------------------------------------------

using DetailedReport = ExamReports;

// Collects the report's student numbers in report order, so the sort order can be asserted.
std::vector<std::string> report_students(const repository::DetailedExamReport& report) {
    std::vector<std::string> names;
    for (const auto& row : report.Students) names.push_back(row.NIS);
    return names;
}

// Finds a student's row by number and returns nullptr when none matches. The callers assert
// non-null before dereferencing.
const repository::ReportStudentRow* report_row(const repository::DetailedExamReport& report, const std::string& nis) {
    for (const auto& row : report.Students)
        if (row.NIS == nis) return &row;
    return nullptr;
}

// The ungraded session is added first, so the report shows six students where the latest-exam test
// sees five.
TEST_P(DetailedReport, ListsEachCompletedSessionWithItsScoresAndAnswersByClassGroupAndName) {
    Fixture().InsertUngradedSession();
    auto report = exams_->GetDetailedExamReport({}, kExam, "", "", "");
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->ExamID, kExam);
    EXPECT_EQ(report->ExamTitle, "Ujian Sains");
    EXPECT_EQ(report->BankCode, "IPA-10");
    EXPECT_EQ(report->BankTitle, "Sains Dasar");
    EXPECT_EQ(report->DurationMinutes, 90);
    EXPECT_EQ(report->StudentCount, 6);
    // Both labels list the distinct classes and groups of the students shown, joined by ", ".
    EXPECT_EQ(report->ClassLabel, "X MIPA 1, X MIPA 2");
    EXPECT_EQ(report->SessionGroupLabel, "Sesi 1, Sesi 2");
    // The order is class, then group, then name: X MIPA 1 Sesi 1 (nis1001, nis1006, nis1007), X
    // MIPA 1 Sesi 2 (nis1002), then X MIPA 2 (nis1003, nis1005).
    EXPECT_EQ(report_students(*report),
              (std::vector<std::string>{"nis1001", "nis1006", "nis1007", "nis1002", "nis1003", "nis1005"}));
    // No is a 1-based running number that follows the report's sort order.
    for (size_t i = 0; i < report->Students.size(); ++i) EXPECT_EQ(report->Students[i].No, static_cast<int>(i) + 1);

    ASSERT_EQ(report->Questions.size(), 2u);
    EXPECT_EQ(report->Questions[0].QuestionID, 201);
    EXPECT_EQ(report->Questions[0].Number, 1);
    // The question types are compared after passing through the same display mapping, so this test
    // does not depend on the display text.
    EXPECT_EQ(report->Questions[0].QuestionType, rules::mapQuestionTypeDisplay("PG"));
    EXPECT_EQ(report->Questions[0].ScoreWeight, 2);
    EXPECT_EQ(report->Questions[1].QuestionType, rules::mapQuestionTypeDisplay("ESY"));
    EXPECT_EQ(report->Questions[1].CorrectAnswer, "fotosintesis");

    // Graded, with an essay marked in part and an answer saved with spaces.
    const auto* partial = report_row(*report, "nis1005");
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->Name, "Eka Putri");
    EXPECT_EQ(partial->School, " SMAN 1 Purwokerto ");
    EXPECT_EQ(partial->Region, "KAB. BANYUMAS");
    EXPECT_EQ(partial->TotalScore, 3.5);
    EXPECT_EQ(partial->MaxScore, 5);
    EXPECT_EQ(partial->Percentage, 70);
    EXPECT_EQ(partial->Passed, 1);
    EXPECT_EQ(partial->CorrectCount, 1);
    EXPECT_EQ(partial->WrongCount, 1);
    EXPECT_EQ(partial->TotalQuestionCount, 2);
    EXPECT_EQ(partial->DurationText, rules::formatCompactDuration(48min));
    EXPECT_EQ(partial->CompletedAt, At("2026-03-02 08:20:00"));
    // Per-question scores keep the essay's partial mark of 1.5, unlike the answer sheet, which
    // shows 0 for it.
    EXPECT_EQ(partial->ScoresByQuestion, (std::map<int64_t, double>{{201, 2}, {202, 1.5}}));
    const auto* listed = report_row(*report, "nis1003");
    ASSERT_NE(listed, nullptr);
    // Question 202's stored answer is shown as "fotosintesis, klorofil". In the item analysis, the
    // same answer comes back as the raw JSON array text.
    EXPECT_EQ(listed->AnswersByQuestion,
              (std::map<int64_t, std::string>{{201, "A"}, {202, "fotosintesis, klorofil"}}));

    // Blank and NULL answers are neither correct nor wrong; no end time
    // ends at the last update.
    const auto* blank = report_row(*report, "nis1007");
    ASSERT_NE(blank, nullptr);
    // Here blank and NULL answers count as neither correct nor wrong, which gives 0 and 0. The
    // answer sheet counted them as incorrect.
    EXPECT_EQ(std::tie(blank->CorrectCount, blank->WrongCount), std::make_tuple(0, 0));
    // Both answers appear as empty strings, so NULL and blank cannot be told apart in the report.
    EXPECT_EQ(blank->AnswersByQuestion, (std::map<int64_t, std::string>{{201, ""}, {202, ""}}));
    EXPECT_EQ(blank->CompletedAt, At("2026-03-02 08:50:00"));
    EXPECT_EQ(blank->Region, "");

    // Not graded yet: zeros, and the questions' weights as the maximum.
    const auto* ungraded = report_row(*report, "nis1006");
    ASSERT_NE(ungraded, nullptr);
    EXPECT_EQ(ungraded->TotalScore, 0);
    EXPECT_EQ(ungraded->MaxScore, 5);
    EXPECT_EQ(ungraded->Percentage, 0);
    // One wrong answer and no correct ones are counted from its saved answers even without a
    // grade.
    EXPECT_EQ(std::tie(ungraded->CorrectCount, ungraded->WrongCount), std::make_tuple(0, 1));
    EXPECT_EQ(ungraded->DurationText, rules::formatCompactDuration(20min));
}

// The region matches loosely as in the result list. Class and group are trimmed and compared
// exactly, and "semua" or "SEMUA" means no filter. Each label names the filter when one is set,
// and otherwise it names what is shown.
TEST_P(DetailedReport, FiltersByRegionAndByExactClassAndGroupAndLabelsWhatItShows) {
    const struct {
        std::string region, class_name, group;
        std::vector<std::string> expected;
        std::string class_label, group_label;
    } cases[] = {
        {"banyumas", "", "", {"nis1003", "nis1005"}, "X MIPA 2", "Sesi 1"},
        {"", " X MIPA 1 ", "semua", {"nis1001", "nis1007", "nis1002"}, "X MIPA 1", "Sesi 1, Sesi 2"},
        {"", "SEMUA", "Sesi 2", {"nis1002"}, "X MIPA 1", "Sesi 2"},
        // Class and group compare exactly, case included.
        {"", "x mipa 1", "", {}, "x mipa 1", "Semua Sesi"},
        // Nobody listed: the exam's target classes name the report.
        {"Kab. Pati", "", "", {}, "X MIPA 1, X MIPA 2", "Semua Sesi"},
    };
    for (const auto& c : cases) {
        auto report = exams_->GetDetailedExamReport({}, kExam, c.region, c.class_name, c.group);
        ASSERT_TRUE(report.has_value()) << report.error().message;
        // Joins the three filters into one text, so a failing case names itself in the message.
        const std::string label = c.region + "|" + c.class_name + "|" + c.group;
        EXPECT_EQ(report_students(*report), c.expected) << label;
        EXPECT_EQ(report->StudentCount, static_cast<int>(c.expected.size())) << label;
        EXPECT_EQ(report->ClassLabel, c.class_label) << label;
        EXPECT_EQ(report->SessionGroupLabel, c.group_label) << label;
    }
}

// Exam id 0 picks the latest finished exam. No ungraded session is inserted here, so five students
// are counted.
TEST_P(DetailedReport, WithoutAnExamReportsTheLatestFinishedOneAndAnUnknownExamIsNotFound) {
    auto latest = exams_->GetDetailedExamReport({}, 0, "", "", "");
    ASSERT_TRUE(latest.has_value()) << latest.error().message;
    EXPECT_EQ(latest->ExamID, kExam);
    EXPECT_EQ(latest->StudentCount, 5);
    // An unknown exam is a NotFound error for this report. The result list returned an empty value
    // instead.
    auto unknown = exams_->GetDetailedExamReport({}, 9999, "", "", "");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, ErrorKind::NotFound);
}

// Exam 301 has two stages over banks 100 and 101, inserted out of stage order. The questions of
// both banks are merged and sorted by question id, not by stage.
TEST_P(DetailedReport, AMultiStageExamListsTheQuestionsOfEveryStagesBankById) {
    // The new bank takes the existing admin user as its creator, so it needs the fixture's users
    // to be present.
    Fixture().ExecAll({
        "INSERT INTO question_banks (id, code, title, created_by) "
        "SELECT 101, 'LATIH', 'Latihan', id FROM users WHERE username = 'admin'",
        "INSERT INTO questions (id, bank_id, question_text, question_type, correct_answer, score_weight) "
        "VALUES (203, 101, 'Soal latihan', 'PG', 'B', 0)",
        "INSERT INTO exams (id, bank_id, title, token, is_multistage) VALUES (301, 101, 'Ujian Bertahap', 'TAHAP1', 1)",
        "INSERT INTO exam_stages (exam_id, stage_order, stage_name, stage_type, bank_id) VALUES "
        "(301, 2, 'Tahap 2', 'main', 100), (301, 1, 'Tahap 1', 'practice', 101)",
    });
    auto report = exams_->GetDetailedExamReport({}, 301, "", "", "");
    ASSERT_TRUE(report.has_value()) << report.error().message;
    std::vector<std::tuple<int64_t, int, double>> questions;
    // Each question keeps its id, its running number and its effective weight.
    for (const auto& q : report->Questions) questions.emplace_back(q.QuestionID, q.Number, q.ScoreWeight);
    // A weight of 0 counts as 1.
    EXPECT_EQ(questions, (std::vector<std::tuple<int64_t, int, double>>{{201, 1, 2}, {202, 2, 3}, {203, 3, 1}}));
    // Exam 301 has no sessions, so it shows no students and both labels fall back to their
    // all-classes and all-sessions texts.
    EXPECT_EQ(report->StudentCount, 0);
    EXPECT_EQ(report->ClassLabel, "Semua Kelas");
    EXPECT_EQ(report->SessionGroupLabel, "Semua Sesi");
}

// ---- The leaderboard --------------------------------------------------

using Leaderboard = ExamReports;

// label, participants, completed, avg score, avg percentage, max, min, passed
using GroupLine = std::tuple<std::string, int, int, double, double, double, double, int>;

// The label is school and region joined by " / ". The unnamed region's own text also contains a
// slash, so its line shows two slashes.
std::vector<GroupLine> school_lines(const std::vector<repository::RankingGroup>& groups) {
    std::vector<GroupLine> lines;
    for (const auto& g : groups)
        lines.emplace_back(g.School + " / " + g.Region, g.TotalParticipants, g.CompletedStudents, g.AvgScore,
                           g.AvgPercentage, g.MaxScore, g.MinScore, g.PassCount);
    return lines;
}

// The label is the region followed by its school count in parentheses.
std::vector<GroupLine> region_lines(const std::vector<repository::RankingGroup>& groups) {
    std::vector<GroupLine> lines;
    for (const auto& g : groups)
        lines.emplace_back(g.Region + " (" + std::to_string(g.TotalSchools) + ")", g.TotalParticipants,
                           g.CompletedStudents, g.AvgScore, g.AvgPercentage, g.MaxScore, g.MinScore, g.PassCount);
    return lines;
}

// Keeps the leaderboard's student order for order assertions.
std::vector<std::string> top_usernames(const std::vector<repository::RankedStudent>& students) {
    std::vector<std::string> names;
    for (const auto& st : students) names.push_back(st.Username);
    return names;
}

// Kab. Banyumas counts two participants but one completed session, because the running session
// only adds a participant. Its single 5 of 5 gives 100 percent. Kota Semarang averages (5 + 2) / 2
// = 3.5 and 70 percent. It ranks above the 70-percent KAB. BANYUMAS group because it has two
// completed sessions to that group's one.
TEST_P(Leaderboard, RanksSchoolsAndRegionsByAveragePercentageThenCompletedThenLabel) {
    auto board = exams_->GetLeaderboardData({}, kExam, "");
    ASSERT_TRUE(board.has_value()) << board.error().message;
    EXPECT_EQ(board->ExamID, kExam);
    EXPECT_EQ(board->ExamTitle, "Ujian Sains");
    // The running session counts as a participant only; labels are trimmed,
    // blank ones named, and spellings that differ in case stay apart. The
    // two groups at 70% are ordered by their completed sessions.
    EXPECT_EQ(school_lines(board->Schools),
              (std::vector<GroupLine>{
                  {"SMAN 1 Purwokerto / Kab. Banyumas", 2, 1, 5, 100, 5, 5, 1},
                  {"SMAN 3 Semarang / Kota Semarang", 2, 2, 3.5, 70, 5, 2, 1},
                  {"SMAN 1 Purwokerto / KAB. BANYUMAS", 1, 1, 3.5, 70, 3.5, 3.5, 1},
                  {"Sekolah Tanpa Nama / Pusat / Mandiri", 1, 1, 0, 0, 0, 0, 0},
              }));
    // The region lines use the same ranking and figures as the school lines, because in this
    // fixture each region has exactly one school.
    EXPECT_EQ(region_lines(board->Regions),
              (std::vector<GroupLine>{
                  {"Kab. Banyumas (1)", 2, 1, 5, 100, 5, 5, 1},
                  {"Kota Semarang (1)", 2, 2, 3.5, 70, 5, 2, 1},
                  {"KAB. BANYUMAS (1)", 1, 1, 3.5, 70, 3.5, 3.5, 1},
                  {"Pusat / Mandiri (1)", 1, 1, 0, 0, 0, 0, 0},
              }));
}

// nis1003 and nis1001 both score 100 percent, and the earlier finish puts nis1003 first. The rest
// follow by percentage and then score.
TEST_P(Leaderboard, RanksStudentsByPercentageAndScoreWithTheEarlierFinishFirstOnATie) {
    auto board = exams_->GetLeaderboardData({}, kExam, "");
    ASSERT_TRUE(board.has_value()) << board.error().message;
    EXPECT_EQ(top_usernames(board->TopStudents),
              (std::vector<std::string>{"nis1003", "nis1001", "nis1005", "nis1002", "nis1007"}));
    // Index 2 is the student whose school has surrounding spaces in storage. The board shows the
    // name trimmed, while the region keeps its stored case.
    const repository::RankedStudent& trimmed = board->TopStudents[2];
    EXPECT_EQ(trimmed.UserID, 105);
    EXPECT_EQ(trimmed.FullName, "Eka Putri");
    EXPECT_EQ(trimmed.School, "SMAN 1 Purwokerto");
    EXPECT_EQ(trimmed.Region, "KAB. BANYUMAS");
    EXPECT_EQ(trimmed.ClassName, "X MIPA 2");
    EXPECT_EQ(trimmed.TotalScore, 3.5);
    EXPECT_EQ(trimmed.MaxScore, 5);
    EXPECT_EQ(trimmed.Percentage, 70);
    EXPECT_EQ(trimmed.Passed, 1);
    EXPECT_EQ(trimmed.CorrectCount, 1);
    EXPECT_EQ(trimmed.TotalQuestions, 2);
    EXPECT_EQ(trimmed.CompletionTime, At("2026-03-02 08:20:00"));
    // The student without a school or region gets the repository's placeholder names, and the
    // completion time falls back to the last update.
    const repository::RankedStudent& unnamed = board->TopStudents[4];
    EXPECT_EQ(unnamed.School, repository::kUnnamedSchool);
    EXPECT_EQ(unnamed.Region, repository::kUnnamedRegion);
    EXPECT_EQ(unnamed.CompletionTime, At("2026-03-02 08:50:00"));
}

TEST_P(Leaderboard, OnEqualResultsAMissingEndRanksFirstAndLabelsCompareBytewise) {
    // Adds a third 100-percent student with no end time, and a lower-case school in Kota Semarang,
    // so that both tie rules are exercised.
    Fixture().ExecAll({
        "INSERT INTO users (id, username, password_hash, full_name, role, class_name, session_group, school, cabang) "
        "VALUES (109, 'nis1009', 'x', 'Indra Lesmana', 'student', 'X MIPA 1', 'Sesi 2', 'sma kristen', 'Kota Semarang')",
        "INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status, start_time, end_time, updated_at) "
        "VALUES (409, 300, 109, 'SAINS1', 'completed', '2026-03-02 07:30:00', NULL, '2026-03-02 08:30:00')",
        "INSERT INTO results (id, session_id, user_id, exam_id, total_score, max_score, percentage, passed, graded_at) "
        "VALUES (509, 409, 109, 300, 5, 5, 100, 1, '2026-03-02 09:00:00')",
    });
    auto board = exams_->GetLeaderboardData({}, kExam, "");
    ASSERT_TRUE(board.has_value()) << board.error().message;
    // SQLite sorts NULL below every time: the session without an end comes
    // first of the three at 100%.
    EXPECT_EQ(top_usernames(board->TopStudents),
              (std::vector<std::string>{"nis1009", "nis1003", "nis1001", "nis1005", "nis1002", "nis1007"}));
    // Two schools at 100% with one finished session each: upper-case
    // letters sort before lower-case ones.
    std::vector<std::string> schools;
    // Keeps only the label of each school line.
    for (const auto& line : school_lines(board->Schools)) schools.push_back(std::get<0>(line));
    // The Kab. Banyumas and "sma kristen" lines are equal on percentage and completed count, so
    // the label decides. 'S' (0x53) sorts before 's' (0x73), which places "SMAN 1" ahead. The Kota
    // Semarang school that now averages below 100 percent drops after them.
    EXPECT_EQ(schools, (std::vector<std::string>{
                           "SMAN 1 Purwokerto / Kab. Banyumas",
                           "sma kristen / Kota Semarang",
                           "SMAN 3 Semarang / Kota Semarang",
                           "SMAN 1 Purwokerto / KAB. BANYUMAS",
                           "Sekolah Tanpa Nama / Pusat / Mandiri",
                       }));
}

// The region filter narrows the school lines and the top students, but the region list always
// keeps all four regions of the exam.
TEST_P(Leaderboard, ARegionNarrowsTheSchoolsAndStudentsButNotTheRegions) {
    const struct {
        int64_t exam;
        std::string region;
        std::vector<std::string> schools, students;
    } cases[] = {
        {kExam, "banyumas", {"SMAN 1 Purwokerto / Kab. Banyumas", "SMAN 1 Purwokerto / KAB. BANYUMAS"},
         {"nis1003", "nis1005"}},
        {kExam, "KOTA semarang", {"SMAN 3 Semarang / Kota Semarang"}, {"nis1001", "nis1002"}},
        {kExam, "Kab. Pati", {}, {}},
        // Without an exam the board is that of the latest finished session.
        {0, "Kabupaten Banyumas", {"SMAN 1 Purwokerto / Kab. Banyumas", "SMAN 1 Purwokerto / KAB. BANYUMAS"},
         {"nis1003", "nis1005"}},
    };
    for (const auto& c : cases) {
        auto board = exams_->GetLeaderboardData({}, c.exam, c.region);
        ASSERT_TRUE(board.has_value()) << board.error().message;
        EXPECT_EQ(board->ExamID, kExam) << c.region;
        std::vector<std::string> schools;
        for (const auto& line : school_lines(board->Schools)) schools.push_back(std::get<0>(line));
        EXPECT_EQ(schools, c.schools) << c.region;
        EXPECT_EQ(top_usernames(board->TopStudents), c.students) << c.region;
        // Four is the fixture's region count: both spellings of Banyumas, Kota Semarang, and the
        // unnamed region.
        EXPECT_EQ(board->Regions.size(), 4u) << c.region;
    }
}

// Unlike the detailed report, an unknown exam here is not an error. The board comes back empty
// with the asked-for id and the general title.
TEST_P(Leaderboard, AnUnknownExamHasItsIdTheGeneralTitleAndNoLines) {
    auto board = exams_->GetLeaderboardData({}, 9999, "");
    ASSERT_TRUE(board.has_value()) << board.error().message;
    EXPECT_EQ(board->ExamID, 9999);
    EXPECT_EQ(board->ExamTitle, repository::kAllExamsTitle);
    EXPECT_TRUE(board->Schools.empty());
    EXPECT_TRUE(board->Regions.empty());
    EXPECT_TRUE(board->TopStudents.empty());
}

// ---- The item analysis ------------------------------------------------

using ItemAnalysis = ExamReports;

// Participants are ordered by result, best first. The running session 404 is left out.
TEST_P(ItemAnalysis, ReadsParticipantsBestFirstTheQuestionsByIdAndTheGivenAnswersTrimmed) {
    auto data = exams_->GetItemAnalysisData({}, kExam);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->ExamID, kExam);
    EXPECT_EQ(data->ExamTitle, "Ujian Sains");
    EXPECT_EQ(data->BankCode, "IPA-10");

    // Equal results keep the order of their sessions; the running one is out.
    std::vector<std::tuple<int64_t, int64_t, double, double, double>> participants;
    for (const auto& p : data->Participants)
        participants.emplace_back(p.SessionID, p.UserID, p.TotalScore, p.MaxScore, p.Percentage);
    EXPECT_EQ(participants, (std::vector<std::tuple<int64_t, int64_t, double, double, double>>{
                                {401, 101, 5, 5, 100},
                                {403, 103, 5, 5, 100},
                                {405, 105, 3.5, 5, 70},
                                {402, 102, 2, 5, 40},
                                {407, 107, 0, 5, 0},
                            }));

    ASSERT_EQ(data->Questions.size(), 2u);
    const auto& choice = data->Questions[0];
    EXPECT_EQ(std::tie(choice.ID, choice.Type, choice.Key),
              std::make_tuple(int64_t{201}, std::string("PG"), std::string("A")));
    EXPECT_EQ(choice.Text, "Ibu kota Jawa Tengah?");
    EXPECT_EQ(choice.Options, "[{\"key\":\"A\",\"text\":\"Semarang\"},{\"key\":\"B\",\"text\":\"Solo\"}]");
    EXPECT_EQ(choice.Weight, 2);
    const auto& essay = data->Questions[1];
    // The essay has no options stored, and here they come back as an empty string, not as "[]".
    EXPECT_EQ(std::tie(essay.ID, essay.Type, essay.Options),
              std::make_tuple(int64_t{202}, std::string("ESY"), std::string("")));
    EXPECT_EQ(essay.Weight, 3);

    // Blank and NULL answers and those of running sessions are left out;
    // the order of the rest carries no meaning.
    std::vector<std::tuple<int64_t, int64_t, std::string>> answers;
    for (const auto& a : data->Answers) answers.emplace_back(a.SessionID, a.QuestionID, a.Text);
    // The repository gives no answer order, so the pairs are sorted before comparing.
    std::sort(answers.begin(), answers.end());
    // The answers are trimmed, and session 407's blank and NULL answers are absent. Session 403's
    // answer keeps its JSON array text.
    EXPECT_EQ(answers, (std::vector<std::tuple<int64_t, int64_t, std::string>>{
                           {401, 201, "A"},
                           {401, 202, "Proses fotosintesis"},
                           {402, 201, "A"},
                           {402, 202, "tidak tahu"},
                           {403, 201, "A"},
                           {403, 202, "[\"fotosintesis\",\"klorofil\"]"},
                           {405, 201, "A"},
                           {405, 202, "klorofil"},
                       }));
}

// The reading above is fed to the statistics builder. This checks the multiple-choice item from
// counts that can be traced to the participant and answer rows.
TEST_P(ItemAnalysis, TheStatisticsBuiltFromTheReadingCountTheMultipleChoiceQuestion) {
    auto data = exams_->GetItemAnalysisData({}, kExam);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    const usecase::ExamItemAnalysisResponse analysis = usecase::BuildItemAnalysis(*data);
    EXPECT_EQ(analysis.Summary.TotalParticipants, 5);
    EXPECT_EQ(analysis.Summary.TotalQuestions, 2);
    EXPECT_EQ(analysis.Summary.HighestScore, 100);
    EXPECT_EQ(analysis.Summary.LowestScore, 0);
    ASSERT_EQ(analysis.Questions.size(), 2u);
    // Five participants: the best (session 401) and the worst (407) form
    // the groups; the blank answer of 407 is unanswered.
    const usecase::QuestionItemAnalysis& choice = analysis.Questions[0];
    // Four sessions answered A and 407 has no answer, which gives 4 correct, 0 incorrect and 1
    // unanswered.
    EXPECT_EQ(std::tie(choice.TotalCorrect, choice.TotalIncorrect, choice.TotalUnanswered), std::make_tuple(4, 0, 1));
    // 0.8 equals 4 correct answers out of 5 participants.
    EXPECT_EQ(choice.DifficultyIndex, 0.8);
    // With one participant in each group, 401 answered correctly and 407 did not, which matches an
    // index of 1.
    EXPECT_EQ(choice.DiscriminationIndex, 1);
    ASSERT_EQ(choice.Distractors.size(), 2u);
    // The distractors follow the option order of the question. A is the key and was chosen 4
    // times, and B was never chosen.
    EXPECT_EQ(std::tie(choice.Distractors[0].Key, choice.Distractors[0].Count, choice.Distractors[0].IsCorrect),
              std::make_tuple(std::string("A"), 4, true));
    EXPECT_EQ(std::tie(choice.Distractors[1].Key, choice.Distractors[1].Count), std::make_tuple(std::string("B"), 0));
}

// An unknown exam is a NotFound error for the item analysis.
TEST_P(ItemAnalysis, AnUnknownExamIsNotFound) {
    auto missing = exams_->GetItemAnalysisData({}, 9999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// ---- The printed documents --------------------------------------------

using PrintedDocuments = ExamReports;

// A fixed letterhead. The print data must carry it through unchanged.
const repository::Letterhead kHead{"SMA Negeri Contoh", "/images/logo.png"};

// Reduces each attendance row to its number, student number, class and status text, in list order.
std::vector<std::string> register_lines(const repository::PrintAttendanceData& data) {
    std::vector<std::string> lines;
    for (const auto& st : data.Students)
        lines.push_back(std::to_string(st.No) + " " + st.NIS + " " + st.ClassName + " " + st.Status);
    return lines;
}

// Only students of the target classes are listed, ordered by class and then by student number,
// with No counting from 1. The status text comes from each student's session: a completed one, a
// running one (nis1004), or none (nis1006).
TEST_P(PrintedDocuments, TheAttendanceListHoldsTheTargetClassesStudentsByClassAndNumber) {
    auto data = exams_->GetExamAttendancePrintData({}, kExam, "", "", kHead);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->ExamID, kExam);
    EXPECT_EQ(data->ExamTitle, "Ujian Sains");
    EXPECT_EQ(data->BankTitle, "Sains Dasar");
    EXPECT_EQ(data->Token, "SAINS1");
    EXPECT_EQ(data->Duration, 90);
    EXPECT_EQ(data->TargetClasses, "X MIPA 1, X MIPA 2");
    EXPECT_EQ(data->Head.school_name, kHead.school_name);
    EXPECT_EQ(data->Head.app_logo, kHead.app_logo);
    // Teachers are not on it; a student without a session has not come.
    EXPECT_EQ(register_lines(*data), (std::vector<std::string>{
                                         "1 nis1001 X MIPA 1 Selesai",
                                         "2 nis1002 X MIPA 1 Selesai",
                                         "3 nis1006 X MIPA 1 Belum Hadir",
                                         "4 nis1007 X MIPA 1 Selesai",
                                         "5 nis1003 X MIPA 2 Selesai",
                                         "6 nis1004 X MIPA 2 Hadir",
                                         "7 nis1005 X MIPA 2 Selesai",
                                     }));
    // The first row also carries the student's group and school as stored.
    const auto& first = data->Students[0];
    EXPECT_EQ(std::tie(first.FullName, first.SessionGroup, first.School),
              std::make_tuple(std::string("Ayu Pratiwi"), std::string("Sesi 1"), std::string("SMAN 3 Semarang")));
}

// Class and group compare exactly and case-sensitively, "semua" means no group filter, and the
// numbering restarts at 1 in each filtered list.
TEST_P(PrintedDocuments, TheAttendanceListNarrowsToAnExactClassAndGroup) {
    const struct {
        std::string class_name, group;
        std::vector<std::string> expected;
    } cases[] = {
        {"X MIPA 2", "Sesi 2", {"1 nis1004 X MIPA 2 Hadir"}},
        {"", "Sesi 2", {"1 nis1002 X MIPA 1 Selesai", "2 nis1004 X MIPA 2 Hadir"}},
        {"x mipa 2", "", {}},
        // A class outside the exam's targets is listed when asked for.
        {"XII IPA 1", "semua", {"1 siswa01 XII IPA 1 Belum Hadir"}},
    };
    for (const auto& c : cases) {
        auto data = exams_->GetExamAttendancePrintData({}, kExam, c.class_name, c.group, kHead);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(register_lines(*data), c.expected) << c.class_name << "|" << c.group;
    }
}

// The seven target-class students are split into six present and one absent. The six present are
// the five completed sessions plus the running one. Only nis1006, who has no session, is named as
// absent, in the form "name (number - class)".
TEST_P(PrintedDocuments, TheOfficialReportCountsWhoCameAndNamesWhoDidNot) {
    auto report = exams_->GetExamOfficialReportPrintData({}, kExam, kHead);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->ExamID, kExam);
    EXPECT_EQ(report->ExamTitle, "Ujian Sains");
    EXPECT_EQ(report->BankTitle, "Sains Dasar");
    EXPECT_EQ(report->Duration, 90);
    EXPECT_EQ(report->Token, "SAINS1");
    EXPECT_EQ(report->TotalRegistered, 7);
    EXPECT_EQ(report->TotalPresent, 6);
    EXPECT_EQ(report->TotalAbsent, 1);
    EXPECT_EQ(report->AbsentStudents, (std::vector<std::string>{"Fajar Nugraha (nis1006 - X MIPA 1)"}));
}

// Bank 100 is read directly, not through an exam. The questions come back by id, numbered from 1,
// with the options parsed into key and text pairs.
TEST_P(PrintedDocuments, TheQuestionBankSheetListsTheQuestionsByIdWithTheirOptions) {
    auto data = exams_->GetQuestionBankPrintData({}, 100, kHead);
    ASSERT_TRUE(data.has_value()) << data.error().message;
    EXPECT_EQ(data->BankID, 100);
    EXPECT_EQ(data->BankCode, "IPA-10");
    EXPECT_EQ(data->BankTitle, "Sains Dasar");
    EXPECT_EQ(data->Description, "Bank kelas X");
    ASSERT_EQ(data->Questions.size(), 2u);
    const auto& choice = data->Questions[0];
    EXPECT_EQ(std::tie(choice.No, choice.ID, choice.QuestionType, choice.CorrectKey, choice.HasOptions),
              std::make_tuple(1, int64_t{201}, std::string("PG"), std::string("A"), true));
    EXPECT_EQ(choice.ScoreWeight, 2);
    ASSERT_EQ(choice.Options.size(), 2u);
    EXPECT_EQ(choice.Options[1].key, "B");
    EXPECT_EQ(choice.Options[1].text, "Solo");
    const auto& essay = data->Questions[1];
    // The essay has no options, so HasOptions is false and the list is empty.
    EXPECT_EQ(std::tie(essay.No, essay.QuestionText, essay.HasOptions),
              std::make_tuple(2, std::string("Jelaskan cara tumbuhan membuat makanan."), false));
    EXPECT_TRUE(essay.Options.empty());
}

// All three print readers refuse an unknown exam or bank with Invalid, not with NotFound.
TEST_P(PrintedDocuments, AnUnknownExamOrBankIsRefusedAsInvalid) {
    auto attendance = exams_->GetExamAttendancePrintData({}, 9999, "", "", kHead);
    ASSERT_FALSE(attendance.has_value());
    EXPECT_EQ(attendance.error().kind, ErrorKind::Invalid);
    auto report = exams_->GetExamOfficialReportPrintData({}, 9999, kHead);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, ErrorKind::Invalid);
    auto bank = exams_->GetQuestionBankPrintData({}, 9999, kHead);
    ASSERT_FALSE(bank.has_value());
    EXPECT_EQ(bank.error().kind, ErrorKind::Invalid);
}

// Each suite runs once per engine name, and EngineName builds the instance names from that
// parameter.
INSTANTIATE_TEST_SUITE_P(Engines, ResultList, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AnswerSheet, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, DetailedReport, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, Leaderboard, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ItemAnalysis, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, PrintedDocuments, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
