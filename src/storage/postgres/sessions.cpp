// Exam sessions and answers on PostgreSQL: the same rows and rules as
// sqlite_sessions.cpp, safe with several server processes writing at once.
#include "rules/session_records.hpp"
#include "storage/postgres/answer_saves.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

constexpr const char* kSessionColumns =
    "SELECT id, exam_id, user_id, token_used, status, COALESCE(is_locked, 0), COALESCE(extra_time_minutes, 0), "
    "COALESCE(broadcast_message, ''), COALESCE(current_stage_order, 1), stage_start_time, "
    "COALESCE(stage_status, 'in_progress'), start_time, end_time, COALESCE(ip_address, ''), "
    "COALESCE(user_agent, ''), created_at, updated_at FROM exam_sessions";

ExamSession read_session(const Rows& rows, int r) {
    ExamSession s;
    s.ID = cell_int64(rows, r, 0);
    s.ExamID = cell_int64(rows, r, 1);
    s.UserID = cell_int64(rows, r, 2);
    s.TokenUsed = cell_text(rows, r, 3);
    s.Status = cell_text(rows, r, 4);
    s.IsLocked = cell_int(rows, r, 5);
    s.ExtraTimeMinutes = cell_int64(rows, r, 6);
    s.BroadcastMessage = cell_text(rows, r, 7);
    s.CurrentStageOrder = cell_int(rows, r, 8);
    s.StageStartTime = cell_optional_time(rows, r, 9);
    s.StageStatus = cell_text(rows, r, 10);
    s.StartTime = cell_time(rows, r, 11);
    s.EndTime = cell_optional_time(rows, r, 12);
    s.IPAddress = cell_text(rows, r, 13);
    s.UserAgent = cell_text(rows, r, 14);
    s.CreatedAt = cell_time(rows, r, 15);
    s.UpdatedAt = cell_time(rows, r, 16);
    return s;
}

// The single-session reads: a lock shows as status "locked" unless the
// session is over, and a missing stage clock starts with the session.
void apply_read_rules(ExamSession& s) {
    s.Status = DisplayStatus(s.Status, s.IsLocked);
    if (!s.StageStartTime) s.StageStartTime = s.StartTime;
}

Status run(Lease& lease, const char* prefix, const char* sql, const std::vector<Param>& params) {
    if (auto done = lease.exec(sql, params); !done) return fail(Error::wrap(prefix, done.error()));
    return {};
}

}  // namespace

Result<bool> postgresExamRepository::CreateSession(const Context& ctx, ExamSession& session) {
    if (session.CurrentStageOrder <= 0) session.CurrentStageOrder = 1;
    if (session.StageStatus.empty()) session.StageStatus = "in_progress";
    if (!session.StageStartTime) session.StageStartTime = now_local();
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<bool> {
        // Two starts of one student, in two processes, may both have found no
        // session. The UNIQUE (exam_id, user_id) constraint keeps one row:
        // the later insert waits for the earlier one's commit and then does
        // nothing, and its start reads the winner's row (a new snapshot under
        // READ COMMITTED, so the committed row is seen) and carries on with it.
        // Should the winner be reset in between, the insert is tried again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto inserted = lease.exec(
                "INSERT INTO exam_sessions (exam_id, user_id, token_used, status, current_stage_order, "
                "stage_start_time, stage_status, start_time, ip_address, user_agent, created_at, updated_at) "
                "VALUES ($1, $2, $3, 'in_progress', $4, $5, $6, clock_text(), $7, $8, clock_text(), clock_text()) "
                "ON CONFLICT (exam_id, user_id) DO NOTHING RETURNING id",
                {int_param(session.ExamID), int_param(session.UserID), session.TokenUsed,
                 int_param(session.CurrentStageOrder), time_param(session.StageStartTime), session.StageStatus,
                 session.IPAddress, session.UserAgent});
            if (!inserted) return fail(Error::wrap("failed to create exam session", inserted.error()));
            if (inserted->size() == 1) {
                session.ID = cell_int64(*inserted, 0, 0);
                session.Status = "in_progress";
                session.StartTime = *session.StageStartTime;
                return true;
            }
            auto winner = lease.exec(std::string(kSessionColumns) + " WHERE exam_id = $1 AND user_id = $2",
                                     {int_param(session.ExamID), int_param(session.UserID)});
            if (!winner) return fail(Error::wrap("failed to create exam session", winner.error()));
            if (winner->size() == 0) continue;
            ExamSession stored = read_session(*winner, 0);
            apply_read_rules(stored);
            session = std::move(stored);
            return false;
        }
        return fail(Error::wrap("failed to create exam session",
                                Error::internal("no session after a conflicting insert")));
    });
}

