#include "common/time.hpp"
#include "repository/health_repository.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

class postgresHealthRepository final : public repository::HealthRepository {
public:
    explicit postgresHealthRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Status CheckDB(const Context& ctx) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            if (auto answered = lease.exec("SELECT 1"); !answered) return fail(answered.error());
            return {};
        });
    }

    // The same figures as on SQLite, less the journal mode, which PostgreSQL
    // does not have (the interface leaves out what cannot be read).
    json GetStats(const Context& ctx) override {
        json details = json::object();  // written in key order
        details["users_total"] = count(ctx, "SELECT COUNT(*) FROM users");
        details["exams_total"] = count(ctx, "SELECT COUNT(*) FROM exams");
        details["sessions_total"] = count(ctx, "SELECT COUNT(*) FROM exam_sessions");
        // Read after the queries so the figures describe the idle pool.
        const int open = pool_->open();
        const int idle = pool_->idle();
        details["open_connections"] = open;
        details["in_use_connections"] = open - idle;
        details["idle_connections"] = idle;
        details["timestamp"] = format_rfc3339_seconds(now_local());
        return details;
    }

private:
    int64_t count(const Context& ctx, const std::string& sql) {
        auto counted = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<int64_t> {
            auto rows = lease.exec(sql);
            if (!rows) return fail(rows.error());
            return rows->size() > 0 ? std::stoll(rows->text(0, 0)) : 0;
        });
        return counted.value_or(0);
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::shared_ptr<repository::HealthRepository> NewHealthRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresHealthRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
