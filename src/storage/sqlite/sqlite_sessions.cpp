/*
 * Stores and reads exam sessions in SQLite, with one row per exam and student, and saves student
 * answers. All reads select kSessionColumns and map them positionally through read_session.
 * Single-session reads, and the conflict path of CreateSession, then apply apply_read_rules;
 * GetUserSessions returns the rows as stored. Stage and finish updates each run as one UPDATE on a
 * pooled connection. Answer batches go through the pool's answer writer rather than
 * with_connection, and check the session status inside the same write.
 */
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

#include <stdexcept>

#include "rules/session_records.hpp"
#include "storage/sqlite/group_commit.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// The column positions here are the indices read_session reads, so the two must change together.
constexpr const char* kSessionColumns =
    "SELECT id, exam_id, user_id, token_used, status, COALESCE(is_locked, 0), COALESCE(extra_time_minutes, 0), "
    "COALESCE(broadcast_message, ''), COALESCE(current_stage_order, 1), stage_start_time, "
    "COALESCE(stage_status, 'in_progress'), start_time, end_time, COALESCE(ip_address, ''), "
    "COALESCE(user_agent, ''), created_at, updated_at FROM exam_sessions";

// Only stage_start_time and end_time may come back null, and they stay empty optionals then; every
// other nullable column is COALESCE'd in the query.
ExamSession read_session(SQLite::Statement& stmt) {
    ExamSession s;
    s.ID = stmt.getColumn(0).getInt64();
    s.ExamID = stmt.getColumn(1).getInt64();
    s.UserID = stmt.getColumn(2).getInt64();
    s.TokenUsed = column_text(stmt.getColumn(3));
    s.Status = column_text(stmt.getColumn(4));
    s.IsLocked = stmt.getColumn(5).getInt();
    s.ExtraTimeMinutes = stmt.getColumn(6).getInt64();
    s.BroadcastMessage = column_text(stmt.getColumn(7));
    s.CurrentStageOrder = stmt.getColumn(8).getInt();
    if (!stmt.getColumn(9).isNull()) s.StageStartTime = column_time(stmt.getColumn(9));
    s.StageStatus = column_text(stmt.getColumn(10));
    s.StartTime = column_time(stmt.getColumn(11));
    if (!stmt.getColumn(12).isNull()) s.EndTime = column_time(stmt.getColumn(12));
    s.IPAddress = column_text(stmt.getColumn(13));
    s.UserAgent = column_text(stmt.getColumn(14));
    s.CreatedAt = column_time(stmt.getColumn(15));
    s.UpdatedAt = column_time(stmt.getColumn(16));
    return s;
}

// The single-session reads: a lock shows as status "locked" unless the
// session is over, and a missing stage clock starts with the session.
void apply_read_rules(ExamSession& s) {
    s.Status = DisplayStatus(s.Status, s.IsLocked);
    if (!s.StageStartTime) s.StageStartTime = s.StartTime;
}

}  // namespace

