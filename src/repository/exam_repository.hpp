#pragma once
// Exams, their stages and sessions, and everything recorded during them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/analytics_data.hpp"
#include "repository/exam.hpp"
#include "repository/print.hpp"
#include "repository/result.hpp"
#include "repository/session.hpp"

namespace taruvo::repository {

// One consistent reading of a session for its player.
struct SessionRecords {
    std::optional<ExamSession> Session;  // none: no such session
    std::optional<Exam> SessionExam;     // none: the session's exam is gone
    std::map<int64_t, std::string> Answers;
};

// Who a session belongs to, for the access rules.
struct SessionOwner {
    int64_t UserID = 0;
    std::string Cabang;  // the student's region
};

struct ExamUsageStats {
    int64_t SessionCount = 0;
    int64_t AnswerCount = 0;  // answers whose trimmed text is not empty
};

class ExamRepository {
public:
    virtual ~ExamRepository() = default;

    // Exams and stages.
    virtual Status CreateExam(const Context& ctx, Exam& exam) = 0;
    virtual Status UpdateExam(const Context& ctx, Exam& exam) = 0;
    virtual Result<std::optional<Exam>> GetExamByID(const Context& ctx, int64_t id) = 0;
    // Active exams only; the token is compared without regard to case.
    virtual Result<std::optional<Exam>> GetExamByToken(const Context& ctx, const std::string& token) = 0;
    virtual Result<std::vector<ExamWithBank>> ListExams(const Context& ctx) = 0;
    virtual Result<std::vector<ExamWithBank>> ListActiveExams(const Context& ctx) = 0;
    // Flips is_active; NotFound-style error "exam with ID %d not found".
    virtual Result<bool> ToggleExamStatus(const Context& ctx, int64_t id) = 0;
    virtual Status UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) = 0;
    virtual Status DeleteExam(const Context& ctx, int64_t id) = 0;
    virtual Result<ExamUsageStats> GetExamUsageStats(const Context& ctx, int64_t id) = 0;
    // For the administrator's dashboard.
    virtual Result<int64_t> CountExams(const Context& ctx) = 0;
    // Sessions whose stored status is "in_progress" (locked ones included).
    virtual Result<int64_t> CountActiveSessions(const Context& ctx) = 0;
    // Replaces every stage of the exam in one transaction.
    virtual Status SaveExamStages(const Context& ctx, int64_t exam_id, std::vector<ExamStage>& stages) = 0;
    virtual Result<std::vector<ExamStage>> GetExamStages(const Context& ctx, int64_t exam_id) = 0;
    virtual Result<std::optional<ExamStage>> GetExamStageByOrder(const Context& ctx, int64_t exam_id, int order) = 0;
    virtual Result<Exam> CreateRemedialExam(const Context& ctx, const RemedialCreationRequest& request) = 0;

    // Sessions.
    // Writes the new id back; status "in_progress", stage clock from now.
    // When the student already has a session of the exam (a simultaneous
    // start made it first), nothing is inserted, the record is filled with
    // that session as GetSession reads it, and the result is false.
    virtual Result<bool> CreateSession(const Context& ctx, ExamSession& session) = 0;
    virtual Result<std::optional<ExamSession>> GetSession(const Context& ctx, int64_t exam_id, int64_t user_id) = 0;
    virtual Result<std::optional<ExamSession>> GetSessionByID(const Context& ctx, int64_t id) = 0;
    // Every session of the user by exam id, with the stored status.
    virtual Result<std::map<int64_t, ExamSession>> GetUserSessions(const Context& ctx, int64_t user_id) = 0;
    // Question id → saved answer text (NULL answers left out).
    virtual Result<std::map<int64_t, std::string>> GetSessionAnswers(const Context& ctx, int64_t session_id) = 0;
    // The session (as GetSessionByID), its exam (as GetExamByID) and its
    // saved answers, read on one connection as one consistent state: the
    // player's state read, which every student makes every few seconds.
    virtual Result<SessionRecords> GetSessionRecords(const Context& ctx, int64_t session_id) = 0;
    virtual Status AdvanceSessionStage(const Context& ctx, int64_t session_id, int stage_order,
                                       const std::string& stage_status) = 0;
    virtual Status ActivateNextStage(const Context& ctx, int64_t session_id) = 0;
    virtual Status FinishSession(const Context& ctx, int64_t session_id) = 0;
    // All or nothing; the last item for a question wins. Stores only while
    // the session exists and is not completed, checked in the same write
    // transaction as the writes.
    virtual Result<AnswerSave> SaveStudentAnswersBatch(const Context& ctx, int64_t session_id,
                                                       const std::vector<StudentAnswerItem>& items) = 0;

    // Grading.
    virtual Result<ResultRecord> GradeAndSaveResult(const Context& ctx, int64_t session_id) = 0;
    virtual Result<std::vector<EssayAnswerItem>> ListEssayAnswers(const Context& ctx, int64_t exam_id) = 0;
    virtual Status UpdateEssayScore(const Context& ctx, int64_t answer_id, double score) = 0;

