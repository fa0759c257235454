// Monitoring, violations, proctor actions and snapshots on PostgreSQL: the
// same rows and order as sqlite_proctoring.cpp.
//
// Several processes may act on one session at once (two proctors, a
// student's save, a grading). Every action that touches more than one row
// takes the sessions' row locks first, in ascending id order, before it
// reads or writes anything else: the lock order is the same in every
// action, so none of them deadlocks with another, and what it checks (a
// time limit, a session's status) cannot change before it writes. Single
// statements on one session need no more than their own row lock, which
// PostgreSQL re-checks against the newest row version before writing.
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/region_filter.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

constexpr int kDefaultMaxViolations = 5;

// " AND <condition>" for an exam id > 0 and for the region filter rule,
// with their parameters numbered from $1.
struct Filters {
    std::string sql;
    std::vector<Param> params;

    Filters(const char* exam_column, int64_t exam_id, const std::string& region_text) {
        if (exam_id > 0) {
            params.push_back(int_param(exam_id));
            sql += fmt::format(" AND {} = ${}", exam_column, params.size());
        }
        if (auto region = rules::BuildRegionCondition(region_text)) {
            sql += " AND " + RegionConditionSql(static_cast<int>(params.size()) + 1);
            params.push_back(region->exact);
            params.push_back(region->pattern);
        }
    }
};

// What SQLite's CAST(value AS INTEGER) makes of a setting: its leading
// integer, 0 when there is none.
int leading_integer(const std::string& text) {
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
    return static_cast<int>(std::strtoll(start, nullptr, 10));
}

// Locks the listed sessions' rows, lowest id first (see the top of the file).
Status lock_sessions_in_order(Lease& lease, const std::vector<int64_t>& ids) {
    auto locked = lease.exec("SELECT id FROM exam_sessions WHERE id = ANY($1::bigint[]) ORDER BY id FOR UPDATE",
                             {ids_param(ids)});
    if (!locked) return fail(locked.error());
    return {};
}

// Locks the sessions that match `where` (a condition with `params`), lowest
// id first, then sets `assignments` ($1 is `value`) on exactly those, in one
// transaction. The match is re-checked on each row as its lock is granted.
Status update_matching_in_order(Lease& lease, const std::string& where, const std::vector<Param>& params,
                                const std::string& assignments, const Param& value) {
    return in_transaction(lease, [&]() -> Status {
        auto locked = lease.exec("SELECT id FROM exam_sessions WHERE " + where + " ORDER BY id FOR UPDATE", params);
        if (!locked) return fail(locked.error());
        std::vector<int64_t> ids;
        for (int r = 0; r < locked->size(); ++r) ids.push_back(cell_int64(*locked, r, 0));
        if (ids.empty()) return {};
        std::vector<Param> update_params;
        if (value) update_params.push_back(value);
        update_params.push_back(ids_param(ids));
        const std::string ids_at = value ? "$2" : "$1";
        auto updated = lease.exec("UPDATE exam_sessions SET " + assignments + ", updated_at = clock_text() WHERE id = ANY(" +
                                      ids_at + "::bigint[])",
                                  update_params);
        if (!updated) return fail(updated.error());
        return {};
    });
}

}  // namespace

Result<int> postgresExamRepository::RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                                    const std::string& details) {
    struct Tally {
        int count = 0;
        int threshold = kDefaultMaxViolations;
    };
    auto tally = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<Tally> {
        auto inserted = lease.exec(
            "INSERT INTO session_violations (session_id, violation_type, details, created_at) "
            "VALUES ($1, $2, $3, clock_text())",
            {int_param(session_id), type, details});
        if (!inserted) return fail(Error::wrap("failed to record violation", inserted.error()));
        // Counting and the threshold never fail the report.
        Tally t;
        auto counted = lease.exec(
            "SELECT (SELECT COUNT(*) FROM session_violations WHERE session_id = $1), "
            "(SELECT value FROM settings WHERE key = 'max_violations')",
            {int_param(session_id)});
        if (counted && counted->size() == 1) {
            t.count = cell_int(*counted, 0, 0);
            if (!counted->is_null(0, 1) && leading_integer(counted->text(0, 1)) > 0)
                t.threshold = leading_integer(counted->text(0, 1));
        }
        return t;
    });
    if (!tally) return fail(tally.error());
    if (tally->count >= tally->threshold) (void)LockSession(ctx, session_id);
    return tally->count;
}