// Returns true when a new row was inserted and false when an existing row for the same exam and
// student was read back into the session. The stage defaults are filled into the caller's session
// before either path runs.
Result<bool> sqliteExamRepository::CreateSession(const Context& ctx, ExamSession& session) {
    if (session.CurrentStageOrder <= 0) session.CurrentStageOrder = 1;
    if (session.StageStatus.empty()) session.StageStatus = "in_progress";
    // This is the local clock, while start_time is written as CURRENT_TIMESTAMP. On the insert
    // path, StartTime is then copied from this value rather than read back.
    if (!session.StageStartTime) session.StageStartTime = now_local();
    return with_connection(*pool_, ctx, "failed to create exam session", [&](Lease& lease) -> Result<bool> {
        // Two starts of one student may both have found no session. The
        // later insert gives way and reads the earlier one's row in the same
        // transaction, so both starts carry on with the one session.
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        auto& insert = lease.prepare(
            "INSERT INTO exam_sessions (exam_id, user_id, token_used, status, current_stage_order, stage_start_time, "
            "stage_status, start_time, ip_address, user_agent, created_at, updated_at) "
            "VALUES (?, ?, ?, 'in_progress', ?, ?, ?, CURRENT_TIMESTAMP, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
            "ON CONFLICT(exam_id, user_id) DO NOTHING");
        insert.bind(1, session.ExamID);
        insert.bind(2, session.UserID);
        insert.bind(3, session.TokenUsed);
        insert.bind(4, session.CurrentStageOrder);
        insert.bind(5, format_db_time(*session.StageStartTime));
        insert.bind(6, session.StageStatus);
        insert.bind(7, session.IPAddress);
        insert.bind(8, session.UserAgent);
        // exec returns the number of changed rows: 1 for a fresh insert, 0 when ON
        // CONFLICT(exam_id, user_id) DO NOTHING skipped it.
        if (insert.exec() == 1) {
            // The row id is read on the same connection before the commit, so it belongs to this
            // insert.
            session.ID = lease.db().getLastInsertRowid();
            tx.commit();
            session.Status = "in_progress";
            session.StartTime = *session.StageStartTime;
            return true;
        }
        auto& winner = lease.prepare(std::string(kSessionColumns) + " WHERE exam_id = ? AND user_id = ?");
        winner.bind(1, session.ExamID);
        winner.bind(2, session.UserID);
        // Returning here leaves the transaction uncommitted, and the Transaction destructor rolls
        // it back.
        if (!winner.executeStep()) return fail(Error::internal("no session after a conflicting insert"));
        ExamSession stored = read_session(winner);
        winner.tryReset();
        tx.commit();
        apply_read_rules(stored);
        // The whole session is replaced, so the caller's token, address and user agent give way to
        // the stored row's values.
        session = std::move(stored);
        return false;
    });
}

// The where text is appended to the SQL as given, and the values are bound to its placeholders in
// list order. Only the first matching row is returned, and no match gives an empty optional.
Result<std::optional<ExamSession>> sqliteExamRepository::get_session_where(const Context& ctx, const char* where,
                                                                           std::initializer_list<int64_t> values) {
    return with_connection(*pool_, ctx, "failed to query exam session",
                           [&](Lease& lease) -> Result<std::optional<ExamSession>> {
                               auto& stmt = lease.prepare(std::string(kSessionColumns) + " WHERE " + where);
                               int index = 0;
                               for (int64_t value : values) stmt.bind(++index, value);
                               if (!stmt.executeStep()) return std::optional<ExamSession>();
                               ExamSession s = read_session(stmt);
                               apply_read_rules(s);
                               return std::optional<ExamSession>(std::move(s));
                           });
}

Result<std::optional<ExamSession>> sqliteExamRepository::GetSession(const Context& ctx, int64_t exam_id,
                                                                    int64_t user_id) {
    return get_session_where(ctx, "exam_id = ? AND user_id = ?", {exam_id, user_id});
}

Result<std::optional<ExamSession>> sqliteExamRepository::GetSessionByID(const Context& ctx, int64_t id) {
    return get_session_where(ctx, "id = ?", {id});
}

// The records are assembled by rules::ReadSessionRecords through this repository, inside
// one_reading.
Result<SessionRecords> sqliteExamRepository::GetSessionRecords(const Context& ctx, int64_t session_id) {
    return one_reading(*pool_, ctx, "failed to read session state",
                       [&] { return rules::ReadSessionRecords(*this, ctx, session_id); });
}

// The map is keyed by exam id; the unique (exam_id, user_id) pair used by CreateSession gives at
// most one session per exam. apply_read_rules is not applied, so statuses and null stage clocks
// are returned as stored.
Result<std::map<int64_t, ExamSession>> sqliteExamRepository::GetUserSessions(const Context& ctx, int64_t user_id) {
    return with_connection(*pool_, ctx, "failed to query user sessions",
                           [&](Lease& lease) -> Result<std::map<int64_t, ExamSession>> {
                               auto& stmt = lease.prepare(std::string(kSessionColumns) + " WHERE user_id = ?");
                               stmt.bind(1, user_id);
                               std::map<int64_t, ExamSession> sessions;
                               while (stmt.executeStep()) {
                                   ExamSession s = read_session(stmt);
                                   sessions[s.ExamID] = std::move(s);
                               }
                               return sessions;
                           });
}

