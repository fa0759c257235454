#pragma once
// Exam schedules: validation, defaults, tokens and messages.
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/user_repository.hpp"
#include "usecase/analytics_reports.hpp"
#include "usecase/exam_session_usecase.hpp"
#include "usecase/result_exports.hpp"

namespace taruvo::usecase {

using repository::Exam;
using repository::ExamWithBank;

// Minutes are kept as sent (64-bit) until their range is checked, so a
// value too large for the stored type is refused instead of cut short.
struct ExamStageInput {
    int StageOrder = 0;
    std::string StageName;
    std::string StageType;
    int64_t BankID = 0;
    int64_t DurationMinutes = 0;
    int64_t MinDurationMinutes = 0;
    int64_t BreakDurationMinutes = 0;
};

struct CreateExamInput {
    int64_t ID = 0;  // updates only
    int64_t BankID = 0;
    std::string Title;
    std::string Description;
    std::string Token;
    int64_t DurationMinutes = 0;
    int64_t MinDurationMinutes = 0;
    int IsMultistage = 0;
    int EnableWebcam = 0;
    int EnableLockdown = 0;
    std::vector<ExamStageInput> Stages;
    std::string StartTime;
    std::string EndTime;
    int IsActive = 0;
    int RandomizeQuestions = 0;
    int RandomizeOptions = 0;
    std::vector<std::string> TargetClasses;
};
using UpdateExamInput = CreateExamInput;

class ExamUsecase {
public:
    virtual ~ExamUsecase() = default;
    virtual Result<Exam> CreateExam(const Context& ctx, const CreateExamInput& input) = 0;
    virtual Result<Exam> UpdateExam(const Context& ctx, const UpdateExamInput& input) = 0;
    virtual Result<std::vector<ExamWithBank>> ListAdminExams(const Context& ctx) = 0;
    virtual Result<bool> ToggleExamStatus(const Context& ctx, int64_t id) = 0;
    // Returns the token now in force.
    virtual Result<std::string> UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) = 0;
    virtual Result<repository::ExamUsageStats> GetExamUsageStats(const Context& ctx, int64_t id) = 0;
    virtual Status DeleteExam(const Context& ctx, int64_t id) = 0;
    virtual Result<Exam> CreateRemedialExam(const Context& ctx, const repository::RemedialCreationRequest& request) = 0;

    // Sessions (carried out by SessionFlow).
    virtual Result<std::vector<ExamWithBank>> ListStudentExams(const Context& ctx, const std::string& class_name,
                                                               const std::string& username, const std::string& filter) = 0;
    virtual Result<SessionView> StartExam(const Context& ctx, const std::string& token, const std::string& username,
                                          const std::string& client_address, const std::string& user_agent) = 0;
    virtual Status SaveAnswers(const Context& ctx, int64_t session_id,
                               const std::vector<repository::StudentAnswerItem>& items) = 0;
    // The state without questions, and the presented list of a source.
    virtual Result<SessionView> GetSessionStatus(const Context& ctx, int64_t session_id) = 0;
    virtual Result<std::vector<StudentQuestion>> PresentQuestions(const Context& ctx, const QuestionSource& source) = 0;
    virtual Result<FinishExamResponse> FinishExam(const Context& ctx, int64_t session_id) = 0;
    virtual Result<SessionView> StartNextStage(const Context& ctx, int64_t session_id) = 0;
    virtual Result<std::vector<repository::EssayAnswerItem>> ListEssayAnswers(const Context& ctx, int64_t exam_id) = 0;
    virtual Status GradeEssay(const Context& ctx, int64_t answer_id, double score) = 0;

