/*
 * Proctoring operations on exam sessions: recording violations with an automatic lock at a
 * threshold, monitoring and audit listings, lock, unlock, reset and finish, time extensions,
 * broadcast messages and session snapshots. Each operation borrows a connection from the pool
 * through with_connection and runs its statements on that lease. Filters builds a WHERE suffix
 * shared by the two listings and binds its values in the same order it wrote them. placeholders
 * and run_for_ids serve the statements whose text grows with the number of ids, which are built as
 * fresh statements rather than through lease.prepare. RecordViolation calls LockSession once the
 * count reaches the threshold, and the unlock paths delete a session's violations so that counting
 * starts again from zero.
 */
#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/region_filter.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Used whenever the max_violations setting cannot be read or is not a positive number.
constexpr int kDefaultMaxViolations = 5;

// "?, ?, ?" for n ids.
std::string placeholders(size_t n) {
    std::string out;
    // For example, n = 3 gives "?, ?, ?" and n = 0 gives an empty string; the callers check for an
    // empty id list before they use it.
    for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

// Appends " AND <condition>" for an exam id > 0 and for the region filter
// rule; returns the values to bind after the ones already bound.
struct Filters {
    // The suffix goes after "WHERE 1 = 1", so every condition starts with " AND ".
    std::string sql;
    // Zero or below means no exam condition, so the listing covers all exams.
    int64_t exam_id = 0;
    // Empty when BuildRegionCondition yields no condition for the region text; its sql is relied
    // on to hold two parameters, bound as exact and then pattern.
    std::optional<rules::RegionCondition> region;

    // The exam condition is written before the region condition, and bind must follow the same
    // order.
    Filters(const char* exam_column, int64_t exam, const std::string& region_text) : exam_id(exam) {
        if (exam_id > 0) sql += fmt::format(" AND {} = ?", exam_column);
        region = rules::BuildRegionCondition(region_text);
        if (region) sql += " AND " + region->sql;
    }
    // first_index lets the caller reserve earlier parameters; both listings start at 1 because
    // their statements have no other parameters.
    void bind(SQLite::Statement& stmt, int first_index) const {
        int i = first_index;
        if (exam_id > 0) stmt.bind(i++, exam_id);
        if (region) {
            stmt.bind(i++, region->exact);
            stmt.bind(i++, region->pattern);
        }
    }
};

}  // namespace

// Stores the violation, then counts the session's violations and reads the threshold; returns the
// count. With the default threshold of 5, the fifth violation gives 5 >= 5 and locks the session.
Result<int> sqliteExamRepository::RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                                  const std::string& details) {
    struct Tally {
        int count = 0;
        int threshold = kDefaultMaxViolations;
    };
    auto tally = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<Tally> {
        try {
            auto& insert = lease.prepare(
                "INSERT INTO session_violations (session_id, violation_type, details, created_at) "
                "VALUES (?, ?, ?, CURRENT_TIMESTAMP)");
            insert.bind(1, session_id);
            insert.bind(2, type);
            insert.bind(3, details);
            insert.exec();
        } catch (const std::exception& e) {
            // Only a failed insert fails the call; nothing has been counted at this point.
            return fail(Error::internal(std::string("failed to record violation: ") + e.what()));
        }
        // Counting and the threshold never fail the report.
        Tally t;
        // If a step throws, the values already read stay and the rest keep their defaults; a
        // failed count leaves 0, so no lock follows.
        try {
            auto& count = lease.prepare("SELECT COUNT(*) FROM session_violations WHERE session_id = ?");
            count.bind(1, session_id);
            if (count.executeStep()) t.count = count.getColumn(0).getInt();
            auto& limit = lease.prepare("SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'max_violations'");
            // SQLite casts non-numeric text to 0, so such a setting, like a zero or negative one,
            // keeps the default threshold.
            if (limit.executeStep() && limit.getColumn(0).getInt() > 0) t.threshold = limit.getColumn(0).getInt();
        } catch (const std::exception&) {
        }
        return t;
    });
    if (!tally) return fail(tally.error());
    // The lock runs on its own connection after the tally's lease is released; its result is
    // discarded, and LockSession leaves completed sessions unlocked.
    if (tally->count >= tally->threshold) (void)LockSession(ctx, session_id);
    return tally->count;
}