Result<std::map<int64_t, std::string>> sqliteExamRepository::GetSessionAnswers(const Context& ctx,
                                                                               int64_t session_id) {
    return with_connection(*pool_, ctx, "failed to query answers",
                           [&](Lease& lease) -> Result<std::map<int64_t, std::string>> {
                               auto& stmt = lease.prepare(
                                   "SELECT question_id, selected_answer FROM student_answers "
                                   "WHERE session_id = ? AND selected_answer IS NOT NULL");
                               stmt.bind(1, session_id);
                               std::map<int64_t, std::string> answers;
                               while (stmt.executeStep())
                                   answers[stmt.getColumn(0).getInt64()] = stmt.getColumn(1).getString();
                               return answers;
                           });
}

// The stage clock restarts at the local time. An id that matches no row updates nothing and still
// returns success.
Status sqliteExamRepository::AdvanceSessionStage(const Context& ctx, int64_t session_id, int stage_order,
                                                 const std::string& stage_status) {
    return with_connection(*pool_, ctx, "failed to advance session stage", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exam_sessions SET current_stage_order = ?, stage_status = ?, stage_start_time = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        stmt.bind(1, stage_order);
        stmt.bind(2, stage_status);
        stmt.bind(3, format_db_time(now_local()));
        stmt.bind(4, session_id);
        stmt.exec();
        return {};
    });
}

// Only the stage status and clock change; the stage order stays as it is.
Status sqliteExamRepository::ActivateNextStage(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "failed to activate next stage", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exam_sessions SET stage_status = 'in_progress', stage_start_time = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        stmt.bind(1, format_db_time(now_local()));
        stmt.bind(2, session_id);
        stmt.exec();
        return {};
    });
}

// Only marks the session completed with a database-clock end time; grading is left to other calls.
Status sqliteExamRepository::FinishSession(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "failed to finish session", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        stmt.bind(1, session_id);
        stmt.exec();
        return {};
    });
}

// Returns Saved, SessionMissing or SessionCompleted. Only Saved writes answers, and an error is
// returned only when the writer's run fails.
Result<AnswerSave> sqliteExamRepository::SaveStudentAnswersBatch(const Context& ctx, int64_t session_id,
                                                                 const std::vector<StudentAnswerItem>& items) {
    (void)ctx;  // a save handed to the writer is finished whatever the request's deadline
    // The session is looked at inside the write transaction: a finish with
    // its grading, or a reset, lies wholly before this save (which then
    // stores nothing) or wholly after it (and sees what it stored). The
    // writer acknowledges the save only once its batch is on disk.
    AnswerSave found = AnswerSave::Saved;
    auto written = pool_->answer_writer().run([&](Connection& connection) {
        // Rethrows any exception with a label, such as "failed to upsert answer: " followed by the
        // SQLite message, so the writer's error says which step failed.
        auto step = [](const char* what, auto&& action) {
            try {
                action();
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string(what) + ": " + e.what());
            }
        };
        step("failed to read session", [&] {
            auto& session = connection.prepare("SELECT status FROM exam_sessions WHERE id = ?");
            session.bind(1, session_id);
            if (!session.executeStep()) {
                found = AnswerSave::SessionMissing;
            } else if (column_text(session.getColumn(0)) == "completed") {
                found = AnswerSave::SessionCompleted;
            }
        });
        // An empty batch still reports a missing or completed session, but writes nothing.
        if (found != AnswerSave::Saved || items.empty()) return;
        auto& upsert = connection.prepare(
            "INSERT INTO student_answers (session_id, question_id, selected_answer, answered_at, updated_at) "
            "VALUES (?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
            "ON CONFLICT(session_id, question_id) DO UPDATE SET selected_answer = excluded.selected_answer, "
            "updated_at = CURRENT_TIMESTAMP");
        for (const StudentAnswerItem& item : items) {
            step("failed to upsert answer", [&] {
                // The statement is reset before each item, so it can run again after the previous
                // exec.
                upsert.tryReset();
                upsert.bind(1, session_id);
                upsert.bind(2, item.QuestionID);
                upsert.bind(3, item.SelectedAnswer);
                // On a repeat question, only selected_answer and updated_at change; answered_at
                // keeps the first save's time.
                upsert.exec();
            });
        }
    });
    if (!written) return fail(written.error());
    return found;
}

}  // namespace taruvo::storage::sqlite
