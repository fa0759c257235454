/*
 * Stores accounts and their login sessions in PostgreSQL for the repository interface: students,
 * regional officers (roles 'monitoring' and 'cabang') and administrators. Each method borrows a
 * pooled connection through with_lease, runs one statement or one in_transaction block on it, and
 * turns rows into values with read_user or read_summary. Student listing, counting and bulk work
 * go to the students functions on the same pool. Officer and admin password changes also end that
 * account's other logins, and each new login first sweeps expired ones. NewUserRepository is the
 * only way to reach the class from outside.
 */
#include "common/strings.hpp"
#include "repository/user_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/postgres/students.hpp"
#include "storage/postgres/support.hpp"
#include "storage/postgres/user_rows.hpp"

namespace taruvo::storage::postgres {

namespace {

using namespace taruvo::repository;

// Names are stored unique by exact case, so "SISWA01" and "siswa01" can both
// exist: the one typed exactly wins, or "SISWA01" could never sign in. The
// folded comparison is the expression of idx_users_username_nocase.
const std::string kUserByName = std::string("SELECT ") + kUserColumns + " FROM users WHERE " +
                                FoldedAscii("username") + " = " + FoldedAscii("$1::text") +
                                " ORDER BY username = $1::text DESC, id LIMIT 1";

// Lists every user name whose folded form another name shares, in byte order: with "SISWA01" and
// "siswa01" stored, both come back, while a name alone in its folded group does not.
const std::string kNamesDifferingOnlyInCase = "SELECT username FROM users WHERE " + FoldedAscii("username") +
                                              " IN (SELECT " + FoldedAscii("username") + " FROM users GROUP BY " +
                                              FoldedAscii("username") +
                                              " HAVING COUNT(*) > 1) ORDER BY username COLLATE \"C\"";

// Stored times are texts of one fixed form ("YYYY-MM-DD HH:MM:SS"), so they
// compare the same under any collation and the expiry index serves the sweep.
// Many processes sign students in at once: rows another login is already
// sweeping are left to it, so no login waits on another's sweep, and two
// sweeps can never deadlock over the order they meet the rows in.
constexpr const char* kSweepExpiredLogins =
    "DELETE FROM auth_sessions WHERE token_hash IN (SELECT token_hash FROM auth_sessions "
    "WHERE expires_at <= clock_text() FOR UPDATE SKIP LOCKED)";
// datetime('now', '+N seconds') on SQLite: the statement's time in UTC.
constexpr const char* kInsertLogin =
    "INSERT INTO auth_sessions (token_hash, user_id, expires_at) VALUES ($1, $2, "
    "to_char(statement_timestamp() AT TIME ZONE 'UTC' + make_interval(secs => $3::integer), "
    "'YYYY-MM-DD HH24:MI:SS'))";

// The same thirteen columns in the same order as kUserColumns, qualified with u. because of the
// join, since read_user reads by position. A session with expires_at at or before clock_text()
// yields no row, and so not found, even before a sweep has deleted it.
const std::string kUserByLogin =
    "SELECT u.id, u.username, u.password_hash, u.full_name, u.role, COALESCE(u.class_name, ''), "
    "COALESCE(u.session_group, ''), COALESCE(u.school, ''), COALESCE(u.cabang, ''), "
    "COALESCE(u.gender, ''), COALESCE(u.nisn, ''), u.created_at, u.updated_at "
    "FROM auth_sessions a JOIN users u ON u.id = a.user_id "
    "WHERE a.token_hash = $1 AND a.expires_at > clock_text()";

// The region and school of the overview, sorted byte by byte as on SQLite.
constexpr const char* kOverview =
    "SELECT CASE WHEN COALESCE(u.cabang, '') = '' THEN 'Umum / Pusat' ELSE u.cabang END COLLATE \"C\" AS region, "
    "CASE WHEN COALESCE(u.school, '') = '' THEN 'Umum / Sekolah Induk' ELSE u.school END COLLATE \"C\" AS place, "
    "COUNT(DISTINCT u.id), "
    "COUNT(DISTINCT CASE WHEN s.status = 'in_progress' THEN u.id END), "
    "COUNT(DISTINCT CASE WHEN s.status = 'completed' THEN u.id END) "
    "FROM users u LEFT JOIN exam_sessions s ON s.user_id = u.id WHERE u.role = 'student'";

// Reads one kOverview row by position: region, place, then total, active and completed student
// counts.
SchoolMonitoringSummary read_summary(const Rows& rows, int row) {
    SchoolMonitoringSummary line;
    line.CabangName = rows.text(row, 0);
    line.SchoolName = rows.text(row, 1);
    line.TotalStudents = cell_int(rows, row, 2);
    line.ActiveStudents = cell_int(rows, row, 3);
    line.CompletedStudents = cell_int(rows, row, 4);
    // With no students the rate is not set, which also keeps the division away from zero. With 4
    // students, 3 active and 2 completed: (3 + 2) / 4 * 100 = 125, stored as 100.
    if (line.TotalStudents > 0) {
        double rate = static_cast<double>(line.ActiveStudents + line.CompletedStudents) / line.TotalStudents * 100;
        line.AttendanceRate = rate > 100 ? 100 : rate;  // a student may count in both columns
    }
    return line;
}

// Keeps no state between calls besides the shared pool, so each method stands on its own and needs
// no call order.
class postgresUserRepository final : public UserRepository {
public:
    explicit postgresUserRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Result<User> GetByID(const Context& ctx, int64_t id) override {
        return one_user(ctx, std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1", {int_param(id)});
    }

    Result<User> GetByUsername(const Context& ctx, const std::string& username) override {
        // The name is trimmed before the lookup, and the same trimmed text decides which of
        // several case variants counts as typed exactly.
        return one_user(ctx, kUserByName, {text::trim(username)});
    }

    Status Create(const Context& ctx, User& user) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            // RETURNING id lets the new key be read from the insert's own result; user.ID is set
            // only after the insert succeeds.
            auto created = lease.exec(
                "INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, "
                "cabang, gender, nisn) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
                {user.Username, user.PasswordHash, user.FullName, user.Role, user.ClassName, user.SessionGroup,
                 user.School, user.Cabang, user.Gender, user.NISN});
            if (!created) return fail(created.error());
            user.ID = cell_int64(*created, 0, 0);
            return {};
        });
    }

