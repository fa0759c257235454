#pragma once
// What the item analysis and the leaderboard read from the store. The
// repository gathers these rows; the use case turns them into indices,
// rankings and verdicts.
#include <cstdint>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace taruvo::repository {

// One completed session of the exam with its graded result (zeros when it
// has none).
struct ParticipantScore {
    int64_t SessionID = 0;
    int64_t UserID = 0;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
};

struct AnalysisQuestion {
    int64_t ID = 0;
    std::string Text;
    std::string Type;
    std::string Options;  // the stored options text, empty when null
    std::string Key;
    double Weight = 1;  // a stored weight <= 0 reads as 1
};

struct StoredAnswer {
    int64_t SessionID = 0;
    int64_t QuestionID = 0;
    std::string Text;  // trimmed
};

struct ItemAnalysisData {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankCode;
    // Best first: percentage, then total score, both descending; sessions
    // without a result last.
    std::vector<ParticipantScore> Participants;
    std::vector<AnalysisQuestion> Questions;  // by id
    // The saved answers of those sessions; blank ones may be left out.
    std::vector<StoredAnswer> Answers;
};

// One school (by school and region label) or one region: sessions counted
// over "completed" and "in_progress", the aggregates over completed
// sessions that have a result. Values are unrounded.
struct RankingGroup {
    std::string School;  // empty for a region
    std::string Region;
    int TotalSchools = 0;  // regions only: distinct school labels
    int TotalParticipants = 0;
    int CompletedStudents = 0;
    double AvgScore = 0;
    double AvgPercentage = 0;
    double MaxScore = 0;
    double MinScore = 0;
    int PassCount = 0;
};

struct RankedStudent {
    int64_t UserID = 0;
    std::string Username, FullName, School, Region, ClassName;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    int Passed = 0;
    int CorrectCount = 0;
    int TotalQuestions = 0;
    Timestamp CompletionTime;
};

// Labels the rankings group by.
inline constexpr const char* kUnnamedSchool = "Sekolah Tanpa Nama";
inline constexpr const char* kUnnamedRegion = "Pusat / Mandiri";
inline constexpr const char* kAllExamsTitle = "Seluruh Jadwal Ujian";

struct LeaderboardData {
    int64_t ExamID = 0;  // the exam ranked; 0 for all exams
    std::string ExamTitle;
    // Each in ranking order: average percentage and completed students
    // descending, then the label ascending. Only groups with a completed
    // session.
    std::vector<RankingGroup> Schools;
    std::vector<RankingGroup> Regions;
    // At most kTopStudents, best first.
    std::vector<RankedStudent> TopStudents;
};

inline constexpr int kTopStudents = 50;

}  // namespace taruvo::repository