    // Proctoring.
    virtual Result<int> RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                        const std::string& details) = 0;
    virtual Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(const Context& ctx, int64_t exam_id,
                                                                                 const std::string& region) = 0;
    virtual Result<std::vector<repository::ViolationAuditItem>> GetRecentViolations(const Context& ctx, int64_t exam_id,
                                                                                    const std::string& region) = 0;
    virtual Status ResetSession(const Context& ctx, int64_t session_id) = 0;
    virtual Status LockSession(const Context& ctx, int64_t session_id) = 0;
    virtual Status UnlockSession(const Context& ctx, int64_t session_id) = 0;
    // Ends the session at once and grades it.
    virtual Result<repository::ResultRecord> ForceFinish(const Context& ctx, int64_t session_id) = 0;
    // One extension is 1 to 1440 minutes, and a session's extra time in all
    // stays within 1440 minutes; beyond that nothing changes.
    virtual Status ExtendTime(const Context& ctx, int64_t session_id, int64_t minutes) = 0;
    virtual Status BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int64_t minutes) = 0;
    virtual Status BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                                    const std::string& message) = 0;
    // "lock", "unlock", "reset", "finish"/"force_finish" (trimmed, any case).
    virtual Status BatchAction(const Context& ctx, const std::string& action, const std::vector<int64_t>& ids) = 0;
    // Whether the session may store one more snapshot: NotFound for no such
    // session, TooManyRequests (with retry_after) past the hourly bound.
    virtual Status CheckSnapshotRoom(const Context& ctx, int64_t session_id) = 0;
    virtual Status SaveSessionSnapshot(const Context& ctx, int64_t session_id, const std::string& url,
                                       const std::string& event_type) = 0;
    virtual Result<std::vector<repository::SessionSnapshot>> GetSessionSnapshots(const Context& ctx,
                                                                                 int64_t session_id) = 0;

    // Printable documents.
    virtual Result<repository::PrintAttendanceData> GetExamAttendancePrint(const Context& ctx, int64_t exam_id,
                                                                           const std::string& class_name,
                                                                           const std::string& session_group,
                                                                           const repository::Letterhead& head) = 0;
    virtual Result<repository::PrintOfficialReportData> GetExamOfficialReportPrint(
        const Context& ctx, int64_t exam_id, const repository::Letterhead& head) = 0;
    virtual Result<repository::PrintQuestionBankData> GetQuestionBankPrint(const Context& ctx, int64_t bank_id,
                                                                           const repository::Letterhead& head) = 0;

    // Item analysis and leaderboard.
    // An exam id <= 0 is refused; the export leaves the id to its caller.
    virtual Result<ExamItemAnalysisResponse> GetItemAnalysis(const Context& ctx, int64_t exam_id) = 0;
    virtual Result<ExportedFile> ExportItemAnalysisCSV(const Context& ctx, int64_t exam_id) = 0;
    virtual Result<LeaderboardResponse> GetLeaderboard(const Context& ctx, int64_t exam_id,
                                                       const std::string& region) = 0;
    virtual Result<ExportedFile> ExportLeaderboardExcel(const Context& ctx, int64_t exam_id,
                                                        const std::string& region) = 0;

    // Results and exports.
    virtual Result<std::vector<repository::ExamResultRow>> GetResults(const Context& ctx, int64_t exam_id,
                                                                      const std::string& region) = 0;
    // A session id <= 0 is refused with "ID sesi ujian tidak valid".
    virtual Result<std::optional<repository::StudentExamDetailResponse>> GetSessionDetail(const Context& ctx,
                                                                                          int64_t session_id) = 0;
    // The result list (graded first) as a CSV file.
    virtual Result<ExportedFile> ExportResultsCSV(const Context& ctx, int64_t exam_id, const std::string& region) = 0;
    // The detailed report of one exam (no grading) as a workbook.
    virtual Result<ExportedFile> ExportResultsExcel(const Context& ctx, int64_t exam_id, const std::string& region,
                                                    const std::string& class_name,
                                                    const std::string& session_group) = 0;
};

std::shared_ptr<ExamUsecase> NewExamUsecase(std::shared_ptr<repository::ExamRepository> exams,
                                            std::shared_ptr<repository::BankRepository> banks,
                                            std::shared_ptr<repository::UserRepository> users);

// Six characters from "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" (no I, O, 0, 1),
// drawn from the operating system's strong random source.
std::string generateRandomToken();

}  // namespace taruvo::usecase
