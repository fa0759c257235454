#pragma once
// Plain SQL on a BothEngines test's database, for rows no PostgreSQL
// repository writes yet (users, banks, questions) and for checking the texts
// a repository stored. The SQL must mean the same on both engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage/postgres/connection.hpp"
#include "support/both_engines.hpp"

namespace taruvo::test {

class EngineFixture {
public:
    // The SQLite file in `sqlite_dir` when it is not empty, else the
    // PostgreSQL database at `postgres_url`.
    EngineFixture(const std::string& sqlite_dir, const std::string& postgres_url) {
        if (!sqlite_dir.empty()) {
            sqlite_ = std::make_unique<SQLite::Database>(sqlite_dir + "/cbt.db", SQLite::OPEN_READWRITE, 5000);
            sqlite_->exec("PRAGMA foreign_keys = ON");
            return;
        }
        auto connection = storage::postgres::Connection::Open(postgres_url);
        EXPECT_TRUE(connection.has_value()) << connection.error().message;
        if (connection) postgres_ = std::move(*connection);
    }

    // Runs one statement; a failure fails the test.
    void Run(const std::string& sql) {
        if (sqlite_) {
            try {
                sqlite_->exec(sql);
            } catch (const std::exception& e) {
                ADD_FAILURE() << sql << ": " << e.what();
            }
            return;
        }
        if (!postgres_) return;
        auto done = postgres_->exec(sql);
        EXPECT_TRUE(done.has_value()) << sql << ": " << done.error().message;
    }

    // The first cell of the answer as text ("<null>" for NULL, "<none>"
    // without rows). Keep to texts and integers: the engines write other
    // numbers differently.
    std::string Text(const std::string& sql) {
        if (sqlite_) {
            try {
                SQLite::Statement stmt(*sqlite_, sql);
                if (!stmt.executeStep()) return "<none>";
                return stmt.getColumn(0).isNull() ? "<null>" : stmt.getColumn(0).getString();
            } catch (const std::exception& e) {
                ADD_FAILURE() << sql << ": " << e.what();
                return "<error>";
            }
        }
        if (!postgres_) return "<error>";
        auto rows = postgres_->exec(sql);
        EXPECT_TRUE(rows.has_value()) << sql << ": " << rows.error().message;
        if (!rows) return "<error>";
        if (rows->size() == 0) return "<none>";
        return rows->is_null(0, 0) ? "<null>" : rows->text(0, 0);
    }

private:
    std::unique_ptr<SQLite::Database> sqlite_;
    std::unique_ptr<storage::postgres::Connection> postgres_;
};

// A BothEngines suite with a fixture connection, opened after the database.
class EngineWithFixture : public BothEngines {
protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sql_ = std::make_unique<EngineFixture>(dir_, postgres_url_);
    }
    void TearDown() override {
        sql_.reset();
        BothEngines::TearDown();
    }

    EngineFixture& Sql() { return *sql_; }

    std::unique_ptr<EngineFixture> sql_;
};

}  // namespace taruvo::test
