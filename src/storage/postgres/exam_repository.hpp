/*
 * Declares the PostgreSQL implementation of ExamRepository. The methods shown in exams.cpp and
 * exam_access.cpp each borrow a connection from the shared Pool through with_lease and return
 * their outcome as a Status or Result. Where a method writes exam stages or loads them, it does so
 * after its own lease has ended, through SaveExamStages or attach_stages, each of which takes a
 * lease of its own.
 */
#pragma once
// The PostgreSQL exam repository. One class, its methods split over files by
// concern as on SQLite: exams.cpp (exams and stages), remedial.cpp,
// sessions.cpp (sessions and answers), grading.cpp, proctoring.cpp
// (monitoring, violations, proctor actions, snapshots), exam_access.cpp,
// results.cpp, result_report.cpp, item_analysis.cpp, leaderboard.cpp,
// print.cpp.
#include "repository/exam_repository.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

// Final, so calls through the interface land here. The class holds no state beyond the pool; each
// call works only through the database.
class postgresExamRepository final : public ExamRepository {
public:
    // Takes a share of the pool, so the pool lives at least as long as the repository.
    explicit postgresExamRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    // Inserts the exam and writes the new id into exam.ID. For a multistage exam it then replaces
    // the stages through SaveExamStages. Errors from that step are dropped, so the call succeeds
    // once the exam row is in.
    Status CreateExam(const Context& ctx, Exam& exam) override;
    // Rewrites all fifteen exam fields of the row with exam.ID and stamps updated_at. Stage errors
    // are dropped, just as they are when an exam is created.
    Status UpdateExam(const Context& ctx, Exam& exam) override;
    // Returns an empty optional when no row matches, and an error only when the query fails. A
    // multistage exam comes back with its stages attached.
    Result<std::optional<Exam>> GetExamByID(const Context& ctx, int64_t id) override;
    // An empty token returns an empty optional without a query. Only active exams match, the token
    // is compared with ASCII-only case folding, and a tie goes to the lowest id.
    Result<std::optional<Exam>> GetExamByToken(const Context& ctx, const std::string& token) override;
    // Lists exams newest id first, each with its bank's code, title and question count. A bank
    // that is missing gives empty texts.
    Result<std::vector<ExamWithBank>> ListExams(const Context& ctx) override;
    // Same as ListExams, but limited to rows with is_active = 1.
    Result<std::vector<ExamWithBank>> ListActiveExams(const Context& ctx) override;
    // Returns the state after the flip. True means the exam is now active; an unknown id gives a
    // not-found error.
    Result<bool> ToggleExamStatus(const Context& ctx, int64_t id) override;
    Status UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) override;
    // Deleting an id that matches no row still succeeds.
    Status DeleteExam(const Context& ctx, int64_t id) override;
    // SessionCount counts every session of the exam. AnswerCount counts only answers whose text is
    // not blank after spaces are trimmed.
    Result<ExamUsageStats> GetExamUsageStats(const Context& ctx, int64_t id) override;
    Result<int64_t> CountExams(const Context& ctx) override;
    // Counts sessions whose status is 'in_progress', across all exams.
    Result<int64_t> CountActiveSessions(const Context& ctx) override;
    // Replaces every stage of the exam inside one transaction. It fills in defaults and sets
    // ExamID in `stages` itself, so the caller sees the values that were stored.
    Status SaveExamStages(const Context& ctx, int64_t exam_id, std::vector<ExamStage>& stages) override;
    // Returns the stages ordered by stage_order, then by id.
    Result<std::vector<ExamStage>> GetExamStages(const Context& ctx, int64_t exam_id) override;
    // Returns the stage with that order, taking the lowest id on a tie, or an empty optional.
    Result<std::optional<ExamStage>> GetExamStageByOrder(const Context& ctx, int64_t exam_id, int order) override;
    Result<Exam> CreateRemedialExam(const Context& ctx, const RemedialCreationRequest& request) override;

    Result<bool> CreateSession(const Context& ctx, ExamSession& session) override;
    Result<std::optional<ExamSession>> GetSession(const Context& ctx, int64_t exam_id, int64_t user_id) override;
    Result<std::optional<ExamSession>> GetSessionByID(const Context& ctx, int64_t id) override;
    Result<std::map<int64_t, ExamSession>> GetUserSessions(const Context& ctx, int64_t user_id) override;
    Result<std::map<int64_t, std::string>> GetSessionAnswers(const Context& ctx, int64_t session_id) override;
    Result<SessionRecords> GetSessionRecords(const Context& ctx, int64_t session_id) override;
    Status AdvanceSessionStage(const Context& ctx, int64_t session_id, int stage_order,
                               const std::string& stage_status) override;
    Status ActivateNextStage(const Context& ctx, int64_t session_id) override;
    Status FinishSession(const Context& ctx, int64_t session_id) override;
    Result<AnswerSave> SaveStudentAnswersBatch(const Context& ctx, int64_t session_id,
                                               const std::vector<StudentAnswerItem>& items) override;

    Result<ResultRecord> GradeAndSaveResult(const Context& ctx, int64_t session_id) override;
    Result<std::vector<EssayAnswerItem>> ListEssayAnswers(const Context& ctx, int64_t exam_id) override;
    Status UpdateEssayScore(const Context& ctx, int64_t answer_id, double score) override;

    Result<int> RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                const std::string& details) override;
    Result<std::vector<MonitoringSessionItem>> GetMonitoringSessions(const Context& ctx, int64_t exam_id,
                                                                     const std::string& region) override;
    Result<std::vector<ViolationAuditItem>> GetRecentViolations(const Context& ctx, int64_t exam_id,
                                                                const std::string& region) override;
    Status ResetSession(const Context& ctx, int64_t session_id) override;
    Status LockSession(const Context& ctx, int64_t session_id) override;
    Status UnlockSession(const Context& ctx, int64_t session_id) override;
    Status ForceFinishSession(const Context& ctx, int64_t session_id) override;
    Result<bool> ExtendTime(const Context& ctx, int64_t session_id, int minutes, int max_total_minutes) override;
    Result<bool> BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int minutes,
                                 int max_total_minutes) override;
    Status BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                            const std::string& message) override;
    Status BatchLockSessions(const Context& ctx, const std::vector<int64_t>& ids) override;
    Status BatchUnlockSessions(const Context& ctx, const std::vector<int64_t>& ids) override;
    Status BatchResetSessions(const Context& ctx, const std::vector<int64_t>& ids) override;
    Status SaveSessionSnapshot(const Context& ctx, SessionSnapshot& snapshot) override;
    Result<std::vector<SessionSnapshot>> GetSessionSnapshots(const Context& ctx, int64_t session_id) override;
    Result<int64_t> CountRecentSnapshots(const Context& ctx, int64_t session_id, std::chrono::seconds window) override;

    // Returns the session's user id and that user's region, empty when the region is NULL. It
    // fails as not found when there is no session or no user row.
    Result<SessionOwner> GetSessionOwner(const Context& ctx, int64_t session_id) override;
    // Returns whether the session's student matches the region rule that
    // rules::BuildRegionCondition builds from `region`.
    Result<bool> SessionInRegion(const Context& ctx, int64_t session_id, const std::string& region) override;

    // Printable documents.
    Result<PrintAttendanceData> GetExamAttendancePrintData(const Context& ctx, int64_t exam_id,
                                                           const std::string& class_name,
                                                           const std::string& session_group,
                                                           const Letterhead& head) override;
    Result<PrintOfficialReportData> GetExamOfficialReportPrintData(const Context& ctx, int64_t exam_id,
                                                                   const Letterhead& head) override;
    Result<PrintQuestionBankData> GetQuestionBankPrintData(const Context& ctx, int64_t bank_id,
                                                           const Letterhead& head) override;

    // Item analysis and leaderboard.
    Result<ItemAnalysisData> GetItemAnalysisData(const Context& ctx, int64_t exam_id) override;
    Result<LeaderboardData> GetLeaderboardData(const Context& ctx, int64_t exam_id,
                                               const std::string& region) override;

    // Results and exports.
    Result<std::vector<ExamResultRow>> GetExamResults(const Context& ctx, int64_t exam_id,
                                                      const std::string& region) override;
    Result<std::optional<StudentExamDetailResponse>> GetSessionAnswerDetails(const Context& ctx,
                                                                             int64_t session_id) override;
    Result<DetailedExamReport> GetDetailedExamReport(const Context& ctx, int64_t exam_id, const std::string& region,
                                                     const std::string& class_name,
                                                     const std::string& session_group) override;

private:
    // Grades every completed session (of one exam, or of all when exam_id
    // <= 0) that has no result yet, one transaction per session, so reports
    // never show an ungraded finished session. Failures are left for the
    // next pass.
    void grade_pending_sessions(const Context& ctx, int64_t exam_id);

    // Shared by every call. Each method leases a connection from it for the length of its
    // callback.
    std::shared_ptr<Pool> pool_;

    // Exams, stages and sessions (exams.cpp, sessions.cpp).
    // One exam by a condition on `e` with one parameter, $1.
    Result<std::optional<Exam>> get_exam_where(const Context& ctx, const std::string& where, const Param& value);
    // Shared by ListExams and ListActiveExams. The SQL text differs only in its WHERE clause.
    Result<std::vector<ExamWithBank>> list_exams(const Context& ctx, bool active_only);
    // Loads the stages of multi-stage exams; failures leave the list empty.
    void attach_stages(const Context& ctx, Exam& exam);
    // One session by a condition with the given parameters ($1, $2, ...).
    Result<std::optional<ExamSession>> get_session_where(const Context& ctx, const char* where,
                                                         std::vector<Param> values);
};

}  // namespace taruvo::storage::postgres
