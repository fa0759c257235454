#include "support/db.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace taruvo::test {

namespace {

// The statements of a text separated by semicolons outside quotes.
std::vector<std::string> statements_of(const std::string& sql) {
    // Each single quote toggles the quoted state, so "INSERT INTO t VALUES ('a;b'); SELECT 1;"
    // splits into two statements, and a doubled quote '' toggles twice and stays inside the
    // string.
    std::vector<std::string> statements;
    std::string current;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'') quoted = !quoted;
        if (c == ';' && !quoted) {
            statements.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    statements.push_back(current);
    // Drops blank pieces, such as the empty one after a final semicolon.
    std::erase_if(statements, [](const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; });
    return statements;
}

storage::postgres::Rows run(storage::postgres::Connection& connection, const std::string& sql) {
    auto rows = connection.exec(sql);
    // The failing statement is added to the message so the test output shows which one broke.
    if (!rows) throw std::runtime_error("PostgreSQL: " + rows.error().message + " in: " + sql);
    return std::move(*rows);
}

}  // namespace

std::optional<std::string> PostgresUrlBeside(const std::string& db_path) {
    const size_t slash = db_path.rfind('/');
    // "/d/cbt.db" looks in "/d/database-url"; a bare file name looks in "./database-url". Only the
    // first line is read, and an empty one counts as no URL.
    std::ifstream in((slash == std::string::npos ? std::string(".") : db_path.substr(0, slash)) + "/database-url");
    std::string url;
    if (in && std::getline(in, url) && !url.empty()) return url;
    return std::nullopt;
}

Db::Db(const std::string& path) {
    if (auto url = PostgresUrlBeside(path)) {
        auto connection = storage::postgres::Connection::Open(*url);
        if (!connection) throw std::runtime_error("PostgreSQL: " + connection.error().message);
        postgres_ = std::move(*connection);
        return;
    }
    // The third argument is SQLiteCpp's busy timeout in milliseconds, so the test waits up to 5 s
    // while the server holds a lock.
    sqlite_.emplace(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    sqlite_->exec("PRAGMA foreign_keys = ON");
}

void Db::exec(const std::string& sql) {
    if (!postgres_) {
        sqlite_->exec(sql);
        return;
    }
    for (const std::string& statement : statements_of(sql)) run(*postgres_, statement);
}

long long Db::integer(const std::string& sql) {
    if (postgres_) {
        auto rows = run(*postgres_, sql);
        // A value that is not an integer makes std::stoll throw; no rows gives -1, the same as a
        // stored -1.
        return rows.size() > 0 ? std::stoll(rows.text(0, 0)) : -1;
    }
    SQLite::Statement stmt(*sqlite_, sql);
    return stmt.executeStep() ? stmt.getColumn(0).getInt64() : -1;
}

std::string Db::text(const std::string& sql) {
    if (postgres_) {
        auto rows = run(*postgres_, sql);
        return rows.size() > 0 && !rows.is_null(0, 0) ? rows.text(0, 0) : "<none>";
    }
    SQLite::Statement stmt(*sqlite_, sql);
    return stmt.executeStep() && !stmt.getColumn(0).isNull() ? stmt.getColumn(0).getString() : "<none>";
}

SQLite::Database& Db::raw() {
    // Only the SQLite engine has a handle to give out.
    if (!sqlite_) throw std::runtime_error("this test reads the SQLite file itself");
    return *sqlite_;
}

}  // namespace taruvo::test