// Lists sessions newest first with their progress, violations, score and latest snapshot; an exam
// id of 0 or below lists every exam's sessions.
Result<std::vector<MonitoringSessionItem>> sqliteExamRepository::GetMonitoringSessions(const Context& ctx,
                                                                                       int64_t exam_id,
                                                                                       const std::string& region) {
    Filters filters("s.exam_id", exam_id, region);
    return with_connection(
        *pool_, ctx, "failed to query monitoring sessions",
        [&](Lease& lease) -> Result<std::vector<MonitoringSessionItem>> {
            // Each exam's question count once, then per line sub-queries,
            // each on an index: answers, violations and snapshots by
            // session; the latest violation's type and details in one lookup.
            std::string sql =
                "WITH totals (exam_id, questions) AS MATERIALIZED (SELECT e.id, CASE WHEN e.is_multistage = 1 "
                " THEN (SELECT COUNT(*) FROM exam_stages st JOIN questions q ON q.bank_id = st.bank_id "
                " WHERE st.exam_id = e.id) ELSE (SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id) END "
                " FROM exams e) "
                "SELECT s.id, s.exam_id, s.user_id, u.username, u.full_name, COALESCE(u.class_name, ''), "
                "COALESCE(u.school, ''), COALESCE(u.cabang, ''), e.title, s.status, COALESCE(s.is_locked, 0), "
                "s.start_time, e.duration_minutes, COALESCE(s.extra_time_minutes, 0), "
                "COALESCE(s.broadcast_message, ''), "
                "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.selected_answer IS NOT NULL "
                " AND a.selected_answer <> ''), "
                "t.questions, "
                "(SELECT COUNT(*) FROM session_violations v WHERE v.session_id = s.id), "
                "COALESCE(s.ip_address, '-'), COALESCE(r.total_score, 0), "
                "(SELECT snapshot_url FROM session_snapshots p WHERE p.session_id = s.id ORDER BY p.id DESC LIMIT 1), "
                "lv.violation_type, lv.details "
                "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
                "JOIN totals t ON t.exam_id = s.exam_id LEFT JOIN results r ON r.session_id = s.id "
                "LEFT JOIN session_violations lv ON lv.id = "
                " (SELECT MAX(v.id) FROM session_violations v WHERE v.session_id = s.id) WHERE 1 = 1" +
                filters.sql + " ORDER BY s.id DESC";
            // The statement's only parameters are the filter values, so they bind from index 1.
            auto& stmt = lease.prepare(sql);
            filters.bind(stmt, 1);
            std::vector<MonitoringSessionItem> items;
            while (stmt.executeStep()) {
                MonitoringSessionItem m;
                m.SessionID = stmt.getColumn(0).getInt64();
                m.ExamID = stmt.getColumn(1).getInt64();
                m.UserID = stmt.getColumn(2).getInt64();
                m.Username = column_text(stmt.getColumn(3));
                m.FullName = column_text(stmt.getColumn(4));
                m.ClassName = column_text(stmt.getColumn(5));
                m.School = column_text(stmt.getColumn(6));
                m.Cabang = column_text(stmt.getColumn(7));
                m.ExamTitle = column_text(stmt.getColumn(8));
                // The shown status is derived by DisplayStatus from the raw status together with
                // the is_locked flag.
                m.Status = DisplayStatus(column_text(stmt.getColumn(9)), stmt.getColumn(10).getInt());
                m.StartTime = column_time(stmt.getColumn(11));
                m.DurationMinutes = stmt.getColumn(12).getInt();
                m.ExtraTimeMinutes = stmt.getColumn(13).getInt64();
                m.BroadcastMessage = column_text(stmt.getColumn(14));
                m.AnsweredCount = stmt.getColumn(15).getInt();
                m.TotalQuestions = stmt.getColumn(16).getInt();
                m.ViolationsCount = stmt.getColumn(17).getInt();
                m.IPAddress = column_text(stmt.getColumn(18));
                // Sessions without a result row show a score of 0 through the LEFT JOIN and
                // COALESCE.
                m.TotalScore = stmt.getColumn(19).getDouble();
                m.LatestSnapshotURL = column_text(stmt.getColumn(20));
                // The LEFT JOIN on the highest violation id gives NULL type and details for a
                // session with no violations.
                m.LatestViolationType = column_text(stmt.getColumn(21));
                m.LatestViolationDetails = column_text(stmt.getColumn(22));
                items.push_back(std::move(m));
            }
            return items;
        });
}

