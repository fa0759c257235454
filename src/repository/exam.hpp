#pragma once
// Exam schedules and their stages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace taruvo::repository {

struct ExamStage {
    int64_t ID = 0;
    int64_t ExamID = 0;
    int StageOrder = 0;
    std::string StageName;
    std::string StageType;  // "practice", "main" or "survey"
    int64_t BankID = 0;
    std::string BankTitle;  // read only
    std::string BankCode;   // read only
    int DurationMinutes = 0;
    int MinDurationMinutes = 0;
    int BreakDurationMinutes = 0;
    int QuestionsCount = 0;  // read only: questions in the stage's bank
    Timestamp CreatedAt;
};

struct Exam {
    int64_t ID = 0;
    int64_t BankID = 0;
    std::string Title;
    std::string Description;
    std::string Token;
    int DurationMinutes = 0;
    int MinDurationMinutes = 0;
    int IsMultistage = 0;
    int EnableWebcam = 0;
    int EnableLockdown = 0;
    std::optional<Timestamp> StartTime;
    std::optional<Timestamp> EndTime;
    int IsActive = 0;
    int RandomizeQuestions = 0;
    int RandomizeOptions = 0;
    std::string TargetClasses;  // class names joined by ","
    std::vector<ExamStage> Stages;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

// An exam as lists show it: with its bank and, for students, their session.
struct ExamWithBank {
    Exam exam;
    std::string BankCode;
    std::string BankTitle;
    int QuestionsCount = 0;  // of the exam's own bank
    bool IsCompleted = false;
    std::string SessionStatus;
    int64_t SessionID = 0;
};

struct RemedialCreationRequest {
    int64_t SourceExamID = 0;
    double KKM = 0;
    std::string Mode;
    std::string NewTitle;
    std::string NewToken;
    int64_t DurationMinutes = 0;  // as sent: the use case checks its range
};

}  // namespace taruvo::repository
