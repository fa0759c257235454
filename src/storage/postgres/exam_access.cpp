// What the access rules ask of a session on PostgreSQL: its owner, and
// whether its student lies in a region (the same rule as SQLite's, through
// dialect.hpp).
#include "rules/region_filter.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

Result<SessionOwner> postgresExamRepository::GetSessionOwner(const Context& ctx, int64_t session_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<SessionOwner> {
        // The JOIN drops a session whose user row is missing, so that session reads as not found.
        // A NULL region comes back as empty text.
        auto rows = lease.exec(
            "SELECT s.user_id, COALESCE(u.cabang, '') FROM exam_sessions s JOIN users u ON u.id = s.user_id "
            "WHERE s.id = $1",
            {int_param(session_id)});
        if (!rows) return fail(rows.error());
        if (rows->size() == 0) return fail(Error::not_found());
        return SessionOwner{cell_int64(*rows, 0, 0), cell_text(*rows, 0, 1)};
    });
}

Result<bool> postgresExamRepository::SessionInRegion(const Context& ctx, int64_t session_id,
                                                     const std::string& region) {
    // The condition is worked out before a connection is leased. With no condition, the query only
    // asks whether the session exists.
    auto condition = rules::BuildRegionCondition(region);
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<bool> {
        std::string sql = "SELECT 1 FROM exam_sessions s JOIN users u ON u.id = s.user_id WHERE s.id = $1";
        std::vector<Param> params{int_param(session_id)};
        if (condition) {
            // $1 is already the session id, so the region values take $2 (exact text) and $3
            // (pattern). They are pushed in that order.
            sql += " AND " + RegionConditionSql(2);
            params.push_back(condition->exact);
            params.push_back(condition->pattern);
        }
        auto rows = lease.exec(sql, params);
        if (!rows) return fail(rows.error());
        // Zero rows answers false both for an unknown session and for one outside the region; the
        // caller cannot tell the two apart.
        return rows->size() > 0;
    });
}

}  // namespace taruvo::storage::postgres
