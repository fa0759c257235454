#pragma once
// Direct access to a test server's database, for arranging data and checking
// what was stored: its SQLite file, or, when the suite runs on PostgreSQL
// (TARUVO_TEST_ENGINE=postgres), the server's PostgreSQL database. Plain SQL
// that both engines read alike works on either; a test written for SQLite's
// own words (datetime('now'), PRAGMA, raw()) belongs to the SQLite run.
#include <memory>
#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage/postgres/connection.hpp"

namespace taruvo::test {

// The PostgreSQL URL of the server whose database file would be `db_path`;
// nullopt when that server keeps its data in SQLite.
std::optional<std::string> PostgresUrlBeside(const std::string& db_path);

class Db {
public:
    // Foreign keys on, as the server has them: deletes cascade the same way.
    explicit Db(const std::string& path);

    void exec(const std::string& sql);
    long long integer(const std::string& sql);
    std::string text(const std::string& sql);
    SQLite::Database& raw();

private:
    std::optional<SQLite::Database> sqlite_;
    std::unique_ptr<storage::postgres::Connection> postgres_;
};

}  // namespace taruvo::test
