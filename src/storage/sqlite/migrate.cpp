/*
 * Brings an existing or fresh database file to the shape the program expects, in two phases on one
 * leased connection. First, a series of best-effort statements runs outside any shared
 * transaction: missing columns are added, settings rows are repaired or seeded, later tables are
 * created, and an old users table is rebuilt with the wider role check. Their errors are ignored
 * because each one is expected to fail on a file that already has, or still lacks, what it
 * touches. Then the schema text runs as a single transaction with the seed passwords bound, and
 * only that phase can make Migrate fail.
 */
#include <sqlite3.h>

#include <fmt/format.h>

#include "common/log.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::embedded {
// Declared here only; EmbeddedSchema forwards to it.
std::string_view schema_sql();
}

namespace taruvo::storage::sqlite {

std::string_view EmbeddedSchema() { return embedded::schema_sql(); }

namespace {

// Bounds how long Migrate waits to lease a connection before it gives up.
constexpr std::chrono::seconds kMigrateDeadline{10};

// Other columns that files of older releases lack (the user columns are in
// database.hpp). Each addition fails harmlessly when the column exists (or,
// on a fresh file, when the table does not).
constexpr const char* kColumnAdditions[] = {
    "ALTER TABLE exams ADD COLUMN target_classes TEXT DEFAULT ''",
    "ALTER TABLE exams ADD COLUMN is_multistage INTEGER DEFAULT 0",
    "ALTER TABLE exams ADD COLUMN min_duration_minutes INTEGER DEFAULT 0",
    "ALTER TABLE exams ADD COLUMN enable_webcam INTEGER DEFAULT 0",
    "ALTER TABLE exams ADD COLUMN enable_lockdown INTEGER DEFAULT 1",
    "ALTER TABLE exam_sessions ADD COLUMN current_stage_order INTEGER DEFAULT 1",
    "ALTER TABLE exam_sessions ADD COLUMN stage_start_time DATETIME",
    "ALTER TABLE exam_sessions ADD COLUMN stage_status TEXT DEFAULT 'in_progress'",
    "ALTER TABLE exam_sessions ADD COLUMN is_locked INTEGER DEFAULT 0",
    "ALTER TABLE exam_sessions ADD COLUMN extra_time_minutes INTEGER DEFAULT 0",
    "ALTER TABLE exam_sessions ADD COLUMN broadcast_message TEXT DEFAULT ''",
    "ALTER TABLE student_answers ADD COLUMN stage_order INTEGER DEFAULT 1",
};

// INSERT OR IGNORE skips a row that would break a uniqueness constraint, so with key unique a
// value already stored is kept on every start. The UPDATE touches app_logo only when it is NULL or
// empty.
constexpr const char* kSettingsRepairs[] = {
    "UPDATE settings SET value = '/images/kelvane-logo.png' WHERE key = 'app_logo' AND (value IS NULL OR value = '')",
    "INSERT OR IGNORE INTO settings (key, value) VALUES ('lan_only_mode', '0')",
    "INSERT OR IGNORE INTO settings (key, value) VALUES ('allowed_ip_prefixes', '192.168.,10.,172.16.,127.0.0.1,::1')",
};

// IF NOT EXISTS makes each statement a no-op where the object is present. SQLite accepts a
// REFERENCES clause naming a table that does not exist yet, because foreign keys are checked when
// rows change.
constexpr const char* kLateTables[] = {
    R"(CREATE TABLE IF NOT EXISTS session_snapshots (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
        snapshot_url TEXT NOT NULL,
        event_type TEXT NOT NULL DEFAULT 'periodic',
        created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP))",
    "CREATE INDEX IF NOT EXISTS idx_session_snapshots_session_id ON session_snapshots (session_id)",
    R"(CREATE TABLE IF NOT EXISTS exam_stages (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
        stage_order INTEGER NOT NULL DEFAULT 1,
        stage_name TEXT NOT NULL,
        stage_type TEXT NOT NULL DEFAULT 'practice',
        bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
        duration_minutes INTEGER NOT NULL DEFAULT 15,
        min_duration_minutes INTEGER NOT NULL DEFAULT 5,
        break_duration_minutes INTEGER NOT NULL DEFAULT 2,
        created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP))",
};

// The users table with the five-role check, under a temporary name.
constexpr const char* kUsersRebuild[] = {
    R"(CREATE TABLE users_migrated (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        full_name TEXT NOT NULL,
        role TEXT NOT NULL CHECK (role IN ('admin', 'teacher', 'student', 'monitoring', 'cabang')),
        class_name TEXT DEFAULT '',
        session_group TEXT DEFAULT '',
        school TEXT DEFAULT '',
        cabang TEXT DEFAULT '',
        gender TEXT DEFAULT '',
        nisn TEXT DEFAULT '',
        created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
        updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP))",
    R"(INSERT INTO users_migrated (id, username, password_hash, full_name, role, class_name, session_group,
                                   school, cabang, gender, nisn, created_at, updated_at)
        SELECT id, username, password_hash, full_name, role, COALESCE(class_name, ''),
               COALESCE(session_group, ''), COALESCE(school, ''), COALESCE(cabang, ''),
               COALESCE(gender, ''), COALESCE(nisn, ''), created_at, updated_at
        FROM users)",
    "DROP TABLE users",
    "ALTER TABLE users_migrated RENAME TO users",
};

