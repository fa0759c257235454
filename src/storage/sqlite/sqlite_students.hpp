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

namespace taruvo::storage::sqlite::students {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

Result<std::vector<User>> List(Pool& pool, const Context& ctx, const StudentListFilter& filter);
// `column` is one of the fixed column names "class_name" and "school".
Result<std::vector<std::string>> DistinctValues(Pool& pool, const Context& ctx, const char* column);
std::vector<std::string> DistinctRegions(Pool& pool, const Context& ctx);
Result<int64_t> DeleteBulk(Pool& pool, const Context& ctx, const StudentBulkDelete& request);
Result<std::vector<StudentCardItem>> Cards(Pool& pool, const Context& ctx, const std::string& class_name,
                                           const std::string& session_group, const std::string& school);
Result<int64_t> Count(Pool& pool, const Context& ctx);
Result<int64_t> BatchCreate(Pool& pool, const Context& ctx, const std::vector<User>& records);

// Ids per DELETE statement when deleting selected students: one placeholder
// each, well below SQLite's limit on bound parameters.
inline constexpr size_t kDeleteChunk = 500;

}  // namespace taruvo::storage::sqlite::students
