#pragma once
// A student's attempt at an exam, the answers saved during it and its result.
#include <cstdint>
#include <optional>
#include <string>

#include "common/time.hpp"

namespace taruvo::repository {

struct ExamSession {
    int64_t ID = 0;
    int64_t ExamID = 0;
    int64_t UserID = 0;
    std::string TokenUsed;
    std::string Status;  // "in_progress", "completed"; reported "locked" while locked
    int IsLocked = 0;
    int64_t ExtraTimeMinutes = 0;  // read whole: sums of minutes never wrap
    std::string BroadcastMessage;
    int CurrentStageOrder = 1;
    std::optional<Timestamp> StageStartTime;
    std::string StageStatus;  // "in_progress" or "break"
    Timestamp StartTime;
    std::optional<Timestamp> EndTime;
    std::string IPAddress;
    std::string UserAgent;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

// The status a reader sees: a locked session shows "locked" until it is
// completed. Locking never changes the stored status.
inline std::string DisplayStatus(const std::string& stored, int is_locked) {
    return is_locked == 1 && stored != "completed" ? "locked" : stored;
}

struct StudentAnswerItem {
    int64_t QuestionID = 0;
    std::string SelectedAnswer;
};

// What a save of answers found, looked at inside the save's own write
// transaction: a finish, a grading or a reset is wholly before or wholly
// after it.
enum class AnswerSave {
    Saved,
    SessionMissing,    // nothing stored
    SessionCompleted,  // nothing stored
};

struct ResultRecord {
    int64_t ID = 0;
    int64_t SessionID = 0;
    int64_t UserID = 0;
    int64_t ExamID = 0;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    int Passed = 0;
    Timestamp GradedAt;
};

struct EssayAnswerItem {
    int64_t AnswerID = 0;
    int64_t SessionID = 0;
    int64_t StudentID = 0;
    std::string StudentNIS;
    std::string StudentName;
    std::string ClassName;
    int64_t QuestionID = 0;
    std::string QuestionText;
    std::string CorrectAnswer;
    std::string StudentAnswer;
    double ScoreWeight = 0;
    double ScoreGiven = 0;
    bool IsGraded = false;
};

struct MonitoringSessionItem {
    int64_t SessionID = 0, ExamID = 0, UserID = 0;
    std::string Username, FullName, ClassName, School, Cabang, ExamTitle, Status;
    Timestamp StartTime;
    int DurationMinutes = 0;
    int64_t ExtraTimeMinutes = 0;
    std::string BroadcastMessage;
    int AnsweredCount = 0, TotalQuestions = 0, ViolationsCount = 0;
    std::string IPAddress;
    double TotalScore = 0;
    std::string LatestSnapshotURL, LatestViolationType, LatestViolationDetails;  // left out when empty
};

struct ViolationAuditItem {
    int64_t ID = 0, SessionID = 0, UserID = 0;
    std::string Username, FullName, ClassName, School, Cabang, ExamTitle, ViolationType, Details;
    Timestamp CreatedAt;
};

struct SessionSnapshot {
    int64_t ID = 0, SessionID = 0;
    std::string SnapshotURL, EventType;
    Timestamp CreatedAt;
};

// The pass mark: a percentage of at least this passes.
inline constexpr double kPassPercentage = 75.0;

}  // namespace taruvo::repository