Result<std::vector<MonitoringSessionItem>> postgresExamRepository::GetMonitoringSessions(const Context& ctx,
                                                                                         int64_t exam_id,
                                                                                         const std::string& region) {
    Filters filters("s.exam_id", exam_id, region);
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<MonitoringSessionItem>> {
        // Each exam's question count once, then per line sub-queries, each
        // on an index: answers, violations and snapshots by session.
        const std::string sql =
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
            // The latest violation's type and details in one lookup.
            "LEFT JOIN LATERAL (SELECT violation_type, details FROM session_violations v "
            " WHERE v.session_id = s.id ORDER BY v.id DESC LIMIT 1) lv ON true WHERE 1 = 1" +
            filters.sql + " ORDER BY s.id DESC";
        auto rows = lease.exec(sql, filters.params);
        if (!rows) return fail(Error::wrap("failed to query monitoring sessions", rows.error()));
        std::vector<MonitoringSessionItem> items;
        for (int r = 0; r < rows->size(); ++r) {
            MonitoringSessionItem m;
            m.SessionID = cell_int64(*rows, r, 0);
            m.ExamID = cell_int64(*rows, r, 1);
            m.UserID = cell_int64(*rows, r, 2);
            m.Username = cell_text(*rows, r, 3);
            m.FullName = cell_text(*rows, r, 4);
            m.ClassName = cell_text(*rows, r, 5);
            m.School = cell_text(*rows, r, 6);
            m.Cabang = cell_text(*rows, r, 7);
            m.ExamTitle = cell_text(*rows, r, 8);
            m.Status = DisplayStatus(cell_text(*rows, r, 9), cell_int(*rows, r, 10));
            m.StartTime = cell_time(*rows, r, 11);
            m.DurationMinutes = cell_int(*rows, r, 12);
            m.ExtraTimeMinutes = cell_int64(*rows, r, 13);
            m.BroadcastMessage = cell_text(*rows, r, 14);
            m.AnsweredCount = cell_int(*rows, r, 15);
            m.TotalQuestions = cell_int(*rows, r, 16);
            m.ViolationsCount = cell_int(*rows, r, 17);
            m.IPAddress = cell_text(*rows, r, 18);
            m.TotalScore = cell_double(*rows, r, 19);
            m.LatestSnapshotURL = cell_text(*rows, r, 20);
            m.LatestViolationType = cell_text(*rows, r, 21);
            m.LatestViolationDetails = cell_text(*rows, r, 22);
            items.push_back(std::move(m));
        }
        return items;
    });
}

Result<std::vector<ViolationAuditItem>> postgresExamRepository::GetRecentViolations(const Context& ctx,
                                                                                    int64_t exam_id,
                                                                                    const std::string& region) {
    Filters filters("s.exam_id", exam_id, region);
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<ViolationAuditItem>> {
        const std::string sql =
            "SELECT v.id, v.session_id, u.id, u.username, u.full_name, COALESCE(u.class_name, ''), "
            "COALESCE(u.school, ''), COALESCE(u.cabang, ''), e.title, v.violation_type, COALESCE(v.details, ''), "
            "v.created_at FROM session_violations v JOIN exam_sessions s ON s.id = v.session_id "
            "JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id WHERE 1 = 1" +
            filters.sql + " ORDER BY v.id DESC LIMIT 50";
        auto rows = lease.exec(sql, filters.params);
        if (!rows) return fail(Error::wrap("failed to query violations", rows.error()));
        std::vector<ViolationAuditItem> items;
        for (int r = 0; r < rows->size(); ++r) {
            ViolationAuditItem v;
            v.ID = cell_int64(*rows, r, 0);
            v.SessionID = cell_int64(*rows, r, 1);
            v.UserID = cell_int64(*rows, r, 2);
            v.Username = cell_text(*rows, r, 3);
            v.FullName = cell_text(*rows, r, 4);
            v.ClassName = cell_text(*rows, r, 5);
            v.School = cell_text(*rows, r, 6);
            v.Cabang = cell_text(*rows, r, 7);
            v.ExamTitle = cell_text(*rows, r, 8);
            v.ViolationType = cell_text(*rows, r, 9);
            v.Details = cell_text(*rows, r, 10);
            v.CreatedAt = cell_time(*rows, r, 11);
            items.push_back(std::move(v));
        }
        return items;
    });
}

