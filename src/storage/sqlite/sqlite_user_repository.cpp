/*
 * Implements UserRepository on SQLite: account lookups and writes, officer and admin lists, the
 * per-region attendance overview, and login sessions stored as token hashes in auth_sessions. Each
 * method leases a pooled connection through with_connection, which wraps any exception in an
 * Error, with a prefix where one is given. Student calls are forwarded to the students functions
 * over the same pool. Role-scoped deletes and password updates share private helpers that append a
 * fixed role condition, so an id outside those roles changes nothing and still returns success.
 * NewUserRepository runs the kUserColumnAdditions statements once before building the repository.
 */
#include <sqlite3.h>

#include "common/strings.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_support.hpp"
#include "storage/sqlite/sqlite_students.hpp"
#include "storage/sqlite/sqlite_user_rows.hpp"
#include "repository/user_repository.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

class sqliteUserRepository final : public UserRepository {
public:
    explicit sqliteUserRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Result<User> GetByID(const Context& ctx, int64_t id) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<User> {
            // Static, so the SQL text is built once per process; the lease caches the prepared
            // statement by that text.
            static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?";
            auto& stmt = lease.prepare(sql);
            stmt.bind(1, id);
            // An unknown id gives not_found rather than an empty User.
            if (!stmt.executeStep()) return fail(Error::not_found());
            return read_user(stmt);
        });
    }

    Result<User> GetByUsername(const Context& ctx, const std::string& username) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<User> {
            // Names are stored unique by exact case, so "SISWA01" and "siswa01"
            // can both exist: the one typed exactly wins, or "SISWA01" could
            // never sign in.
            static const std::string sql = std::string("SELECT ") + kUserColumns +
                                           " FROM users WHERE username = ?1 COLLATE NOCASE "
                                           "ORDER BY username = ?1 DESC, id LIMIT 1";
            auto& stmt = lease.prepare(sql);
            // The name is trimmed first. Suppose rows "SISWA01" (id 3) and "siswa01" (id 7) exist.
            // Input "siswa01" matches both under NOCASE, and the ORDER BY puts the exact match
            // first, so id 7 is returned. Input "Siswa01" matches neither exactly, so the lower
            // id, 3, is returned.
            stmt.bind(1, text::trim(username));
            if (!stmt.executeStep()) return fail(Error::not_found());
            return read_user(stmt);
        });
    }

    // Unlike BatchCreate, the name is not trimmed and the role comes from the caller; a constraint
    // violation raised by exec comes back as an error. On success, user.ID holds the new row id.
    Status Create(const Context& ctx, User& user) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                "INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, "
                "cabang, gender, nisn) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            stmt.bind(1, user.Username);
            stmt.bind(2, user.PasswordHash);
            stmt.bind(3, user.FullName);
            stmt.bind(4, user.Role);
            stmt.bind(5, user.ClassName);
            stmt.bind(6, user.SessionGroup);
            stmt.bind(7, user.School);
            stmt.bind(8, user.Cabang);
            stmt.bind(9, user.Gender);
            stmt.bind(10, user.NISN);
            stmt.exec();
            // Read on the same connection right after the insert, so it is this insert's row id.
            user.ID = lease.db().getLastInsertRowid();
            return {};
        });
    }

    // Only a student row can be deleted here; any other id is a silent no-op.
    Status Delete(const Context& ctx, int64_t id) override { return delete_for_roles(ctx, id, "role = 'student'"); }

    // Stores the value as given in password_hash; unlike the officer and admin variants, the
    // account's existing logins are left alone.
    Status UpdatePassword(const Context& ctx, int64_t id, const std::string& password) override {
        return update_password_for_roles(ctx, id, password, "role = 'student'");
    }

    // Compare-and-set: the hash changes only if the stored one still equals `expected`. Of two
    // replacements racing from the same old hash, only the first takes effect. A mismatch or an
    // unknown id still returns success.
    Status ReplacePasswordHash(const Context& ctx, int64_t id, const std::string& expected,
                               const std::string& new_hash) override {
        return with_connection(*pool_, ctx, "failed to store password hash", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare("UPDATE users SET password_hash = ? WHERE id = ? AND password_hash = ?");
            stmt.bind(1, new_hash);
            stmt.bind(2, id);
            stmt.bind(3, expected);
            stmt.exec();
            return {};
        });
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
    // Returns a plain list: a failed query yields only the built-in regions.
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

    // Lists every account whose name equals another's apart from ASCII case: "Ani" and "ANI" both
    // come back, while an "Ani" without a twin does not.
    Result<std::vector<std::string>> UsernamesDifferingOnlyInCase(const Context& ctx) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::vector<std::string>> {
            // lower() folds ASCII letters only, as COLLATE NOCASE does.
            auto& stmt = lease.prepare(
                "SELECT username FROM users WHERE lower(username) IN "
                "(SELECT lower(username) FROM users GROUP BY lower(username) HAVING COUNT(*) > 1) "
                "ORDER BY username");
            std::vector<std::string> names;
            while (stmt.executeStep()) names.push_back(column_text(stmt.getColumn(0)));
            return names;
        });
    }

    // Both 'monitoring' and 'cabang' roles count as regional officers here, though
    // CreateRegionalOfficer only ever makes 'monitoring'.
    Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) override {
        static const std::string sql = std::string("SELECT ") + kUserColumns +
                                       " FROM users WHERE role IN ('monitoring', 'cabang') "
                                       "ORDER BY COALESCE(cabang, ''), username";
        return list_users(ctx, sql);
    }

    // The role is fixed to 'monitoring' in the SQL and copied into user.Role; class, session
    // group, gender and NISN are left unset.
    Status CreateRegionalOfficer(const Context& ctx, User& user) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                "INSERT INTO users (username, password_hash, full_name, role, school, cabang) "
                "VALUES (?, ?, ?, 'monitoring', ?, ?)");
            stmt.bind(1, user.Username);
            stmt.bind(2, user.PasswordHash);
            stmt.bind(3, user.FullName);
            stmt.bind(4, user.School);
            stmt.bind(5, user.Cabang);
            stmt.exec();
            user.ID = lease.db().getLastInsertRowid();
            user.Role = "monitoring";
            return {};
        });
    }

    Status DeleteRegionalOfficer(const Context& ctx, int64_t id) override {
        return delete_for_roles(ctx, id, "role IN ('monitoring', 'cabang')");
    }

    Status UpdateRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password,
                                         const std::string& kept_login_hash) override {
        // The officer's logins end with the password change, except the session whose hash is
        // kept_login_hash.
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
        // Any case of "Semua" after trimming means all regions; "  semua " counts too.
        bool filtered = !trimmed.empty() && text::to_upper(trimmed) != "SEMUA";
        return with_connection(
            *pool_, ctx, "failed to query regional overview",
            [&](Lease& lease) -> Result<std::vector<SchoolMonitoringSummary>> {
                // Each student joins all of their exam sessions. The LEFT JOIN keeps students with
                // no session in the total, and COUNT(DISTINCT u.id) counts a student with many
                // sessions once per column. Blank regions and schools are grouped under fixed
                // labels. When the region filter applies, students with a NULL cabang drop out
                // entirely.
                static const std::string base =
                    "SELECT CASE WHEN COALESCE(u.cabang, '') = '' THEN 'Umum / Pusat' ELSE u.cabang END AS region, "
                    "CASE WHEN COALESCE(u.school, '') = '' THEN 'Umum / Sekolah Induk' ELSE u.school END AS place, "
                    "COUNT(DISTINCT u.id), "
                    "COUNT(DISTINCT CASE WHEN s.status = 'in_progress' THEN u.id END), "
                    "COUNT(DISTINCT CASE WHEN s.status = 'completed' THEN u.id END) "
                    "FROM users u LEFT JOIN exam_sessions s ON s.user_id = u.id WHERE u.role = 'student'";
                // Both variants are built once and then reused; the lease caches each by its text.
                static const std::string all_sql = base + " GROUP BY region, place ORDER BY region, place";
                static const std::string one_sql = base + " AND u.cabang = ? GROUP BY region, place ORDER BY region, place";
                auto& stmt = lease.prepare(filtered ? one_sql : all_sql);
                if (filtered) stmt.bind(1, region);  // as received: exact and case-sensitive
                std::vector<SchoolMonitoringSummary> lines;
                while (stmt.executeStep()) {
                    SchoolMonitoringSummary line;
                    line.CabangName = column_text(stmt.getColumn(0));
                    line.SchoolName = column_text(stmt.getColumn(1));
                    line.TotalStudents = stmt.getColumn(2).getInt();
                    line.ActiveStudents = stmt.getColumn(3).getInt();
                    line.CompletedStudents = stmt.getColumn(4).getInt();
                    if (line.TotalStudents > 0) {
                        // With 40 students, 10 in progress and 25 completed, the rate is (10 + 25)
                        // / 40 * 100 = 87.5.
                        double rate = static_cast<double>(line.ActiveStudents + line.CompletedStudents) /
                                      line.TotalStudents * 100;
                        line.AttendanceRate = rate > 100 ? 100 : rate;  // a student may count in both columns
                    }
                    lines.push_back(std::move(line));
                }
                return lines;
            });
    }

    // Expiry uses SQLite's clock: a lifetime of 3600 builds the modifier '+3600 seconds' on
    // datetime('now'), which is UTC. The sweep and the insert share one write transaction, so both
    // commit or neither does.
    Status CreateAuthSession(const Context& ctx, const std::string& token_hash, int64_t user_id,
                             int lifetime_seconds) override {
        return with_connection(*pool_, ctx, "failed to create login session", [&](Lease& lease) -> Status {
            SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
            // Expired credentials are swept here, where a write happens anyway.
            lease.prepare("DELETE FROM auth_sessions WHERE expires_at <= datetime('now')").exec();
            auto& insert = lease.prepare(
                "INSERT INTO auth_sessions (token_hash, user_id, expires_at) "
                "VALUES (?, ?, datetime('now', '+' || ? || ' seconds'))");
            insert.bind(1, token_hash);
            insert.bind(2, user_id);
            insert.bind(3, lifetime_seconds);
            insert.exec();
            tx.commit();
            return {};
        });
    }

    Result<User> GetUserByAuthSession(const Context& ctx, const std::string& token_hash) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<User> {
            // Columns carry the u. prefix because both tables are joined; only an unexpired
            // session resolves, and an expired row that is still stored gives not_found.
            static const std::string sql =
                "SELECT u.id, u.username, u.password_hash, u.full_name, u.role, COALESCE(u.class_name, ''), "
                "COALESCE(u.session_group, ''), COALESCE(u.school, ''), COALESCE(u.cabang, ''), "
                "COALESCE(u.gender, ''), COALESCE(u.nisn, ''), u.created_at, u.updated_at "
                "FROM auth_sessions a JOIN users u ON u.id = a.user_id "
                "WHERE a.token_hash = ? AND a.expires_at > datetime('now')";
            auto& stmt = lease.prepare(sql);
            stmt.bind(1, token_hash);
            if (!stmt.executeStep()) return fail(Error::not_found());
            return read_user(stmt);
        });
    }

    Status DeleteAuthSession(const Context& ctx, const std::string& token_hash) override {
        return with_connection(*pool_, ctx, "failed to delete login session", [&](Lease& lease) -> Status {
            // Deleting a token that does not exist is not an error.
            auto& stmt = lease.prepare("DELETE FROM auth_sessions WHERE token_hash = ?");
            stmt.bind(1, token_hash);
            stmt.exec();
            return {};
        });
    }

