/*
 * Keeps named settings in PostgreSQL's settings table, one row per key. Each call runs on a pooled
 * connection through with_lease, or on the lease this thread has pinned. Reads return one value or
 * the whole table as a map. Writes are upserts, so a key is inserted the first time and
 * overwritten after that, with updated_at refreshed each time.
 */
#include "repository/settings_repository.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

using repository::SettingsMap;

// clock_text() writes the time as SQLite's CURRENT_TIMESTAMP does (schema.sql).
constexpr const char* kUpsert =
    "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, clock_text()) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = clock_text()";

class postgresSettingsRepository final : public repository::SettingsRepository {
public:
    explicit postgresSettingsRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Result<std::string> Get(const Context& ctx, const std::string& key) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::string> {
            auto rows = lease.exec("SELECT value FROM settings WHERE key = $1", {key});
            if (!rows) return fail(rows.error());
            // A missing key fails as not_found rather than returning an empty string, so callers
            // can tell an unset setting from one set to "".
            if (rows->size() == 0) return fail(Error::not_found());
            return rows->text(0, 0);
        });
    }

    Result<SettingsMap> GetAll(const Context& ctx) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<SettingsMap> {
            auto rows = lease.exec("SELECT key, value FROM settings");
            if (!rows) return fail(rows.error());
            SettingsMap values;
            // Each key fills its own map entry, because key is the upsert's conflict target. An
            // empty table gives an empty map, not an error.
            for (int i = 0; i < rows->size(); ++i) values[rows->text(i, 0)] = rows->text(i, 1);
            return values;
        });
    }

    Status Set(const Context& ctx, const std::string& key, const std::string& value) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            // A single statement with no explicit transaction, so it commits on its own.
            if (auto stored = lease.exec(kUpsert, {key, value}); !stored) return fail(stored.error());
            return {};
        });
    }

    Status SetMultiple(const Context& ctx, const SettingsMap& values) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            // The first failing upsert returns, and in_transaction rolls back the keys already
            // written, so the map is stored whole or not at all. An empty map commits an empty
            // transaction.
            return in_transaction(lease, [&]() -> Status {
                for (const auto& [key, value] : values)
                    if (auto stored = lease.exec(kUpsert, {key, value}); !stored) return fail(stored.error());
                return {};
            });
        });
    }

private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace

// Callers get only the interface; the concrete class stays local to this file.
std::shared_ptr<repository::SettingsRepository> NewSettingsRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresSettingsRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
