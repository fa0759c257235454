#pragma once
// Bringing a PostgreSQL database to the current shape: the same tables as the
// SQLite file (schema.sql next to this file), created or completed at start.
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "config/config.hpp"
#include "storage/postgres/connection.hpp"

namespace taruvo::storage::postgres {

// Runs the schema text in one transaction under an advisory lock, so that several processes starting at once on one
// database take turns instead of racing to create the same tables. Every
// statement is idempotent, so a fresh database and an existing one both end
// in the current shape; a later release adds a column with ALTER TABLE ...
// ADD COLUMN IF NOT EXISTS at the end of the schema. The seed passwords are
// bound as $1, $2 and $3.
Status Migrate(Connection& connection, std::string_view schema_text, const config::DefaultPasswords& passwords);

// The PostgreSQL schema text built into the program.
std::string_view EmbeddedSchema();

// The statements of a schema text: each ends with a semicolon at the end of a
// line; lines that start with "--" are comments.
std::vector<std::string> SplitStatements(std::string_view schema_text);

}  // namespace taruvo::storage::postgres