private:
    // Shared by the officer and admin lists; each passes a fixed, static SQL text.
    Result<std::vector<User>> list_users(const Context& ctx, const std::string& sql) {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::vector<User>> {
            auto& stmt = lease.prepare(sql);
            std::vector<User> users;
            while (stmt.executeStep()) users.push_back(read_user(stmt));
            return users;
        });
    }

    // `role_condition` is one of this file's fixed texts, never input.
    // Each method changes only accounts of its own roles; no match is no error.
    Status delete_for_roles(const Context& ctx, int64_t id, const char* role_condition) {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            // The role text follows the bound id, e.g. "DELETE FROM users WHERE id = ? AND role =
            // 'student'"; each role text is cached as its own statement.
            auto& stmt = lease.prepare(std::string("DELETE FROM users WHERE id = ? AND ") + role_condition);
            stmt.bind(1, id);
            stmt.exec();
            return {};
        });
    }

    Status update_password_for_roles(const Context& ctx, int64_t id, const std::string& password,
                                     const char* role_condition) {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                std::string("UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND ") +
                role_condition);
            // Binding 1 is the stored hash value and binding 2 the id; a non-matching id or role
            // changes no row and returns success.
            stmt.bind(1, password);
            stmt.bind(2, id);
            stmt.exec();
            return {};
        });
    }

    // As above, and when the password changed, the account's logins but the
    // kept one end with it.
    Status update_password_ending_logins(const Context& ctx, int64_t id, const std::string& password,
                                         const char* role_condition, const std::string& kept_login_hash) {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            // The update and the revocation share one write transaction: if the revocation throws,
            // the password change rolls back too.
            SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
            auto& update = lease.prepare(
                std::string("UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND ") +
                role_condition);
            update.bind(1, password);
            update.bind(2, id);
            // exec returns the number of rows changed; zero means the id is missing or belongs to
            // another role, and then no logins are touched.
            if (update.exec() > 0) {
                // Ends every session of the account except the one whose hash equals
                // kept_login_hash.
                auto& revoke = lease.prepare("DELETE FROM auth_sessions WHERE user_id = ? AND token_hash <> ?");
                revoke.bind(1, id);
                revoke.bind(2, kept_login_hash);
                revoke.exec();
            }
            tx.commit();
            return {};
        });
    }

    // Shared ownership keeps the pool alive for as long as this repository; every call leases from
    // it.
    std::shared_ptr<Pool> pool_;
};


}  // namespace

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<Pool> pool) {
    // Allows three seconds to lease a connection; if none comes, the additions are skipped and the
    // repository is still built.
    Context deadline(std::chrono::seconds(3));
    if (auto lease = pool->acquire(deadline)) {
        // The return code of each statement is discarded, so a failing one stops neither the
        // others nor the construction.
        for (const char* sql : kUserColumnAdditions)
            sqlite3_exec(lease->db().getHandle(), sql, nullptr, nullptr, nullptr);
    }
    return std::make_shared<sqliteUserRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