// Used where a failure is an expected outcome; the error message is discarded as well.
void exec_ignoring_errors(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// An older users table only allowed admin, teacher and student. SQLite cannot
// change a CHECK in place, so the table is rebuilt under another name.
void upgrade_users_roles(sqlite3* db) {
    std::string create_sql;
    sqlite3_stmt* stmt = nullptr;
    // Reads the stored CREATE statement of users. When no users table exists (a fresh file),
    // create_sql stays empty and the rebuild is skipped, leaving the schema text to create the
    // table.
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'users'", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(stmt, 0)) create_sql = reinterpret_cast<const char*>(text);
    }
    // Runs whether prepare or step failed; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    // Finding "monitoring" in the stored statement means the table was already rebuilt, so the
    // rebuild runs at most once per file.
    if (create_sql.empty() || create_sql.find("monitoring") != std::string::npos) return;

    log::info("Upgrading users table schema to support monitoring roles...");
    // With enforcement on, dropping users would cascade into every session
    // and result that refers to a user.
    exec_ignoring_errors(db, "PRAGMA foreign_keys = OFF;");
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    // ok keeps the first failure: once one statement fails, the later ones are skipped.
    for (const char* sql : kUsersRebuild) {
        if (!ok) break;
        ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // All or nothing: a half-done rebuild would lose the accounts.
    exec_ignoring_errors(db, ok ? "COMMIT" : "ROLLBACK");
    if (!ok) log::warn("Users table upgrade failed: {}", sqlite3_errmsg(db));
    // Turned back on whatever the outcome, because this connection returns to the pool and later
    // requests expect enforcement.
    exec_ignoring_errors(db, "PRAGMA foreign_keys = ON;");
}

// sqlite3_bind_parameter_index returns 0 for a name the statement does not use, so only statements
// that mention a password get one. SQLITE_TRANSIENT makes SQLite copy the text, so the config
// strings need not outlive the statement.
void bind_passwords(sqlite3_stmt* stmt, const config::DefaultPasswords& passwords) {
    const std::pair<const char*, const std::string*> params[] = {
        {":admin_password", &passwords.admin},
        {":officer_password", &passwords.officer},
        {":student_password", &passwords.student},
    };
    for (const auto& [name, value] : params) {
        int index = sqlite3_bind_parameter_index(stmt, name);
        if (index > 0) sqlite3_bind_text(stmt, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    }
}

// Runs the statements of the schema text one after the other; a failure
// rolls back all of them.
Status execute_schema(sqlite3* db, std::string_view schema, const config::DefaultPasswords& passwords) {
    // Takes the write lock before the first statement, so a lock conflict shows up here rather
    // than midway through the schema.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(Error::internal(sqlite3_errmsg(db)));
    const char* cursor = schema.data();
    const char* end = schema.data() + schema.size();
    // Each prepare compiles only the first statement in the remaining text and sets tail just past
    // it. For example, with "CREATE A; CREATE B;" the first pass runs CREATE A and leaves cursor
    // at " CREATE B;".
    while (cursor < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, cursor, static_cast<int>(end - cursor), &stmt, &tail);
        if (rc != SQLITE_OK) {
            Error error = Error::internal(sqlite3_errmsg(db));
            exec_ignoring_errors(db, "ROLLBACK");
            return fail(error);
        }
        cursor = tail;
        if (!stmt) continue;  // only white space or comments were left
        bind_passwords(stmt, passwords);
        // Rows returned by any schema statement are stepped through and discarded; only the final
        // code matters.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
        // Any result other than SQLITE_DONE, such as a constraint failure, rolls back everything
        // this text has run so far.
        if (rc != SQLITE_DONE) {
            Error error = Error::internal(sqlite3_errmsg(db));
            exec_ignoring_errors(db, "ROLLBACK");
            return fail(error);
        }
    }
    // A COMMIT that fails can leave the transaction open, so it is rolled back explicitly.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = Error::internal(sqlite3_errmsg(db));
        exec_ignoring_errors(db, "ROLLBACK");
        return fail(error);
    }
    return {};
}

}  // namespace

Status Migrate(Pool& pool, std::string_view schema_text, const config::DefaultPasswords& passwords) {
    Context deadline(kMigrateDeadline);
    auto lease = pool.acquire(deadline);
    if (!lease) return fail(Error::wrap("auto-migration error", lease.error()));
    sqlite3* db = lease->db().getHandle();

    // Each statement here runs in autocommit on its own, so a failure leaves the earlier additions
    // in place.
    for (const char* sql : kUserColumnAdditions) exec_ignoring_errors(db, sql);
    for (const char* sql : kColumnAdditions) exec_ignoring_errors(db, sql);
    for (const char* sql : kSettingsRepairs) exec_ignoring_errors(db, sql);
    for (const char* sql : kLateTables) exec_ignoring_errors(db, sql);
    // Must come after the user column additions, because its copy reads class_name through nisn
    // from the old table and would fail if they were missing.
    upgrade_users_roles(db);

    // The upgrade steps above never fail Migrate; only a failure of the schema text is reported.
    if (auto status = execute_schema(db, schema_text, passwords); !status)
        return fail(Error::wrap("auto-migration error", status.error()));

    log::info("Auto-migration completed successfully.");
    return {};
}

}  // namespace taruvo::storage::sqlite
