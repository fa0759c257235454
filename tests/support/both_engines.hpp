#pragma once
// Repository contracts that both storage engines hold: a test suite derived
// from BothEngines runs once per engine ("sqlite", "postgres"), each test on
// a freshly migrated database of its own. Where PostgreSQL is not installed
// its half is reported as skipped, with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/postgres/migrate.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_server.hpp"

namespace taruvo::test {

class BothEngines : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            char tmpl[] = "/tmp/taruvo-engine-XXXXXX";
            dir_ = ::mkdtemp(tmpl);
            auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 2);
            ASSERT_TRUE(pool.has_value());
            sqlite_pool_ = *pool;
            ASSERT_TRUE(storage::sqlite::Migrate(*sqlite_pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
            return;
        }
        PgCluster* cluster = PgCluster::Shared();
        if (!cluster) GTEST_SKIP() << PgCluster::UnavailableReason();
        postgres_url_ = cluster->NewDatabase();
        auto connection = storage::postgres::Connection::Open(postgres_url_);
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(storage::postgres::Migrate(**connection, storage::postgres::EmbeddedSchema(), {}).has_value());
        postgres_pool_ = std::make_shared<storage::postgres::Pool>(postgres_url_, 2);
    }
    void TearDown() override {
        if (sqlite_pool_) (void)sqlite_pool_->close();
        if (!dir_.empty()) RemoveTree(dir_);
    }

    std::shared_ptr<repository::SettingsRepository> Settings() {
        return sqlite_pool_ ? storage::sqlite::NewSettingsRepository(sqlite_pool_)
                            : storage::postgres::NewSettingsRepository(postgres_pool_);
    }
    std::shared_ptr<repository::HealthRepository> Health() {
        return sqlite_pool_ ? storage::sqlite::NewHealthRepository(sqlite_pool_)
                            : storage::postgres::NewHealthRepository(postgres_pool_);
    }

    std::shared_ptr<repository::UserRepository> Users() {
        return sqlite_pool_ ? storage::sqlite::NewUserRepository(sqlite_pool_)
                            : storage::postgres::NewUserRepository(postgres_pool_);
    }

    std::shared_ptr<repository::BankRepository> Banks() {
        return sqlite_pool_ ? storage::sqlite::NewBankRepository(sqlite_pool_)
                            : storage::postgres::NewBankRepository(postgres_pool_);
    }

    std::shared_ptr<repository::IntegrityRepository> Integrity() {
        return sqlite_pool_ ? storage::sqlite::NewIntegrityRepository(sqlite_pool_)
                            : storage::postgres::NewIntegrityRepository(postgres_pool_);
    }

    std::shared_ptr<repository::ExamRepository> Exams() {
        return sqlite_pool_ ? storage::sqlite::NewExamRepository(sqlite_pool_)
                            : storage::postgres::NewExamRepository(postgres_pool_);
    }

    std::shared_ptr<repository::WholeDatabase> Whole() {
        return sqlite_pool_ ? storage::sqlite::NewWholeDatabase(dir_ + "/cbt.db", 2000)
                            : storage::postgres::NewWholeDatabase(postgres_pool_, 2000, {});
    }

    // Runs one statement of SQL both engines read alike (test data the
    // repositories cannot write, or a look behind them); the first cell of
    // its first row, or "" when it returns none (or NULL).
    std::string Sql(const std::string& statement) {
        if (sqlite_pool_) {
            auto lease = sqlite_pool_->acquire({});
            EXPECT_TRUE(lease.has_value()) << statement;
            if (!lease) return "";
            SQLite::Statement query(lease->db(), statement);
            if (!query.executeStep() || query.getColumnCount() == 0 || query.getColumn(0).isNull()) return "";
            return query.getColumn(0).getString();
        }
        auto lease = postgres_pool_->acquire({});
        EXPECT_TRUE(lease.has_value()) << statement;
        if (!lease) return "";
        auto rows = lease->exec(statement);
        EXPECT_TRUE(rows.has_value()) << statement << ": " << rows.error().message;
        if (!rows || rows->size() == 0 || rows->columns() == 0) return "";
        return rows->text(0, 0);
    }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> sqlite_pool_;
    std::shared_ptr<storage::postgres::Pool> postgres_pool_;
    std::string postgres_url_;  // empty on SQLite
};

// Names each instantiated test after its engine.
inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace taruvo::test
