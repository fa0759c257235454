#pragma once
// Exam schedules: create, list, edit, switch, re-token, count, delete, and
// remedial copies.
#include <filesystem>
#include <memory>

#include "common/json.hpp"
#include "http/call.hpp"
#include "http/monitoring_board.hpp"
#include "http/presented_questions_cache.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/settings_usecase.hpp"

namespace taruvo::http {

class ExamHandler {
public:
    ExamHandler(std::shared_ptr<usecase::ExamUsecase> exams, std::shared_ptr<usecase::SettingsUsecase> settings,
                std::filesystem::path uploads_dir)
        : exams_(std::move(exams)), settings_(std::move(settings)), uploads_dir_(std::move(uploads_dir)) {}

    // Rendered question lists of sessions: about 20 KB each for 40
    // questions, so 5,000 students fit several times over. A list nobody has
    // read for two minutes (the player reads every few seconds) makes room.
    static constexpr size_t kPresentedQuestionsBudget = 256u << 20;
    static constexpr std::chrono::seconds kPresentedQuestionsIdle{120};

    Response CreateExam(Call& call);
    Response ListAdminExams(Call& call);
    Response UpdateExam(Call& call);
    Response ToggleExam(Call& call);
    Response RegenerateToken(Call& call);
    Response GetExamStats(Call& call);
    Response DeleteExam(Call& call);
    Response CreateRemedialExam(Call& call);

    // Students (student_exam_handler.cpp).
    Response ListStudentExams(Call& call);
    Response StartStudentExam(Call& call);
    Response SaveAnswers(Call& call);
    Response GetSession(Call& call);
    Response FinishExam(Call& call);
    Response StartNextStage(Call& call);
    // Proctoring (proctor_handler.cpp).
    Response RecordViolation(Call& call);
    Response GetMonitoring(Call& call);
    Response GetRecentViolations(Call& call);
    Response ResetSession(Call& call);
    Response LockSession(Call& call);
    Response UnlockSession(Call& call);
    Response ForceFinishSession(Call& call);
    Response ExtendTimeSession(Call& call);
    Response BatchExtendTimeSessions(Call& call);
    Response BroadcastProctorMessage(Call& call);
    Response BatchSessionAction(Call& call);
    Response UploadSessionSnapshot(Call& call);
    Response GetSessionSnapshots(Call& call);
    // Essay grading.
    Response ListEssayGrading(Call& call);
    Response GradeEssay(Call& call);
    // Item analysis and leaderboard.
    Response GetItemAnalysis(Call& call);
    Response ExportItemAnalysisCSV(Call& call);
    Response GetLeaderboard(Call& call);
    Response ExportLeaderboardExcel(Call& call);

    // Printable documents (print_handler.cpp).
    Response GetExamAttendancePrint(Call& call);
    Response GetExamOfficialReportPrint(Call& call);
    Response GetQuestionBankPrint(Call& call);

    // Results and exports.
    // (result_handler.cpp)
    Response GetResults(Call& call);
    Response GetSessionDetails(Call& call);
    Response ExportResultsCSV(Call& call);
    Response ExportResultsExcel(Call& call);

private:
    std::shared_ptr<usecase::ExamUsecase> exams_;
    std::shared_ptr<usecase::SettingsUsecase> settings_;
    std::filesystem::path uploads_dir_;
    PresentedQuestionsCache presented_{kPresentedQuestionsBudget, kPresentedQuestionsIdle};
    MonitoringBoard monitoring_;
};

ordered_json ToJSON(const repository::Exam& exam);
ordered_json ToJSON(const repository::ExamStage& stage);
ordered_json ToJSON(const repository::ExamWithBank& row);
ordered_json ToJSON(const repository::ResultRecord& result);

}  // namespace taruvo::http
