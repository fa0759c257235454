/*
 * Reports database health. CheckDB runs one query against the schema table. GetStats gathers row
 * counts, the journal mode, the pool's connection counts and a timestamp into one JSON object.
 * Each query leases its own connection from the shared pool, so the figures are not one snapshot.
 * A count that fails reads as 0, and a failed journal-mode read leaves that key out.
 */
#include "repository/health_repository.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

class sqliteHealthRepository final : public HealthRepository {
public:
    explicit sqliteHealthRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Status CheckDB(const Context& ctx) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            // Reads the first page of the file, so a file that went bad is noticed.
            lease.prepare("SELECT count(*) FROM sqlite_master").executeStep();
            return {};
        });
    }

    json GetStats(const Context& ctx) override {
        json details = json::object();  // written in key order
        details["users_total"] = count(ctx, "SELECT COUNT(*) FROM users");
        details["exams_total"] = count(ctx, "SELECT COUNT(*) FROM exams");
        details["sessions_total"] = count(ctx, "SELECT COUNT(*) FROM exam_sessions");
        auto mode = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::string> {
            auto& stmt = lease.prepare("PRAGMA journal_mode;");
            if (!stmt.executeStep()) return fail(Error::not_found());
            return column_text(stmt.getColumn(0));
        });
        if (mode) details["journal_mode"] = *mode;
        // Read after the queries so the figures describe the idle pool.
        PoolStats stats = pool_->stats();
        details["open_connections"] = stats.open;
        details["in_use_connections"] = stats.in_use;
        details["idle_connections"] = stats.idle;
        details["timestamp"] = format_rfc3339_seconds(now_local());
        return details;
    }

private:
    // Both a failed query and an empty result give 0, so a broken table looks like an empty one.
    int64_t count(const Context& ctx, const std::string& sql) {
        auto result = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<int64_t> {
            auto& stmt = lease.prepare(sql);
            if (!stmt.executeStep()) return 0;
            return stmt.getColumn(0).getInt64();
        });
        return result.value_or(0);
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::shared_ptr<HealthRepository> NewHealthRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<sqliteHealthRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
