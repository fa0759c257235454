/*
 * Answers two questions about an exam session: whose it is, with that student's region, and
 * whether it lies in a given region. Each call leases a pooled connection through with_connection
 * with an empty prefix, so pool and driver errors come back unwrapped. The repository only holds
 * the shared pool and keeps no other state between calls.
 */
#include "repository/exam_repository.hpp"
#include "repository/region_filter.hpp"
#include "repository/sqlite_support.hpp"

namespace taruvo::repository {

namespace {

class sqliteExamRepository final : public ExamRepository {
public:
    explicit sqliteExamRepository(std::shared_ptr<database::Pool> pool) : pool_(std::move(pool)) {}

    Result<SessionOwner> GetSessionOwner(const Context& ctx, int64_t session_id) override {
        return with_connection(*pool_, ctx, "", [&](database::Lease& lease) -> Result<SessionOwner> {
            auto& stmt = lease.prepare(
                "SELECT s.user_id, COALESCE(u.cabang, '') FROM exam_sessions s "
                "JOIN users u ON u.id = s.user_id WHERE s.id = ?");
            stmt.bind(1, session_id);
            // A missing session, or one whose user row is gone because the inner join drops it,
            // gives NotFound.
            if (!stmt.executeStep()) return fail(Error::not_found());
            return SessionOwner{stmt.getColumn(0).getInt64(), column_text(stmt.getColumn(1))};
        });
    }

    Result<bool> SessionInRegion(const Context& ctx, int64_t session_id, const std::string& region) override {
        // With no condition, any existing session of that id counts as in the region.
        auto condition = BuildRegionCondition(region);
        return with_connection(*pool_, ctx, "", [&](database::Lease& lease) -> Result<bool> {
            std::string sql = "SELECT 1 FROM exam_sessions s JOIN users u ON u.id = s.user_id WHERE s.id = ?";
            if (condition) sql += " AND " + condition->sql;
            auto& stmt = lease.prepare(sql);
            stmt.bind(1, session_id);
            // The condition's SQL must hold exactly two placeholders, the exact value and then the
            // pattern, after the session id at 1.
            if (condition) {
                stmt.bind(2, condition->exact);
                stmt.bind(3, condition->pattern);
            }
            // True when a row matched; a missing session gives false, not NotFound.
            return stmt.executeStep();
        });
    }

private:
    std::shared_ptr<database::Pool> pool_;
};

}  // namespace

std::shared_ptr<ExamRepository> NewExamRepository(std::shared_ptr<database::Pool> pool) {
    return std::make_shared<sqliteExamRepository>(std::move(pool));
}

}  // namespace taruvo::repository
