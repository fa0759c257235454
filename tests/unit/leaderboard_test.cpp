// Ranks, roundings, grades and the summary of the leaderboard, without a
// database.
#include <gtest/gtest.h>

#include "usecase/leaderboard.hpp"

using namespace taruvo::usecase;
using taruvo::repository::LeaderboardData;
using taruvo::repository::RankedStudent;
using taruvo::repository::RankingGroup;

namespace {

// Builds one ranking row from raw, unrounded figures. The same helper also makes region rows, with
// an empty school name; the test sets TotalSchools on those rows by hand.
RankingGroup school(std::string name, std::string region, int total, int completed, double avg_score, double avg_pct,
                    double max, double min, int passed) {
    RankingGroup g;
    g.School = std::move(name);
    g.Region = std::move(region);
    g.TotalParticipants = total;
    g.CompletedStudents = completed;
    g.AvgScore = avg_score;
    g.AvgPercentage = avg_pct;
    g.MaxScore = max;
    g.MinScore = min;
    g.PassCount = passed;
    return g;
}

}  // namespace

// The grade bands start at 85, 75 and 65, and each lower bound is inclusive. So 85 is an A, while
// 84.9 drops to a B, and anything under 65 down to 0 is a D.
TEST(Leaderboard, PerformanceGrades) {
    const std::vector<std::pair<double, const char*>> cases = {
        {100, "Sangat Baik (A)"}, {85, "Sangat Baik (A)"}, {84.9, "Baik (B)"},  {75, "Baik (B)"},
        {74.9, "Cukup (C)"},      {65, "Cukup (C)"},       {64.9, "Perlu Bimbingan (D)"}, {0, "Perlu Bimbingan (D)"},
    };
    for (auto [pct, grade] : cases) EXPECT_STREQ(PerformanceGrade(pct), grade) << pct;
}

// The two school rows are given with the stronger school first. The test checks that ranks are
// numbered from 1 in that order, and that every figure is rounded.
TEST(Leaderboard, RanksRoundsAndGradesTheSchools) {
    LeaderboardData data;
    data.ExamID = 3;
    data.ExamTitle = "UAS";
    data.Schools = {
        school("SMA A", "Kota Semarang", 4, 3, 42.375, 84.96, 50.004, 30.125, 2),
        school("SMA B", "Kab. Pati", 2, 2, 30.0, 64.94, 35.0, 25.0, 0),
    };
    data.Regions = {school("", "Kota Semarang", 4, 3, 42.375, 84.96, 50.004, 30.125, 2)};
    data.Regions[0].TotalSchools = 1;
    // The branch name is passed with spaces around it and comes back trimmed in board.Cabang.
    LeaderboardResponse board = BuildLeaderboard(data, "  Kota Semarang ");

    EXPECT_EQ(board.ExamID, 3);
    EXPECT_EQ(board.Cabang, "Kota Semarang");
    ASSERT_EQ(board.Schools.size(), 2u);
    const auto& a = board.Schools[0];
    EXPECT_EQ(a.Rank, 1);
    EXPECT_EQ(a.AvgPercentage, 85.0);  // 84.96 → 85.0
    // The grade follows the rounded percentage. The raw 84.96 would be a B, but once it rounds to
    // 85.0 it reaches the A band.
    EXPECT_EQ(a.PerformanceGrade, "Sangat Baik (A)");
    EXPECT_EQ(a.AvgScore, 42.38);  // 42.375: halves away from zero
    EXPECT_EQ(a.MaxScore, 50.0);
    // Score fields are rounded to two decimals, so the minimum 30.125 becomes 30.13 and the
    // maximum 50.004 becomes 50.0.
    EXPECT_EQ(a.MinScore, 30.13);
    // The pass rate is taken over the completed students, not all participants: 2 / 3 × 100 =
    // 66.67, shown to one decimal. Over the 4 participants it would be 50.
    EXPECT_EQ(a.PassRate, 66.7);  // 2 of 3
    EXPECT_EQ(a.TotalParticipants, 4);
    EXPECT_EQ(a.CompletedStudents, 3);
    const auto& b = board.Schools[1];
    EXPECT_EQ(b.Rank, 2);
    // Rounding to one decimal keeps 64.94 as 64.9, which is below 65, so this school is graded D.
    EXPECT_EQ(b.AvgPercentage, 64.9);  // 64.94 → 64.9
    EXPECT_EQ(b.PerformanceGrade, "Perlu Bimbingan (D)");
    EXPECT_EQ(b.PassRate, 0);

    ASSERT_EQ(board.Regionals.size(), 1u);
    EXPECT_EQ(board.Regionals[0].Rank, 1);
    EXPECT_EQ(board.Regionals[0].TotalSchools, 1);
    EXPECT_EQ(board.Regionals[0].AvgPercentage, 85.0);

    const auto& s = board.Summary;
    EXPECT_EQ(s.TotalSchools, 2);
    EXPECT_EQ(s.TotalCabang, 1);
    // The total adds the CompletedStudents of each school (3 + 2), not their TotalParticipants (4
    // + 2 = 6).
    EXPECT_EQ(s.TotalParticipants, 5);
    // Over the rounded school values: (42.38 × 3 + 30 × 2) / 5 = 37.428;
    // (85.0 × 3 + 64.9 × 2) / 5 = 76.96.
    EXPECT_EQ(s.GrandMeanScore, 37.43);
    // The weighted mean 76.96 is shown to one decimal as 77.0.
    EXPECT_EQ(s.GrandMeanPercent, 77.0);
    EXPECT_EQ(s.TopSchool, "SMA A");
    EXPECT_EQ(s.TopSchoolAvg, 85.0);
    EXPECT_EQ(s.TopCabang, "Kota Semarang");
    EXPECT_EQ(s.TopCabangAvg, 85.0);
    // With no top students, the top scorer is left empty with a score of 0.
    EXPECT_EQ(s.TopScorerName, "");
    EXPECT_EQ(s.TopScorerScore, 0);
}

