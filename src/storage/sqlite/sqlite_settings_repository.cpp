/*
 * Stores settings as key/value rows in the settings table behind the SettingsRepository interface.
 * Each call leases a pooled connection through with_connection, which turns any driver exception
 * into an Error. Reads return the stored text. Both write methods run one upsert that inserts a
 * new key or overwrites the value and timestamp of an existing one. SetMultiple runs that upsert
 * for every entry inside one write transaction.
 */
#include "repository/settings_repository.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Keyed on the table's unique key, so setting a key again rewrites its value and updated_at
// instead of failing; binding 1 is the key and 2 the value.
constexpr const char* kUpsert =
    "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP";

class sqliteSettingsRepository final : public SettingsRepository {
public:
    explicit sqliteSettingsRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Result<std::string> Get(const Context& ctx, const std::string& key) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::string> {
            auto& stmt = lease.prepare("SELECT value FROM settings WHERE key = ?");
            stmt.bind(1, key);
            // No row means the key was never set; returning not_found rather than an empty string
            // lets callers tell an unset key from one set to "".
            if (!stmt.executeStep()) return fail(Error::not_found());
            // column_text turns a NULL value into an empty string.
            return column_text(stmt.getColumn(0));
        });
    }

    Result<SettingsMap> GetAll(const Context& ctx) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<SettingsMap> {
            auto& stmt = lease.prepare("SELECT key, value FROM settings");
            SettingsMap values;
            while (stmt.executeStep()) {
                // A row that cannot be read as text is skipped.
                if (stmt.getColumn(0).isNull() || stmt.getColumn(1).isNull()) continue;
                values[stmt.getColumn(0).getString()] = stmt.getColumn(1).getString();
            }
            return values;
        });
    }

    Status Set(const Context& ctx, const std::string& key, const std::string& value) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(kUpsert);
            stmt.bind(1, key);
            stmt.bind(2, value);
            stmt.exec();
            return {};
        });
    }

    Status SetMultiple(const Context& ctx, const SettingsMap& values) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            // IMMEDIATE takes the write lock when the transaction begins, not at the first upsert;
            // if any exec throws, tx is destroyed uncommitted and every earlier upsert in the
            // batch rolls back.
            SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
            auto& stmt = lease.prepare(kUpsert);
            for (const auto& [key, value] : values) {
                // The statement has already run in the previous iteration, so it must be reset
                // before it can be bound and run again; an empty map commits an empty transaction.
                stmt.reset();
                stmt.bind(1, key);
                stmt.bind(2, value);
                stmt.exec();
            }
            tx.commit();
            return {};
        });
    }

private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace

// The concrete class stays in the anonymous namespace, so callers only ever see the interface.
std::shared_ptr<SettingsRepository> NewSettingsRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<sqliteSettingsRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
