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
    int ExtraTimeMinutes = 0;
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

struct StudentAnswerItem {
    int64_t QuestionID = 0;
    std::string SelectedAnswer;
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

// The pass mark: a percentage of at least this passes.
inline constexpr double kPassPercentage = 75.0;

}  // namespace taruvo::repository
