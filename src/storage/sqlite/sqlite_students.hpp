#pragma once
// The student queries of the SQLite user repository: the administrator's
// list and its filters, bulk deletion, login cards and the import upsert.
#include <cstdint>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "storage/sqlite/pool.hpp"
#include "repository/user.hpp"
#include "repository/user_repository.hpp"

namespace taruvo::repository::students {

Result<std::vector<User>> List(database::Pool& pool, const Context& ctx, const StudentListFilter& filter);
// `column` is one of the fixed column names "class_name" and "school".
Result<std::vector<std::string>> DistinctValues(database::Pool& pool, const Context& ctx, const char* column);
std::vector<std::string> DistinctRegions(database::Pool& pool, const Context& ctx);
Result<int64_t> DeleteBulk(database::Pool& pool, const Context& ctx, const StudentBulkDelete& request);
Result<std::vector<StudentCardItem>> Cards(database::Pool& pool, const Context& ctx, const std::string& class_name,
                                           const std::string& session_group, const std::string& school);
Result<int64_t> Count(database::Pool& pool, const Context& ctx);
Result<int64_t> BatchCreate(database::Pool& pool, const Context& ctx, const std::vector<User>& records);

// Ids per DELETE statement when deleting selected students: one placeholder
// each, well below SQLite's limit on bound parameters.
inline constexpr size_t kDeleteChunk = 500;

}  // namespace taruvo::repository::students
