#pragma once
// Opening the database file (InitDB) and bringing it to the current shape
// (Migrate).
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "config/config.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

// User columns that files of older releases lack. Migrate adds them, and so
// does NewUserRepository; each addition fails harmlessly when the column
// exists already.
inline constexpr const char* kUserColumnAdditions[] = {
    "ALTER TABLE users ADD COLUMN class_name TEXT DEFAULT ''",
    "ALTER TABLE users ADD COLUMN session_group TEXT DEFAULT ''",
    "ALTER TABLE users ADD COLUMN school TEXT DEFAULT ''",
    "ALTER TABLE users ADD COLUMN cabang TEXT DEFAULT ''",
    "ALTER TABLE users ADD COLUMN gender TEXT DEFAULT ''",
    "ALTER TABLE users ADD COLUMN nisn TEXT DEFAULT ''",
};

// Opens the pool, pings it (which creates a missing file), applies the
// pragmas and logs the initialisation line.
Result<std::shared_ptr<Pool>> InitDB(const std::string& path, int busy_timeout_ms);
// Same, with an explicit pool size (tests).
Result<std::shared_ptr<Pool>> InitDB(const std::string& path, int busy_timeout_ms, int pool_size);

// Upgrades an older file, then executes the schema text with the seed
// passwords bound to its named parameters.
Status Migrate(Pool& pool, std::string_view schema_text, const config::DefaultPasswords& passwords);

// The schema text built into the program.
std::string_view EmbeddedSchema();

}  // namespace taruvo::storage::sqlite