// Returns at most the 50 newest violations by id, joined to their session, student and exam,
// filtered the same way as the monitoring list.
Result<std::vector<ViolationAuditItem>> sqliteExamRepository::GetRecentViolations(const Context& ctx, int64_t exam_id,
                                                                                  const std::string& region) {
    Filters filters("s.exam_id", exam_id, region);
    return with_connection(*pool_, ctx, "failed to query violations",
                           [&](Lease& lease) -> Result<std::vector<ViolationAuditItem>> {
                               std::string sql =
                                   "SELECT v.id, v.session_id, u.id, u.username, u.full_name, "
                                   "COALESCE(u.class_name, ''), COALESCE(u.school, ''), COALESCE(u.cabang, ''), "
                                   "e.title, v.violation_type, COALESCE(v.details, ''), v.created_at "
                                   "FROM session_violations v JOIN exam_sessions s ON s.id = v.session_id "
                                   "JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id WHERE 1 = 1" +
                                   filters.sql + " ORDER BY v.id DESC LIMIT 50";
                               auto& stmt = lease.prepare(sql);
                               filters.bind(stmt, 1);
                               std::vector<ViolationAuditItem> items;
                               while (stmt.executeStep()) {
                                   ViolationAuditItem v;
                                   v.ID = stmt.getColumn(0).getInt64();
                                   v.SessionID = stmt.getColumn(1).getInt64();
                                   v.UserID = stmt.getColumn(2).getInt64();
                                   v.Username = column_text(stmt.getColumn(3));
                                   v.FullName = column_text(stmt.getColumn(4));
                                   v.ClassName = column_text(stmt.getColumn(5));
                                   v.School = column_text(stmt.getColumn(6));
                                   v.Cabang = column_text(stmt.getColumn(7));
                                   v.ExamTitle = column_text(stmt.getColumn(8));
                                   v.ViolationType = column_text(stmt.getColumn(9));
                                   v.Details = column_text(stmt.getColumn(10));
                                   v.CreatedAt = column_time(stmt.getColumn(11));
                                   items.push_back(std::move(v));
                               }
                               return items;
                           });
}

// Deletes the session's violations, answers and result, then the session row itself, inside one
// IMMEDIATE transaction that takes the write lock before the first delete.
Status sqliteExamRepository::ResetSession(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        for (const char* sql : {"DELETE FROM session_violations WHERE session_id = ?",
                                "DELETE FROM student_answers WHERE session_id = ?", "DELETE FROM results WHERE session_id = ?"}) {
            try {
                auto& stmt = lease.prepare(sql);
                stmt.bind(1, session_id);
                // A failed delete of dependent rows is swallowed so that the session row is still
                // deleted.
                stmt.exec();
            } catch (const std::exception&) {
                // The session row's own deletion below removes these anyway.
            }
        }
        auto& session = lease.prepare("DELETE FROM exam_sessions WHERE id = ?");  // snapshots go with it
        session.bind(1, session_id);
        // An exception here leaves the transaction uncommitted, and SQLiteCpp's Transaction rolls
        // it back when it is destroyed.
        session.exec();
        tx.commit();
        return {};
    });
}

namespace {
// Runs one statement with the ids bound after `leading` values.
template <typename BindLeading>
Status run_for_ids(Pool& pool, const Context& ctx, const std::string& sql_head, const std::vector<int64_t>& ids,
                   const std::string& sql_tail, BindLeading&& bind_leading, int leading) {
    // Leading values take parameters 1 to leading and ids follow; for a broadcast to ids {4, 9,
    // 12}, the text is bound at 1 and the ids at 2, 3 and 4.
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Status {
        SQLite::Statement stmt(lease.db(), sql_head + placeholders(ids.size()) + sql_tail);  // not cached: varies with n
        bind_leading(stmt);
        for (size_t i = 0; i < ids.size(); ++i) stmt.bind(leading + 1 + static_cast<int>(i), ids[i]);
        stmt.exec();
        return {};
    });
}
}  // namespace