    // Only a student row matches, so an id belonging to staff deletes nothing and still returns
    // success.
    Status Delete(const Context& ctx, int64_t id) override { return delete_for_roles(ctx, id, "role = 'student'"); }

    Status UpdatePassword(const Context& ctx, int64_t id, const std::string& password) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            // Unlike the officer and admin variants, this runs outside a transaction, ends no
            // logins and drops the count update_password returns: an id that is no student also
            // yields success.
            auto updated = update_password(lease, id, password, "role = 'student'");
            if (!updated) return fail(updated.error());
            return {};
        });
    }

    Status ReplacePasswordHash(const Context& ctx, int64_t id, const std::string& expected,
                               const std::string& new_hash) override {
        // The hash changes only while the stored one still equals expected; a stale expected
        // leaves the row as it was and still returns success, because execute does not check how
        // many rows changed.
        return execute(ctx, "failed to store password hash",
                       "UPDATE users SET password_hash = $1 WHERE id = $2 AND password_hash = $3",
                       {new_hash, int_param(id), expected});
    }

    Result<std::vector<User>> ListStudents(const Context& ctx, const StudentListFilter& filter) override {
        return students::List(*pool_, ctx, filter);
    }
    Result<std::vector<std::string>> GetDistinctClasses(const Context& ctx) override {
        return students::DistinctValues(*pool_, ctx, "class_name");
    }
    Result<std::vector<std::string>> GetDistinctSchools(const Context& ctx) override {
        return students::DistinctValues(*pool_, ctx, "school");
    }
    // Its return type carries no error, unlike the other lookups here.
    std::vector<std::string> GetDistinctCabang(const Context& ctx) override {
        return students::DistinctRegions(*pool_, ctx);
    }
    Result<int64_t> DeleteStudentsBulk(const Context& ctx, const StudentBulkDelete& request) override {
        return students::DeleteBulk(*pool_, ctx, request);
    }
    Result<std::vector<StudentCardItem>> GetPrintableStudentCards(const Context& ctx, const std::string& class_name,
                                                                 const std::string& session_group,
                                                                 const std::string& school) override {
        return students::Cards(*pool_, ctx, class_name, session_group, school);
    }
    Result<int64_t> CountStudents(const Context& ctx) override { return students::Count(*pool_, ctx); }
    Result<int64_t> BatchCreateStudents(const Context& ctx, const std::vector<User>& records) override {
        return students::BatchCreate(*pool_, ctx, records);
    }

    Result<std::vector<std::string>> UsernamesDifferingOnlyInCase(const Context& ctx) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<std::string>> {
            auto rows = lease.exec(kNamesDifferingOnlyInCase);
            if (!rows) return fail(rows.error());
            std::vector<std::string> names;
            for (int i = 0; i < rows->size(); ++i) names.push_back(rows->text(i, 0));
            return names;
        });
    }

    Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) override {
        // Built once on first use. Officers with no region sort first, as the empty text, then by
        // user name byte by byte.
        static const std::string sql = std::string("SELECT ") + kUserColumns +
                                       " FROM users WHERE role IN ('monitoring', 'cabang') "
                                       "ORDER BY COALESCE(cabang, '') COLLATE \"C\", username COLLATE \"C\"";
        return list_users(ctx, sql);
    }

    Status CreateRegionalOfficer(const Context& ctx, User& user) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            // The role is fixed as 'monitoring' in the statement whatever user.Role holds, and
            // class, session group, gender and NISN are not stored; user.Role is overwritten only
            // after the insert succeeds.
            auto created = lease.exec(
                "INSERT INTO users (username, password_hash, full_name, role, school, cabang) "
                "VALUES ($1, $2, $3, 'monitoring', $4, $5) RETURNING id",
                {user.Username, user.PasswordHash, user.FullName, user.School, user.Cabang});
            if (!created) return fail(created.error());
            user.ID = cell_int64(*created, 0, 0);
            user.Role = "monitoring";
            return {};
        });
    }

    Status DeleteRegionalOfficer(const Context& ctx, int64_t id) override {
        return delete_for_roles(ctx, id, "role IN ('monitoring', 'cabang')");
    }

    Status UpdateRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password,
                                         const std::string& kept_login_hash) override {
        // Both officer roles are covered; kept_login_hash names the one session of this account
        // that survives the change.
        return update_password_ending_logins(ctx, id, password, "role IN ('monitoring', 'cabang')", kept_login_hash);
    }

    Result<std::vector<User>> ListAdminUsers(const Context& ctx) override {
        static const std::string sql =
            std::string("SELECT ") + kUserColumns + " FROM users WHERE role = 'admin' ORDER BY id";
        return list_users(ctx, sql);
    }

    Status UpdateAdminPassword(const Context& ctx, int64_t id, const std::string& password,
                               const std::string& kept_login_hash) override {
        return update_password_ending_logins(ctx, id, password, "role = 'admin'", kept_login_hash);
    }

    Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(const Context& ctx,
                                                                              const std::string& region) override {
        std::string trimmed = text::trim(region);
        // No filter for an empty or all-blank region or for "semua" in any case: " Semua " trims
        // to "Semua", upper-cases to "SEMUA" and selects every region.
        bool filtered = !trimmed.empty() && text::to_upper(trimmed) != "SEMUA";
        static const std::string all_sql = std::string(kOverview) + " GROUP BY region, place ORDER BY region, place";
        // The filter compares u.cabang itself, not the 'Umum / Pusat' label, so students without a
        // region appear only in the unfiltered overview.
        static const std::string one_sql =
            std::string(kOverview) + " AND u.cabang = $1 GROUP BY region, place ORDER BY region, place";
        return with_lease(*pool_, ctx, "failed to query regional overview",
                          [&](Lease& lease) -> Result<std::vector<SchoolMonitoringSummary>> {
                              // The region as received: exact and case-sensitive.
                              auto rows = filtered ? lease.exec(one_sql, {region}) : lease.exec(all_sql);
                              if (!rows) return fail(rows.error());
                              std::vector<SchoolMonitoringSummary> lines;
                              // Lines keep the query's order, by region and then by school.
                              for (int i = 0; i < rows->size(); ++i) lines.push_back(read_summary(*rows, i));
                              return lines;
                          });
    }

    Status CreateAuthSession(const Context& ctx, const std::string& token_hash, int64_t user_id,
                             int lifetime_seconds) override {
        return with_lease(*pool_, ctx, "failed to create login session", [&](Lease& lease) -> Status {
            // The sweep and the insert run in one in_transaction block; the first failing step
            // returns its error at once, so no insert follows a failed sweep.
            return in_transaction(lease, [&]() -> Status {
                // Expired credentials are swept here, where a write happens anyway.
                if (auto swept = lease.exec(kSweepExpiredLogins); !swept) return fail(swept.error());
                // With lifetime_seconds 3600, expires_at is one hour after the statement's UTC
                // time, written in the same fixed text form that clock_text() is compared against.
                auto inserted = lease.exec(kInsertLogin, {token_hash, int_param(user_id), int_param(lifetime_seconds)});
                if (!inserted) return fail(inserted.error());
                return {};
            });
        });
    }

    Result<User> GetUserByAuthSession(const Context& ctx, const std::string& token_hash) override {
        // An unknown or expired hash gives Error::not_found through one_user.
        return one_user(ctx, kUserByLogin, {token_hash});
    }

    Status DeleteAuthSession(const Context& ctx, const std::string& token_hash) override {
        // Deleting a hash that is not stored is no error.
        return execute(ctx, "failed to delete login session", "DELETE FROM auth_sessions WHERE token_hash = $1",
                       {token_hash});
    }