Status postgresExamRepository::ResetSession(const Context& ctx, int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return in_transaction(lease, [&]() -> Status {
            // The session's lock first: saves in flight (SHARE) and a grading
            // (UPDATE) finish before the reset, whose deletes then see what
            // they stored; saves after it find no session.
            if (auto locked = lock_sessions_in_order(lease, {session_id}); !locked) return locked;
            for (const char* sql : {"DELETE FROM session_violations WHERE session_id = $1",
                                    "DELETE FROM student_answers WHERE session_id = $1",
                                    "DELETE FROM results WHERE session_id = $1",
                                    "DELETE FROM exam_sessions WHERE id = $1"})  // snapshots go with it
                if (auto deleted = lease.exec(sql, {int_param(session_id)}); !deleted) return fail(deleted.error());
            return {};
        });
    });
}

Status postgresExamRepository::LockSession(const Context& ctx, int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // A finish committed meanwhile is seen: the row is re-read after its
        // lock is granted, and a completed session stays unlocked.
        auto locked = lease.exec(
            "UPDATE exam_sessions SET is_locked = 1, updated_at = clock_text() WHERE id = $1 AND status <> 'completed'",
            {int_param(session_id)});
        if (!locked) return fail(locked.error());
        return {};
    });
}

Status postgresExamRepository::UnlockSession(const Context& ctx, int64_t session_id) {
    auto unlocked = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto done = lease.exec(
            "UPDATE exam_sessions SET is_locked = 0, status = 'in_progress', updated_at = clock_text() WHERE id = $1",
            {int_param(session_id)});
        if (!done) return fail(done.error());
        return {};
    });
    if (!unlocked) return unlocked;
    // Counting starts again after an unlock.
    (void)with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto done = lease.exec("DELETE FROM session_violations WHERE session_id = $1", {int_param(session_id)});
        if (!done) return fail(done.error());
        return {};
    });
    return {};
}

Status postgresExamRepository::ForceFinishSession(const Context& ctx, int64_t session_id) {
    return FinishSession(ctx, session_id);
}

Result<bool> postgresExamRepository::ExtendTime(const Context& ctx, int64_t session_id, int minutes,
                                                int max_total_minutes) {
    return BatchExtendTime(ctx, {session_id}, minutes, max_total_minutes);
}

Result<bool> postgresExamRepository::BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int minutes,
                                                     int max_total_minutes) {
    if (ids.empty() || minutes <= 0) return true;
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<bool> {
        // The limit is checked after the sessions' locks, in the transaction
        // of the addition: two extensions at once, from any processes, run
        // one after the other and cannot pass the limit together.
        bool passes_limit = false;
        auto extended = in_transaction(lease, [&]() -> Status {
            if (auto locked = lock_sessions_in_order(lease, ids); !locked) return locked;
            const std::string unfinished = " AND status <> 'completed' AND id = ANY($2::bigint[])";
            auto over = lease.exec(
                "SELECT COUNT(*) FROM exam_sessions WHERE COALESCE(extra_time_minutes, 0) + $1 > $3" + unfinished,
                {int_param(minutes), ids_param(ids), int_param(max_total_minutes)});
            if (!over) return fail(over.error());
            passes_limit = cell_int64(*over, 0, 0) > 0;
            if (passes_limit) return {};
            auto added = lease.exec(
                "UPDATE exam_sessions SET extra_time_minutes = COALESCE(extra_time_minutes, 0) + $1, "
                "updated_at = clock_text() WHERE 1 = 1" + unfinished,
                {int_param(minutes), ids_param(ids)});
            if (!added) return fail(added.error());
            return {};
        });
        if (!extended) return fail(extended.error());
        return !passes_limit;
    });
}

