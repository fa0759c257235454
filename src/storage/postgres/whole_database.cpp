#include "repository/whole_database.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage/postgres/repositories.hpp"
#include "storage/postgres/sqlite_transfer.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::postgres {

namespace {

// How long a backup or restore may wait for a free connection.
constexpr std::chrono::seconds kLeaseWait{30};

// The whole of a PostgreSQL database as the SQLite file the archive holds:
// a backup copies PostgreSQL's rows, from one snapshot, into a new SQLite
// file of the current schema; a restore copies a prepared SQLite file's rows
// into PostgreSQL in one transaction. Both run on a pooled connection while
// the other connections keep serving.
class postgresWholeDatabase final : public repository::WholeDatabase {
public:
    postgresWholeDatabase(std::shared_ptr<Pool> pool, int busy_timeout_ms, config::DefaultPasswords passwords)
        : pool_(std::move(pool)), busy_timeout_ms_(busy_timeout_ms), passwords_(std::move(passwords)) {}

    Status SnapshotInto(const std::string& path) override {
        if (Status made = new_sqlite_file(path); !made) return made;
        auto lease = pool_->acquire(Context(kLeaseWait));
        if (!lease) return fail(lease.error());
        try {
            SQLite::Database target(path, SQLite::OPEN_READWRITE);
            if (Status copied = CopyPostgresIntoSqlite(lease->conn(), target); !copied) return copied;
            // One self-contained file for the archive, without a log beside it.
            target.exec("PRAGMA journal_mode = DELETE");
            return {};
        } catch (const std::exception& e) {
            return fail(Error::internal(e.what()));
        }
    }

    std::string LiveFile() const override { return {}; }

    Status ReplaceWith(const std::string& prepared_path) override {
        auto lease = pool_->acquire(Context(kLeaseWait));
        if (!lease) return fail(lease.error());
        try {
            SQLite::Database source(prepared_path, SQLite::OPEN_READONLY);
            return CopySqliteIntoPostgres(source, lease->conn());
        } catch (const std::exception& e) {
            return fail(Error::internal(e.what()));
        }
    }

private:
    // An empty file in the current SQLite schema; the copy then replaces
    // its seeded rows.
    Status new_sqlite_file(const std::string& path) const {
        sqlite::Pool pool(path, busy_timeout_ms_, 1, std::chrono::hours(1));
        Status migrated = sqlite::Migrate(pool, sqlite::EmbeddedSchema(), passwords_);
        Status closed = pool.close();
        if (!migrated) return migrated;
        if (!closed) return closed;
        return {};
    }

    std::shared_ptr<Pool> pool_;
    const int busy_timeout_ms_;
    const config::DefaultPasswords passwords_;
};

}  // namespace

std::shared_ptr<repository::WholeDatabase> NewWholeDatabase(std::shared_ptr<Pool> pool, int busy_timeout_ms,
                                                            config::DefaultPasswords passwords) {
    return std::make_shared<postgresWholeDatabase>(std::move(pool), busy_timeout_ms, std::move(passwords));
}

}  // namespace taruvo::storage::postgres
