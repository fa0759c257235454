/*
 * Turns the repository's ranked rows for one exam into the leaderboard report. BuildLeaderboard
 * copies schools, regions and top students in the order read, numbering each list from 1.
 * fill_common rounds the figures schools and regions share and derives their pass rate. summarise
 * then totals completions, forms the grand means and takes the first entry of each list as its
 * top, so it must run after all three lists are built.
 */
#include "usecase/leaderboard.hpp"

#include <cmath>

#include "common/strings.hpp"
#include "usecase/item_statistics.hpp"

namespace taruvo::usecase {

namespace {

// Passes per completed student, as a percentage with one decimal.
double pass_rate(int pass_count, int completed) {
    // No completions gives 0 instead of a division by zero; 17 of 23 gives round(739.13) = 739, so
    // 73.9.
    if (completed <= 0) return 0;
    return std::round(1000.0 * pass_count / completed) / 10;
}

// Serves both school and regional items, which share these fields.
template <typename Item>
void fill_common(Item& item, const repository::RankingGroup& group) {
    item.TotalParticipants = group.TotalParticipants;
    item.CompletedStudents = group.CompletedStudents;
    item.AvgScore = RoundHalfAway(group.AvgScore, 2);
    item.AvgPercentage = RoundHalfAway(group.AvgPercentage, 1);
    item.MaxScore = RoundHalfAway(group.MaxScore, 2);
    item.MinScore = RoundHalfAway(group.MinScore, 2);
    item.PassCount = group.PassCount;
    item.PassRate = pass_rate(group.PassCount, group.CompletedStudents);
}

void summarise(LeaderboardResponse& board) {
    LeaderboardSummary& s = board.Summary;
    s.TotalSchools = static_cast<int>(board.Schools.size());
    s.TotalCabang = static_cast<int>(board.Regionals.size());
    double weighted_score = 0, weighted_percent = 0;
    for (const auto& school : board.Schools) {
        // Participants here are completed students summed over the school rows, not the groups'
        // TotalParticipants.
        s.TotalParticipants += school.CompletedStudents;
        // Over the already rounded school values, weighted by completions.
        weighted_score += school.AvgScore * school.CompletedStudents;
        weighted_percent += school.AvgPercentage * school.CompletedStudents;
    }
    if (s.TotalParticipants > 0) {
        // Schools at 80.0 % with 10 completions and 70.0 % with 30 give (800 + 2100) / 40 = 72.5.
        s.GrandMeanScore = std::round(100 * weighted_score / s.TotalParticipants) / 100;
        s.GrandMeanPercent = std::round(10 * weighted_percent / s.TotalParticipants) / 10;
    }
    // Each top is the first row of its list, so it rests on the repository's ordering; an empty
    // list leaves the defaults.
    if (!board.Schools.empty()) {
        s.TopSchool = board.Schools.front().SchoolName;
        s.TopSchoolAvg = board.Schools.front().AvgPercentage;
    }
    if (!board.Regionals.empty()) {
        s.TopCabang = board.Regionals.front().CabangName;
        s.TopCabangAvg = board.Regionals.front().AvgPercentage;
    }
    if (!board.TopStudents.empty()) {
        s.TopScorerName = board.TopStudents.front().FullName;
        s.TopScorerSchool = board.TopStudents.front().SchoolName;
        s.TopScorerScore = board.TopStudents.front().Percentage;
    }
}

}  // namespace

const char* PerformanceGrade(double avg_percentage) {
    if (avg_percentage >= 85) return "Sangat Baik (A)";
    if (avg_percentage >= 75) return "Baik (B)";
    if (avg_percentage >= 65) return "Cukup (C)";
    return "Perlu Bimbingan (D)";
}

LeaderboardResponse BuildLeaderboard(const repository::LeaderboardData& data, const std::string& region_filter) {
    LeaderboardResponse board;
    board.ExamID = data.ExamID;
    board.ExamTitle = data.ExamTitle;
    // Only trimmed and stored; the rows are used as given and are not filtered here.
    board.Cabang = text::trim(region_filter);

    int rank = 0;
    for (const repository::RankingGroup& group : data.Schools) {
        SchoolLeaderboardItem item;
        // Ties in the read rows still get distinct ranks.
        item.Rank = ++rank;
        item.SchoolName = group.School;
        item.CabangName = group.Region;
        fill_common(item, group);
        // Graded on the rounded percentage: 84.96 rounds to 85.0 and earns "Sangat Baik (A)".
        item.PerformanceGrade = PerformanceGrade(item.AvgPercentage);
        board.Schools.push_back(std::move(item));
    }
    rank = 0;
    for (const repository::RankingGroup& group : data.Regions) {
        RegionalLeaderboardItem item;
        item.Rank = ++rank;
        item.CabangName = group.Region;
        item.TotalSchools = group.TotalSchools;
        fill_common(item, group);
        board.Regionals.push_back(std::move(item));
    }
    rank = 0;
    for (const repository::RankedStudent& student : data.TopStudents) {
        TopStudentLeaderboardItem item;
        item.Rank = ++rank;
        item.UserID = student.UserID;
        item.Username = student.Username;
        item.FullName = student.FullName;
        item.SchoolName = student.School;
        item.CabangName = student.Region;
        item.ClassName = student.ClassName;
        item.TotalScore = RoundHalfAway(student.TotalScore, 2);
        // Copied unrounded, unlike TotalScore.
        item.MaxScore = student.MaxScore;
        item.Percentage = RoundHalfAway(student.Percentage, 1);
        item.Passed = student.Passed;
        item.CorrectCount = student.CorrectCount;
        item.TotalQuestions = student.TotalQuestions;
        item.CompletionTime = student.CompletionTime;
        board.TopStudents.push_back(std::move(item));
    }
    summarise(board);
    return board;
}

}  // namespace taruvo::usecase