    // Proctoring.
    // Stores the report and returns the session's violation count; locks the
    // session (unless completed) once the count reaches max_violations.
    virtual Result<int> RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                        const std::string& details) = 0;
    virtual Result<std::vector<MonitoringSessionItem>> GetMonitoringSessions(const Context& ctx, int64_t exam_id,
                                                                             const std::string& region) = 0;
    virtual Result<std::vector<ViolationAuditItem>> GetRecentViolations(const Context& ctx, int64_t exam_id,
                                                                        const std::string& region) = 0;
    virtual Status ResetSession(const Context& ctx, int64_t session_id) = 0;
    virtual Status LockSession(const Context& ctx, int64_t session_id) = 0;
    virtual Status UnlockSession(const Context& ctx, int64_t session_id) = 0;
    virtual Status ForceFinishSession(const Context& ctx, int64_t session_id) = 0;
    // Adds the minutes to the extra time of the listed sessions that are not
    // completed, in one transaction. When one of them would then hold more
    // than max_total_minutes, nothing changes and the result is false.
    virtual Result<bool> ExtendTime(const Context& ctx, int64_t session_id, int minutes, int max_total_minutes) = 0;
    virtual Result<bool> BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int minutes,
                                         int max_total_minutes) = 0;
    virtual Status BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                                    const std::string& message) = 0;
    virtual Status BatchLockSessions(const Context& ctx, const std::vector<int64_t>& ids) = 0;
    virtual Status BatchUnlockSessions(const Context& ctx, const std::vector<int64_t>& ids) = 0;
    virtual Status BatchResetSessions(const Context& ctx, const std::vector<int64_t>& ids) = 0;
    virtual Status SaveSessionSnapshot(const Context& ctx, SessionSnapshot& snapshot) = 0;
    virtual Result<std::vector<SessionSnapshot>> GetSessionSnapshots(const Context& ctx, int64_t session_id) = 0;
    // The session's snapshots stored in the last `window`; NotFound when no
    // session has that id.
    virtual Result<int64_t> CountRecentSnapshots(const Context& ctx, int64_t session_id,
                                                 std::chrono::seconds window) = 0;

    // Access rules.
    // NotFound when no session has that id.
    virtual Result<SessionOwner> GetSessionOwner(const Context& ctx, int64_t session_id) = 0;
    // Whether the session's student lies in the region by the region filter
    // rule; false when the session does not exist.
    virtual Result<bool> SessionInRegion(const Context& ctx, int64_t session_id, const std::string& region) = 0;

    // Printable documents. An empty or "Semua" filter does not filter.
    virtual Result<PrintAttendanceData> GetExamAttendancePrintData(const Context& ctx, int64_t exam_id,
                                                                   const std::string& class_name,
                                                                   const std::string& session_group,
                                                                   const Letterhead& head) = 0;
    virtual Result<PrintOfficialReportData> GetExamOfficialReportPrintData(const Context& ctx, int64_t exam_id,
                                                                           const Letterhead& head) = 0;
    virtual Result<PrintQuestionBankData> GetQuestionBankPrintData(const Context& ctx, int64_t bank_id,
                                                                   const Letterhead& head) = 0;

    // Item analysis and leaderboard.
    // Both first grade the completed sessions (of the exam; of all exams
    // when the leaderboard ranks all) that have no result yet.
    // The exam's title and bank code, its completed sessions, its bank's
    // questions and their answers. "jadwal ujian tidak ditemukan" when the
    // exam or its bank does not exist.
    virtual Result<ItemAnalysisData> GetItemAnalysisData(const Context& ctx, int64_t exam_id) = 0;
    // An exam id < 1 picks the exam of the latest completed session, else
    // the newest exam, else all exams. The region narrows the schools and
    // the top students, never the regions. Never fails: a query that fails
    // leaves its list empty.
    virtual Result<LeaderboardData> GetLeaderboardData(const Context& ctx, int64_t exam_id,
                                                       const std::string& region) = 0;

    // Results and exports.
    // Completed sessions of one exam (all exams when exam_id <= 0) whose
    // student lies in the region by the region filter rule, ordered by
    // region, school, class and username. Grades the completed sessions that
    // have no result yet first.
    virtual Result<std::vector<ExamResultRow>> GetExamResults(const Context& ctx, int64_t exam_id,
                                                              const std::string& region) = 0;
    // One session question by question; grades the session first when it
    // has no result, whatever its status. Fails with "sesi ujian tidak
    // ditemukan" or "ujian tidak ditemukan".
    virtual Result<std::optional<StudentExamDetailResponse>> GetSessionAnswerDetails(const Context& ctx,
                                                                                     int64_t session_id) = 0;
    // The completed sessions of one exam (the latest one when exam_id < 1)
    // with every stored answer and score, as they stand: no grading runs.
    virtual Result<DetailedExamReport> GetDetailedExamReport(const Context& ctx, int64_t exam_id,
                                                             const std::string& region, const std::string& class_name,
                                                             const std::string& session_group) = 0;
};

}  // namespace taruvo::repository