// A completed session or an unknown id matches no row, and the call still succeeds.
Status sqliteExamRepository::LockSession(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exam_sessions SET is_locked = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND status <> 'completed'");
        stmt.bind(1, session_id);
        stmt.exec();
        return {};
    });
}

// Clears the lock and sets the status to in_progress, then deletes the session's violations in a
// second step.
Status sqliteExamRepository::UnlockSession(const Context& ctx, int64_t session_id) {
    auto unlocked = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exam_sessions SET is_locked = 0, status = 'in_progress', updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        stmt.bind(1, session_id);
        stmt.exec();
        return {};
    });
    // The delete runs only after the update succeeded, on its own lease; its failure is ignored,
    // so the unlock still reports success.
    if (!unlocked) return unlocked;
    // Counting starts again after an unlock.
    (void)with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare("DELETE FROM session_violations WHERE session_id = ?");
        stmt.bind(1, session_id);
        stmt.exec();
        return {};
    });
    return {};
}

Status sqliteExamRepository::ForceFinishSession(const Context& ctx, int64_t session_id) {
    return FinishSession(ctx, session_id);
}

// Goes through the batch path with one id, so it gets the same limit check and the same rules for
// completed sessions.
Result<bool> sqliteExamRepository::ExtendTime(const Context& ctx, int64_t session_id, int minutes,
                                              int max_total_minutes) {
    return BatchExtendTime(ctx, {session_id}, minutes, max_total_minutes);
}

// Returns true without touching the database for an empty list or a non-positive extension.
// Otherwise the extension is all or nothing: with 20 extra minutes, 15 more and a limit of 30, 20
// + 15 = 35 > 30, so the call returns false and no session changes.
Result<bool> sqliteExamRepository::BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int minutes,
                                                   int max_total_minutes) {
    if (ids.empty() || minutes <= 0) return true;
    // The check and the update share this suffix, so they cover exactly the same rows; completed
    // sessions are neither checked nor extended.
    std::string listed = " AND status <> 'completed' AND id IN (" + placeholders(ids.size()) + ")";
    auto bind_ids = [&](SQLite::Statement& stmt, int first) {
        for (size_t i = 0; i < ids.size(); ++i) stmt.bind(first + static_cast<int>(i), ids[i]);
    };
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<bool> {
        // The limit is checked in the same write transaction as the
        // addition, so two extensions at once cannot pass it together.
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement over(lease.db(),  // not cached: varies with the number of ids
                               "SELECT COUNT(*) FROM exam_sessions WHERE COALESCE(extra_time_minutes, 0) + ? > ?" + listed);
        over.bind(1, minutes);
        over.bind(2, max_total_minutes);
        bind_ids(over, 3);
        bool passes_limit = over.executeStep() && over.getColumn(0).getInt64() > 0;
        // Releases the finished count before the update runs in the same transaction.
        over.reset();
        // Returning here leaves the transaction uncommitted, and it rolls back when it is
        // destroyed.
        if (passes_limit) return false;
        SQLite::Statement add(lease.db(),
                              "UPDATE exam_sessions SET extra_time_minutes = COALESCE(extra_time_minutes, 0) + ?, "
                              "updated_at = CURRENT_TIMESTAMP WHERE 1 = 1" + listed);
        add.bind(1, minutes);
        bind_ids(add, 2);
        add.exec();
        tx.commit();
        return true;
    });
}

// The message is trimmed first, so a message of only white space stores an empty text. A non-empty
// id list picks those sessions; otherwise an exam id above 0 picks that exam's sessions, and 0 or
// below picks every session. Completed sessions are never changed.
Status sqliteExamRepository::BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                                              const std::string& message) {
    std::string text = text::trim(message);
    const std::string head =
        "UPDATE exam_sessions SET broadcast_message = ?, updated_at = CURRENT_TIMESTAMP WHERE status <> 'completed'";
    if (!ids.empty())
        return run_for_ids(*pool_, ctx, head + " AND id IN (", ids, ")",
                           [&](SQLite::Statement& stmt) { stmt.bind(1, text); }, 1);
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        // One of two statement texts is chosen by exam_id, and the exam id is bound at 2 only when
        // the text holds its placeholder.
        auto& stmt = lease.prepare(exam_id > 0 ? head + " AND exam_id = ?" : head);
        stmt.bind(1, text);
        if (exam_id > 0) stmt.bind(2, exam_id);
        stmt.exec();
        return {};
    });
}