Result<std::optional<ExamSession>> postgresExamRepository::get_session_where(const Context& ctx, const char* where,
                                                                             std::vector<Param> values) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::optional<ExamSession>> {
        auto rows = lease.exec(std::string(kSessionColumns) + " WHERE " + where, values);
        if (!rows) return fail(Error::wrap("failed to query exam session", rows.error()));
        if (rows->size() == 0) return std::optional<ExamSession>();
        ExamSession s = read_session(*rows, 0);
        apply_read_rules(s);
        return std::optional<ExamSession>(std::move(s));
    });
}

Result<std::optional<ExamSession>> postgresExamRepository::GetSession(const Context& ctx, int64_t exam_id,
                                                                      int64_t user_id) {
    return get_session_where(ctx, "exam_id = $1 AND user_id = $2", {int_param(exam_id), int_param(user_id)});
}

Result<std::optional<ExamSession>> postgresExamRepository::GetSessionByID(const Context& ctx, int64_t id) {
    return get_session_where(ctx, "id = $1", {int_param(id)});
}

// The reads one after the other on one lease: each sees what was committed
// when it ran, and answers only ever grow between them, so no snapshot is
// needed (it would cost two more round trips on the player's busiest route).
Result<SessionRecords> postgresExamRepository::GetSessionRecords(const Context& ctx, int64_t session_id) {
    return one_lease(*pool_, ctx, [&] { return rules::ReadSessionRecords(*this, ctx, session_id); });
}

Result<std::map<int64_t, ExamSession>> postgresExamRepository::GetUserSessions(const Context& ctx, int64_t user_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::map<int64_t, ExamSession>> {
        auto rows = lease.exec(std::string(kSessionColumns) + " WHERE user_id = $1", {int_param(user_id)});
        if (!rows) return fail(Error::wrap("failed to query user sessions", rows.error()));
        std::map<int64_t, ExamSession> sessions;
        for (int r = 0; r < rows->size(); ++r) {
            ExamSession s = read_session(*rows, r);
            sessions[s.ExamID] = std::move(s);
        }
        return sessions;
    });
}

Result<std::map<int64_t, std::string>> postgresExamRepository::GetSessionAnswers(const Context& ctx,
                                                                                 int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::map<int64_t, std::string>> {
        auto rows = lease.exec(
            "SELECT question_id, selected_answer FROM student_answers "
            "WHERE session_id = $1 AND selected_answer IS NOT NULL",
            {int_param(session_id)});
        if (!rows) return fail(Error::wrap("failed to query answers", rows.error()));
        std::map<int64_t, std::string> answers;
        for (int r = 0; r < rows->size(); ++r) answers[cell_int64(*rows, r, 0)] = cell_text(*rows, r, 1);
        return answers;
    });
}

Status postgresExamRepository::AdvanceSessionStage(const Context& ctx, int64_t session_id, int stage_order,
                                                   const std::string& stage_status) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return run(lease, "failed to advance session stage",
                   "UPDATE exam_sessions SET current_stage_order = $1, stage_status = $2, stage_start_time = $3, "
                   "updated_at = clock_text() WHERE id = $4",
                   {int_param(stage_order), stage_status, format_db_time(now_local()), int_param(session_id)});
    });
}

Status postgresExamRepository::ActivateNextStage(const Context& ctx, int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return run(lease, "failed to activate next stage",
                   "UPDATE exam_sessions SET stage_status = 'in_progress', stage_start_time = $1, "
                   "updated_at = clock_text() WHERE id = $2",
                   {format_db_time(now_local()), int_param(session_id)});
    });
}

Status postgresExamRepository::FinishSession(const Context& ctx, int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // The update takes the session's row lock, which waits for the
        // answer saves in flight (they hold it in SHARE mode) and makes the
        // saves after it find the session completed: a save lands wholly
        // before the finish or is refused.
        return run(lease, "failed to finish session",
                   "UPDATE exam_sessions SET status = 'completed', end_time = clock_text(), "
                   "updated_at = clock_text() WHERE id = $1",
                   {int_param(session_id)});
    });
}

Result<AnswerSave> postgresExamRepository::SaveStudentAnswersBatch(const Context& ctx, int64_t session_id,
                                                                   const std::vector<StudentAnswerItem>& items) {
    // A save is finished whatever the request's deadline, as the SQLite
    // writer finishes a batch handed to it: the lease runs without one.
    (void)ctx;
    auto lease = pool_->acquire(Context{});
    if (!lease) return fail(lease.error());
    return SaveAnswers(*lease, session_id, items);
}

}  // namespace taruvo::storage::postgres
