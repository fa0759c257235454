/*
 * Answers two questions about an exam session's owner for sqliteExamRepository: who the user is,
 * with their branch, and whether the session falls within a region. Also holds the factory that
 * hands the repository out.
 */
#include "rules/region_filter.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

Result<SessionOwner> sqliteExamRepository::GetSessionOwner(const Context& ctx, int64_t session_id) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<SessionOwner> {
        auto& stmt = lease.prepare(
            "SELECT s.user_id, COALESCE(u.cabang, '') FROM exam_sessions s "
            "JOIN users u ON u.id = s.user_id WHERE s.id = ?");
        stmt.bind(1, session_id);
        // The inner join means a session whose user row is gone is also reported as not found.
        if (!stmt.executeStep()) return fail(Error::not_found());
        return SessionOwner{stmt.getColumn(0).getInt64(), column_text(stmt.getColumn(1))};
    });
}

Result<bool> sqliteExamRepository::SessionInRegion(const Context& ctx, int64_t session_id, const std::string& region) {
    auto condition = rules::BuildRegionCondition(region);
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<bool> {
        std::string sql = "SELECT 1 FROM exam_sessions s JOIN users u ON u.id = s.user_id WHERE s.id = ?";
        // Without a region condition any existing session matches; with one, its SQL fragment
        // takes the exact and pattern values at positions 2 and 3.
        if (condition) sql += " AND " + condition->sql;
        auto& stmt = lease.prepare(sql);
        stmt.bind(1, session_id);
        if (condition) {
            stmt.bind(2, condition->exact);
            stmt.bind(3, condition->pattern);
        }
        // A missing session yields false rather than an error.
        return stmt.executeStep();
    });
}

std::shared_ptr<ExamRepository> NewExamRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<sqliteExamRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