Status sqliteExamRepository::BatchLockSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    // No leading values, so the ids are bound from parameter 1.
    return run_for_ids(*pool_, ctx,
                       "UPDATE exam_sessions SET is_locked = 1, updated_at = CURRENT_TIMESTAMP "
                       "WHERE status <> 'completed' AND id IN (",
                       ids, ")", [](SQLite::Statement&) {}, 0);
}

// Unlocks the listed sessions that are not completed, then deletes violations for every listed id
// on a separate lease; that delete's failure is ignored.
Status sqliteExamRepository::BatchUnlockSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    auto unlocked = run_for_ids(*pool_, ctx,
                                "UPDATE exam_sessions SET is_locked = 0, status = 'in_progress', "
                                "updated_at = CURRENT_TIMESTAMP WHERE status <> 'completed' AND id IN (",
                                ids, ")", [](SQLite::Statement&) {}, 0);
    if (!unlocked) return unlocked;
    (void)run_for_ids(*pool_, ctx, "DELETE FROM session_violations WHERE session_id IN (", ids, ")",
                      [](SQLite::Statement&) {}, 0);
    return {};
}

// Each id is reset in its own transaction; the loop stops at the first failure, and sessions reset
// before it stay reset.
Status sqliteExamRepository::BatchResetSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    for (int64_t id : ids)
        if (auto reset = ResetSession(ctx, id); !reset) return reset;
    return {};
}

// The database clock sets created_at, and the new row id is written back into snapshot.ID for the
// caller.
Status sqliteExamRepository::SaveSessionSnapshot(const Context& ctx, SessionSnapshot& snapshot) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "INSERT INTO session_snapshots (session_id, snapshot_url, event_type, created_at) "
            "VALUES (?, ?, ?, CURRENT_TIMESTAMP)");
        stmt.bind(1, snapshot.SessionID);
        stmt.bind(2, snapshot.SnapshotURL);
        stmt.bind(3, snapshot.EventType);
        stmt.exec();
        snapshot.ID = lease.db().getLastInsertRowid();
        return {};
    });
}

// A 60-second window binds "-60 seconds", so datetime('now', '-60 seconds') is the lower bound.
// Selecting through exam_sessions makes an unknown session not_found, while a session without
// recent snapshots gives 0.
Result<int64_t> sqliteExamRepository::CountRecentSnapshots(const Context& ctx, int64_t session_id,
                                                           std::chrono::seconds window) {
    return with_connection(*pool_, ctx, "failed to count snapshots", [&](Lease& lease) -> Result<int64_t> {
        // created_at is the database clock's UTC text, so the bound is too.
        auto& stmt = lease.prepare(
            "SELECT (SELECT COUNT(*) FROM session_snapshots WHERE session_id = s.id AND created_at > datetime('now', ?)) "
            "FROM exam_sessions s WHERE s.id = ?");
        stmt.bind(1, fmt::format("-{} seconds", window.count()));
        stmt.bind(2, session_id);
        if (!stmt.executeStep()) return fail(Error::not_found());
        return stmt.getColumn(0).getInt64();
    });
}

// Newest first; an unknown session gives an empty list, not an error.
Result<std::vector<SessionSnapshot>> sqliteExamRepository::GetSessionSnapshots(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::vector<SessionSnapshot>> {
        auto& stmt = lease.prepare(
            "SELECT id, session_id, snapshot_url, event_type, created_at FROM session_snapshots "
            "WHERE session_id = ? ORDER BY id DESC");
        stmt.bind(1, session_id);
        std::vector<SessionSnapshot> list;
        while (stmt.executeStep()) {
            SessionSnapshot s;
            s.ID = stmt.getColumn(0).getInt64();
            s.SessionID = stmt.getColumn(1).getInt64();
            s.SnapshotURL = column_text(stmt.getColumn(2));
            s.EventType = column_text(stmt.getColumn(3));
            s.CreatedAt = column_time(stmt.getColumn(4));
            list.push_back(std::move(s));
        }
        return list;
    });
}

}  // namespace taruvo::storage::sqlite
