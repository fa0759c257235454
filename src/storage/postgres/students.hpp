#pragma once
// The student queries of the PostgreSQL user repository: the administrator's
// list and its filters, bulk deletion, login cards and the import upsert.
#include <cstdint>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user.hpp"
#include "repository/user_repository.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres::students {

using repository::StudentBulkDelete;
using repository::StudentCardItem;
using repository::StudentListFilter;
using repository::User;

Result<std::vector<User>> List(Pool& pool, const Context& ctx, const StudentListFilter& filter);
// `column` is one of the fixed column names "class_name" and "school".
Result<std::vector<std::string>> DistinctValues(Pool& pool, const Context& ctx, const char* column);
std::vector<std::string> DistinctRegions(Pool& pool, const Context& ctx);
Result<int64_t> DeleteBulk(Pool& pool, const Context& ctx, const StudentBulkDelete& request);
Result<std::vector<StudentCardItem>> Cards(Pool& pool, const Context& ctx, const std::string& class_name,
                                           const std::string& session_group, const std::string& school);
Result<int64_t> Count(Pool& pool, const Context& ctx);
Result<int64_t> BatchCreate(Pool& pool, const Context& ctx, const std::vector<User>& records);

// Ids per DELETE statement when deleting selected students, as on SQLite:
// each chunk is its own statement, so a long list never holds the locks of
// every student (and their sessions and answers) at once.
inline constexpr size_t kDeleteChunk = 500;

}  // namespace taruvo::storage::postgres::students