private:
    // Reads only the first row; an empty result becomes Error::not_found. kUserByName's LIMIT 1
    // and its ORDER BY decide which row is first when case variants exist.
    Result<User> one_user(const Context& ctx, const std::string& sql, const std::vector<Param>& params) {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<User> {
            auto rows = lease.exec(sql, params);
            if (!rows) return fail(rows.error());
            if (rows->size() == 0) return fail(Error::not_found());
            return read_user(*rows, 0);
        });
    }

    Result<std::vector<User>> list_users(const Context& ctx, const std::string& sql) {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<User>> {
            auto rows = lease.exec(sql);
            if (!rows) return fail(rows.error());
            std::vector<User> users;
            for (int i = 0; i < rows->size(); ++i) users.push_back(read_user(*rows, i));
            return users;
        });
    }

    // Only a failing statement is reported; how many rows it changed is never looked at.
    Status execute(const Context& ctx, std::string_view prefix, const std::string& sql,
                   const std::vector<Param>& params) {
        return with_lease(*pool_, ctx, prefix, [&](Lease& lease) -> Status {
            if (auto done = lease.exec(sql, params); !done) return fail(done.error());
            return {};
        });
    }

    // `role_condition` is one of this file's fixed texts, never input.
    // Each method changes only accounts of its own roles; no match is no error.
    Status delete_for_roles(const Context& ctx, int64_t id, const char* role_condition) {
        // The empty prefix passes a failure on without the added text that execute's other callers
        // give.
        return execute(ctx, "", std::string("DELETE FROM users WHERE id = $1 AND ") + role_condition, {int_param(id)});
    }

    // The number of accounts changed: one, or none of these roles.
    static Result<long long> update_password(Lease& lease, int64_t id, const std::string& password,
                                             const char* role_condition) {
        // The value goes into password_hash as given, so callers pass what belongs in that column;
        // updated_at is refreshed in the same statement.
        auto updated = lease.exec(
            std::string("UPDATE users SET password_hash = $1, updated_at = clock_text() WHERE id = $2 AND ") +
                role_condition,
            {password, int_param(id)});
        if (!updated) return fail(updated.error());
        return updated->affected();
    }

    // As above, and when the password changed, the account's logins but the
    // kept one end with it, in the same transaction.
    Status update_password_ending_logins(const Context& ctx, int64_t id, const std::string& password,
                                         const char* role_condition, const std::string& kept_login_hash) {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            return in_transaction(lease, [&]() -> Status {
                auto updated = update_password(lease, id, password, role_condition);
                if (!updated) return fail(updated.error());
                // Zero rows means an unknown id or another role, and returns success before any
                // login is touched, so such an account keeps its sessions.
                if (*updated == 0) return {};
                // With sessions A, B and C and kept_login_hash B, A and C are deleted and B stays;
                // the password and the revocation are part of one transaction.
                auto revoked = lease.exec("DELETE FROM auth_sessions WHERE user_id = $1 AND token_hash <> $2",
                                          {int_param(id), kept_login_hash});
                if (!revoked) return fail(revoked.error());
                return {};
            });
        });
    }

    // Shared with the students functions and every with_lease call; each call borrows its own
    // connection from it.
    std::shared_ptr<Pool> pool_;
};

}  // namespace

// Takes over the caller's pool pointer; every repository made from the same pool shares its
// connections.
std::shared_ptr<repository::UserRepository> NewUserRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresUserRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
