// The exam reports' contracts on both engines: the result list and answer
// sheet, the detailed report, the leaderboard, the item analysis and the
// printed documents read the same rows, in the same order and with the same
// numbers, from SQLite and from PostgreSQL. The rows come from one small
// exam (support/report_fixture.hpp) with ties in score, two regions spelled
// two ways each, students without a school, a region or a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "rules/result_format.hpp"
#include "support/both_engines.hpp"
#include "support/report_fixture.hpp"

using namespace taruvo;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kExam = 300;

class ExamReports : public test::BothEngines {
protected:
    void SetUp() override {
        test::BothEngines::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::ReportFixture fixture = Fixture();
        fixture.InsertExamWithResults();
        exams_ = Exams();
    }
    test::ReportFixture Fixture() { return test::ReportFixture(dir_ + "/cbt.db", url_); }

    static Timestamp At(const char* text) { return rules::ReadDatabaseClockTime(text); }

    std::shared_ptr<repository::ExamRepository> exams_;
};

std::vector<std::string> usernames(const std::vector<repository::ExamResultRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.Username);
    return names;
}

// ---- The result list --------------------------------------------------

using ResultList = ExamReports;

TEST_P(ResultList, ListsCompletedSessionsByRegionSchoolClassAndNameBytewiseWithNullFirst) {
    auto rows = exams_->GetExamResults({}, kExam, "");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // A NULL region first; upper-case letters before lower-case ones; the
    // running session is not listed.
    EXPECT_EQ(usernames(*rows), (std::vector<std::string>{"nis1007", "nis1005", "nis1003", "nis1001", "nis1002"}));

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
    EXPECT_EQ(no_end.IncorrectCount, 2);
    EXPECT_EQ(no_end.TotalQuestions, 2);
    EXPECT_EQ(no_end.DurationMinutes, 90);
    // Without an end the last update ends it, and grades it without a time.
    EXPECT_EQ(no_end.StartTime, At("2026-03-02 07:40:00"));
    EXPECT_EQ(no_end.EndTime, At("2026-03-02 08:50:00"));
    EXPECT_EQ(no_end.GradedAt, At("2026-03-02 08:50:00"));
    EXPECT_EQ(no_end.DurationSpent, rules::formatDuration(70min));

    const repository::ExamResultRow& fractional = (*rows)[1];
    EXPECT_EQ(fractional.School, " SMAN 1 Purwokerto ");
    EXPECT_EQ(fractional.Cabang, "KAB. BANYUMAS");
    EXPECT_EQ(fractional.TotalScore, 3.5);
    EXPECT_EQ(fractional.Percentage, 70);
    EXPECT_EQ(fractional.Passed, 1);
    EXPECT_EQ(fractional.CorrectCount, 1);
    EXPECT_EQ(fractional.IncorrectCount, 1);
    EXPECT_EQ(fractional.GradedAt, At("2026-03-02 09:00:00"));
    EXPECT_EQ(fractional.DurationSpent, rules::formatDuration(48min));
}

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
        auto rows = exams_->GetExamResults({}, kExam, c.region);
        ASSERT_TRUE(rows.has_value()) << c.region << ": " << rows.error().message;
        EXPECT_EQ(usernames(*rows), c.expected) << c.region;
    }
}

TEST_P(ResultList, WithoutAnExamListsEveryExamAndAnUnknownExamNothing) {
    auto all = exams_->GetExamResults({}, 0, "banyumas");
    ASSERT_TRUE(all.has_value()) << all.error().message;
    EXPECT_EQ(usernames(*all), (std::vector<std::string>{"nis1005", "nis1003"}));
    auto unknown = exams_->GetExamResults({}, 9999, "");
    ASSERT_TRUE(unknown.has_value()) << unknown.error().message;
    EXPECT_TRUE(unknown->empty());
}

// ---- The answer sheet -------------------------------------------------

using AnswerSheet = ExamReports;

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
    EXPECT_EQ(std::tie(essay.Number, essay.QuestionID, essay.StudentAnswer, essay.IsCorrect),
              std::make_tuple(2, int64_t{202}, std::string("klorofil"), 0));
    EXPECT_EQ(essay.Score, 0);
    EXPECT_EQ(essay.ScoreWeight, 3);
    EXPECT_EQ(essay.Options, "[]");  // none stored
}

TEST_P(AnswerSheet, BlankAndNullAnswersCountAsIncorrectAndAnUnknownSessionIsNotFound) {
    auto sheet = exams_->GetSessionAnswerDetails({}, 407);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().message;
    ASSERT_TRUE(sheet->has_value());
    const repository::StudentExamDetailResponse& s = **sheet;
    EXPECT_EQ(s.EndTime, At("2026-03-02 08:50:00"));
    EXPECT_EQ(s.CorrectCount, 0);
    EXPECT_EQ(s.IncorrectCount, 2);
    ASSERT_EQ(s.Answers.size(), 2u);
    EXPECT_EQ(s.Answers[0].StudentAnswer, "  ");
    EXPECT_EQ(s.Answers[1].StudentAnswer, "");

    auto missing = exams_->GetSessionAnswerDetails({}, 9999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultList, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AnswerSheet, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
