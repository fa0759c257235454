#pragma once
// The part of the exam use case that runs sessions: the student's exam list,
// the start, answers, the session state, finishing, stages and essay grading.
// examUsecase hands these calls to it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/user_repository.hpp"
#include "usecase/question_presentation.hpp"
#include "usecase/stage_clock.hpp"

namespace taruvo::usecase {

// What the start and the state read answer (the state adds status and the
// saved answers; the start adds its clock base and question count).
struct SessionView {
    int64_t SessionID = 0;
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string Status;
    int64_t DurationMinutes = 0;  // W
    int64_t ExtraTimeMinutes = 0;
    std::string BroadcastMessage;
    int64_t RemainingSeconds = 0;
    int MinDurationMinutes = 0;  // M
    int64_t MinRemainingSeconds = 0;
    int IsMultistage = 0;
    int EnableWebcam = 0;
    int EnableLockdown = 0;
    int CurrentStageOrder = 1;
    std::string CurrentStageName;
    std::string CurrentStageType;
    int TotalStages = 1;
    std::string StageStatus;
    int64_t BreakRemainingSeconds = 0;
    std::vector<repository::ExamStage> Stages;
    Timestamp StartTime;  // the stage clock's base
    std::optional<std::map<int64_t, std::string>> SavedAnswers;
    std::vector<StudentQuestion> Questions;
    QuestionSource Source;  // what Questions is (or would be) built from
};

struct FinishExamResponse {
    bool IsStageTransition = false;
    int NextStageOrder = 0;
    std::string NextStageName;
    int BreakDurationMinutes = 0;
    int64_t BreakDurationSeconds = 0;
    std::optional<repository::ResultRecord> Result;
};

class SessionFlow {
public:
    SessionFlow(std::shared_ptr<repository::ExamRepository> exams, std::shared_ptr<repository::BankRepository> banks,
                std::shared_ptr<repository::UserRepository> users)
        : exams_(std::move(exams)), banks_(std::move(banks)), users_(std::move(users)) {}

    Result<std::vector<repository::ExamWithBank>> ListStudentExams(const Context& ctx, const std::string& class_name,
                                                                   const std::string& username,
                                                                   const std::string& filter);
    Result<SessionView> StartExam(const Context& ctx, const std::string& token, const std::string& username,
                                  const std::string& client_address, const std::string& user_agent);
    Status SaveAnswers(const Context& ctx, int64_t session_id, const std::vector<repository::StudentAnswerItem>& items);
    Result<SessionView> GetSessionState(const Context& ctx, int64_t session_id);
    // The state without its questions, for a caller that keeps presented
    // lists by their Source; PresentQuestions builds one.
    Result<SessionView> GetSessionStatus(const Context& ctx, int64_t session_id);
    Result<std::vector<StudentQuestion>> PresentQuestions(const Context& ctx, const QuestionSource& source);
    Result<FinishExamResponse> FinishExam(const Context& ctx, int64_t session_id);
    Result<SessionView> StartNextStage(const Context& ctx, int64_t session_id);
    Result<std::vector<repository::EssayAnswerItem>> ListEssayAnswers(const Context& ctx, int64_t exam_id);
    Status GradeEssay(const Context& ctx, int64_t answer_id, double score);

private:
    SessionView view_of(const repository::Exam& exam, const repository::ExamSession& session, const StageClock& clock);

    std::shared_ptr<repository::ExamRepository> exams_;
    std::shared_ptr<repository::BankRepository> banks_;
    std::shared_ptr<repository::UserRepository> users_;
};

// The schedule checks of a start, in order; an error carries the message.
// Exposed for tests: `now` is the moment to judge by.
Status CheckExamWindow(const repository::Exam& exam, const Timestamp& now);

}  // namespace taruvo::usecase