TEST(Leaderboard, TopStudentsAreNumberedAndRounded) {
    LeaderboardData data;
    for (int i = 0; i < 3; ++i) {
        RankedStudent st;
        st.UserID = 10 + i;
        st.FullName = "Siswa " + std::to_string(i);
        st.School = "SMA " + std::to_string(i);
        st.TotalScore = 17.125 - i;
        st.Percentage = 85.65 - 10 * i;
        st.MaxScore = 20;
        data.TopStudents.push_back(st);
    }
    LeaderboardResponse board = BuildLeaderboard(data, "");
    ASSERT_EQ(board.TopStudents.size(), 3u);
    EXPECT_EQ(board.TopStudents[0].Rank, 1);
    EXPECT_EQ(board.TopStudents[2].Rank, 3);
    EXPECT_EQ(board.TopStudents[0].TotalScore, 17.13);
    EXPECT_DOUBLE_EQ(board.TopStudents[0].Percentage, 85.7);
    EXPECT_EQ(board.Summary.TopScorerName, "Siswa 0");
    EXPECT_EQ(board.Summary.TopScorerSchool, "SMA 0");
    EXPECT_DOUBLE_EQ(board.Summary.TopScorerScore, 85.7);
    EXPECT_EQ(board.Summary.TotalParticipants, 0);  // counted from the school rows
    EXPECT_EQ(board.Summary.GrandMeanPercent, 0);
}

TEST(Leaderboard, EmptyDataGivesAnEmptyBoard) {
    LeaderboardData data;
    data.ExamTitle = "Seluruh Jadwal Ujian";
    LeaderboardResponse board = BuildLeaderboard(data, "");
    EXPECT_EQ(board.ExamID, 0);
    EXPECT_EQ(board.ExamTitle, "Seluruh Jadwal Ujian");
    EXPECT_EQ(board.Cabang, "");
    EXPECT_TRUE(board.Schools.empty());
    EXPECT_TRUE(board.Regionals.empty());
    EXPECT_TRUE(board.TopStudents.empty());
    EXPECT_EQ(board.Summary.TotalSchools, 0);
    EXPECT_EQ(board.Summary.TopSchool, "");
}
