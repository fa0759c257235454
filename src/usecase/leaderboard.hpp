#pragma once
// The leaderboard of one exam: schools and regions ranked by their average
// percentage, the best students, and a summary, with the roundings and
// grades a district office reports.
#include <cstdint>
#include <string>
#include <vector>

#include "common/time.hpp"
#include "repository/analytics_data.hpp"

namespace taruvo::usecase {

struct SchoolLeaderboardItem {
    int Rank = 0;
    std::string SchoolName;
    std::string CabangName;
    int TotalParticipants = 0;
    int CompletedStudents = 0;
    double AvgScore = 0;       // 2 decimals
    double AvgPercentage = 0;  // 1 decimal
    double MaxScore = 0;       // 2 decimals
    double MinScore = 0;       // 2 decimals
    int PassCount = 0;
    double PassRate = 0;  // percent, 1 decimal
    std::string PerformanceGrade;
};

struct RegionalLeaderboardItem {
    int Rank = 0;
    std::string CabangName;
    int TotalSchools = 0;
    int TotalParticipants = 0;
    int CompletedStudents = 0;
    double AvgScore = 0;
    double AvgPercentage = 0;
    double MaxScore = 0;
    double MinScore = 0;
    int PassCount = 0;
    double PassRate = 0;
};

struct TopStudentLeaderboardItem {
    int Rank = 0;
    int64_t UserID = 0;
    std::string Username, FullName, SchoolName, CabangName, ClassName;
    double TotalScore = 0;  // 2 decimals
    double MaxScore = 0;
    double Percentage = 0;  // 1 decimal
    int Passed = 0;
    int CorrectCount = 0;
    int TotalQuestions = 0;
    Timestamp CompletionTime;
};

struct LeaderboardSummary {
    int TotalParticipants = 0;
    int TotalSchools = 0;
    int TotalCabang = 0;
    double GrandMeanScore = 0;
    double GrandMeanPercent = 0;
    std::string TopSchool;
    double TopSchoolAvg = 0;
    std::string TopCabang;
    double TopCabangAvg = 0;
    std::string TopScorerName;
    std::string TopScorerSchool;
    double TopScorerScore = 0;
};

struct LeaderboardResponse {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string Cabang;  // the region filter, trimmed
    LeaderboardSummary Summary;
    std::vector<SchoolLeaderboardItem> Schools;
    std::vector<RegionalLeaderboardItem> Regionals;
    std::vector<TopStudentLeaderboardItem> TopStudents;
};

// From the rounded average percentage: "Sangat Baik (A)" from 85,
// "Baik (B)" from 75, "Cukup (C)" from 65, else "Perlu Bimbingan (D)".
const char* PerformanceGrade(double avg_percentage);

// Ranks 1, 2, 3... in the order read, rounds (halves away from zero),
// grades the schools and sums up.
LeaderboardResponse BuildLeaderboard(const repository::LeaderboardData& data, const std::string& region_filter);

}  // namespace taruvo::usecase
