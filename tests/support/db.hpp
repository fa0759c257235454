#pragma once
// Direct access to a test server's database file, for arranging data and
// checking what was stored.
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace taruvo::test {

class Db {
public:
    // Foreign keys on, as the server has them: deletes cascade the same way.
    explicit Db(const std::string& path) : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000) {
        db_.exec("PRAGMA foreign_keys = ON");
    }

    void exec(const std::string& sql) { db_.exec(sql); }
    long long integer(const std::string& sql) {
        SQLite::Statement stmt(db_, sql);
        return stmt.executeStep() ? stmt.getColumn(0).getInt64() : -1;
    }
    std::string text(const std::string& sql) {
        SQLite::Statement stmt(db_, sql);
        return stmt.executeStep() && !stmt.getColumn(0).isNull() ? stmt.getColumn(0).getString() : "<none>";
    }
    SQLite::Database& raw() { return db_; }

private:
    SQLite::Database db_;
};

}  // namespace taruvo::test