Status postgresExamRepository::BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                                                const std::string& message) {
    std::string which = "status <> 'completed'";
    std::vector<Param> params;
    if (!ids.empty()) {
        which += " AND id = ANY($1::bigint[])";
        params.push_back(ids_param(ids));
    } else if (exam_id > 0) {
        which += " AND exam_id = $1";
        params.push_back(int_param(exam_id));
    }
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return update_matching_in_order(lease, which, params, "broadcast_message = $1", text::trim(message));
    });
}

namespace {
constexpr const char* kListedUnfinished = "status <> 'completed' AND id = ANY($1::bigint[])";
}  // namespace

Status postgresExamRepository::BatchLockSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return update_matching_in_order(lease, kListedUnfinished, {ids_param(ids)}, "is_locked = 1", std::nullopt);
    });
}

Status postgresExamRepository::BatchUnlockSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    auto unlocked = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return update_matching_in_order(lease, kListedUnfinished, {ids_param(ids)},
                                        "is_locked = 0, status = 'in_progress'", std::nullopt);
    });
    if (!unlocked) return unlocked;
    // Counting starts again after an unlock.
    (void)with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto done = lease.exec("DELETE FROM session_violations WHERE session_id = ANY($1::bigint[])", {ids_param(ids)});
        if (!done) return fail(done.error());
        return {};
    });
    return {};
}

Status postgresExamRepository::BatchResetSessions(const Context& ctx, const std::vector<int64_t>& ids) {
    // One session, one transaction, as on SQLite: each holds one session's
    // lock at a time.
    for (int64_t id : ids)
        if (auto reset = ResetSession(ctx, id); !reset) return reset;
    return {};
}

Status postgresExamRepository::SaveSessionSnapshot(const Context& ctx, SessionSnapshot& snapshot) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto rows = lease.exec(
            "INSERT INTO session_snapshots (session_id, snapshot_url, event_type, created_at) "
            "VALUES ($1, $2, $3, clock_text()) RETURNING id",
            {int_param(snapshot.SessionID), snapshot.SnapshotURL, snapshot.EventType});
        if (!rows) return fail(rows.error());
        snapshot.ID = cell_int64(*rows, 0, 0);
        return {};
    });
}

Result<int64_t> postgresExamRepository::CountRecentSnapshots(const Context& ctx, int64_t session_id,
                                                             std::chrono::seconds window) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<int64_t> {
        // created_at is the database clock's UTC text, so the bound is that
        // text too, written as SQLite's datetime('now', '-N seconds') writes
        // it (whole seconds), and compared by bytes as SQLite compares texts.
        auto rows = lease.exec(
            "SELECT (SELECT COUNT(*) FROM session_snapshots WHERE session_id = s.id AND created_at COLLATE \"C\" > "
            "to_char((statement_timestamp() AT TIME ZONE 'UTC') - $1::bigint * interval '1 second', "
            "'YYYY-MM-DD HH24:MI:SS')) FROM exam_sessions s WHERE s.id = $2",
            {int_param(window.count()), int_param(session_id)});
        if (!rows) return fail(Error::wrap("failed to count snapshots", rows.error()));
        if (rows->size() == 0) return fail(Error::wrap("failed to count snapshots", Error::not_found()));
        return cell_int64(*rows, 0, 0);
    });
}

Result<std::vector<SessionSnapshot>> postgresExamRepository::GetSessionSnapshots(const Context& ctx,
                                                                                 int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<SessionSnapshot>> {
        auto rows = lease.exec(
            "SELECT id, session_id, snapshot_url, event_type, created_at FROM session_snapshots "
            "WHERE session_id = $1 ORDER BY id DESC",
            {int_param(session_id)});
        if (!rows) return fail(rows.error());
        std::vector<SessionSnapshot> list;
        for (int r = 0; r < rows->size(); ++r) {
            SessionSnapshot s;
            s.ID = cell_int64(*rows, r, 0);
            s.SessionID = cell_int64(*rows, r, 1);
            s.SnapshotURL = cell_text(*rows, r, 2);
            s.EventType = cell_text(*rows, r, 3);
            s.CreatedAt = cell_time(*rows, r, 4);
            list.push_back(std::move(s));
        }
        return list;
    });
}

}  // namespace taruvo::storage::postgres
