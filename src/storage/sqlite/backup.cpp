#include "storage/sqlite/backup.hpp"

#include <sqlite3.h>

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "storage/sqlite/database.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

namespace {

struct HandleCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Result<Handle> open(const std::string& path, int flags, int busy_timeout_ms) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK) return fail(Error::internal(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);
    return db;
}

Result<Statement> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return fail(Error::internal(sqlite3_errmsg(db)));
    }
    return Statement(raw);
}

Status exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(Error::internal(sqlite3_errmsg(db)));
    return {};
}

Result<int64_t> integer_pragma(sqlite3* db, const char* sql) {
    auto stmt = prepare(db, sql);
    if (!stmt) return fail(stmt.error());
    if (sqlite3_step(stmt->get()) != SQLITE_ROW) return fail(Error::internal(sqlite3_errmsg(db)));
    return sqlite3_column_int64(stmt->get(), 0);
}

// Reads every page of the file: a text file or a damaged database fails here,
// before anything live is touched.
Status check_readable(sqlite3* db) {
    auto stmt = prepare(db, "PRAGMA quick_check");
    if (!stmt) return fail(stmt.error());
    int rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_ROW) return fail(Error::internal(sqlite3_errmsg(db)));
    const unsigned char* verdict = sqlite3_column_text(stmt->get(), 0);
    std::string text = verdict ? reinterpret_cast<const char*>(verdict) : "";
    if (text != "ok") return fail(Error::internal("database disk image is malformed: " + text));
    return {};
}

// SQLite copies a database into a write-ahead-logged one only between equal
// page sizes; a file from another setup is rebuilt with the live page size.
Status match_page_size(sqlite3* restored, const std::string& live_path, int busy_timeout_ms) {
    auto live = open(live_path, SQLITE_OPEN_READWRITE, busy_timeout_ms);
    if (!live) return fail(live.error());
    auto live_size = integer_pragma(live->get(), "PRAGMA page_size");
    if (!live_size) return fail(live_size.error());
    auto restored_size = integer_pragma(restored, "PRAGMA page_size");
    if (!restored_size) return fail(restored_size.error());
    if (*live_size == *restored_size) return {};
    if (auto set = exec(restored, fmt::format("PRAGMA page_size = {}", *live_size)); !set) return set;
    return exec(restored, "VACUUM");
}

Status keep_only_login(Pool& pool, const KeptLogin& kept) {
    Context deadline(std::chrono::seconds(10));
    auto lease = pool.acquire(deadline);
    if (!lease) return fail(lease.error());
    sqlite3* db = lease->db().getHandle();
    if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun) return begun;
    Status done = exec(db, "DELETE FROM auth_sessions");
    if (done) {
        auto insert = prepare(db,
                              "INSERT INTO auth_sessions (token_hash, user_id, expires_at) "
                              "SELECT ?, id, datetime('now', '+' || ? || ' seconds') FROM users "
                              "WHERE username = ? AND role IN ('admin', 'teacher')");
        if (!insert) {
            done = fail(insert.error());
        } else {
            sqlite3_stmt* stmt = insert->get();
            sqlite3_bind_text(stmt, 1, kept.token_hash.data(), static_cast<int>(kept.token_hash.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, kept.lifetime.count());
            sqlite3_bind_text(stmt, 3, kept.username.data(), static_cast<int>(kept.username.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE) done = fail(Error::internal(sqlite3_errmsg(db)));
        }
    }
    if (!done) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return done;
    }
    return exec(db, "COMMIT");
}

}  // namespace

Status SnapshotInto(const std::string& live_path, const std::string& target_path, int busy_timeout_ms) {
    auto db = open(live_path, SQLITE_OPEN_READWRITE, busy_timeout_ms);
    if (!db) return fail(db.error());
    // One read transaction: the copy is the database as committed when it
    // began, whatever writers do meanwhile (they are not blocked).
    auto stmt = prepare(db->get(), "VACUUM INTO ?");
    if (!stmt) return fail(stmt.error());
    sqlite3_bind_text(stmt->get(), 1, target_path.data(), static_cast<int>(target_path.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return fail(Error::internal(sqlite3_errmsg(db->get())));
    return {};
}

Status PrepareRestored(const std::string& restored_path, const std::string& live_path, int busy_timeout_ms,
                       std::string_view schema_text, const config::DefaultPasswords& passwords,
                       const KeptLogin& kept) {
    {
        auto db = open(restored_path, SQLITE_OPEN_READWRITE, busy_timeout_ms);
        if (!db) return fail(db.error());
        if (auto readable = check_readable(db->get()); !readable) return readable;
        // A file saved in write-ahead-log mode comes without its log; as a
        // plain file it can be rebuilt when its page size differs.
        if (auto plain = exec(db->get(), "PRAGMA journal_mode = DELETE"); !plain) return plain;
        if (!live_path.empty())
            if (auto matched = match_page_size(db->get(), live_path, busy_timeout_ms); !matched) return matched;
    }
    // The upgrade steps run on the copy, so the live database goes from the
    // old content to the restored one in the current shape in one step.
    Pool pool(restored_path, busy_timeout_ms, 1, std::chrono::hours(1));
    if (auto migrated = Migrate(pool, schema_text, passwords); !migrated) return migrated;
    if (auto logins = keep_only_login(pool, kept); !logins) return logins;
    return pool.close();
}

Status ReplaceLiveContent(const std::string& live_path, const std::string& restored_path, int busy_timeout_ms,
                          std::chrono::seconds deadline) {
    auto source = open(restored_path, SQLITE_OPEN_READWRITE, busy_timeout_ms);
    if (!source) return fail(source.error());
    auto live = open(live_path, SQLITE_OPEN_READWRITE, busy_timeout_ms);
    if (!live) return fail(live.error());

    sqlite3_backup* backup = sqlite3_backup_init(live->get(), "main", source->get(), "main");
    if (!backup) return fail(Error::internal(sqlite3_errmsg(live->get())));
    // All pages in one step: the live file's write lock is taken once and
    // the new content is committed as one transaction. A writer holding the
    // lock is waited for (busy timeout), then the step is tried again.
    const auto until = std::chrono::steady_clock::now() + deadline;
    int rc;
    while (true) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_DONE) break;
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const char* reason = sqlite3_errcode(live->get()) != SQLITE_OK ? sqlite3_errmsg(live->get()) : sqlite3_errstr(rc);
        return fail(Error::internal(reason));
    }
    // Moves the new pages from the log into the file when no reader holds
    // it back; otherwise the next writer's checkpoint does.
    sqlite3_exec(live->get(), "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
    return {};
}

}  // namespace taruvo::storage::sqlite
