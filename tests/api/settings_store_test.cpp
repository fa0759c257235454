// The settings repository's contract, held by both storage engines: the same
// calls give the same answers on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/postgres/migrate.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {

// Runs one set of repository tests against both the SQLite and the PostgreSQL settings repository,
// chosen by the test parameter. SetUp builds a migrated, seeded database for the chosen engine and
// keeps only the SettingsRepository it returns. SQLite gets a fresh temporary directory and a Pool
// that the fixture itself closes. PostgreSQL gets a new database on a shared cluster and is
// skipped when no cluster is available. TearDown drops the repository first and then closes the
// pool and removes the directory, and does each of these only where the engine created one.
class SettingsStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            // mkdtemp replaces the XXXXXX in place and creates the directory, so every run gets
            // its own database file.
            char tmpl[] = "/tmp/taruvo-settings-XXXXXX";
            dir_ = ::mkdtemp(tmpl);
            auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 2);
            ASSERT_TRUE(pool.has_value());
            sqlite_pool_ = *pool;
            // Migrating with the embedded schema also seeds the rows that the tests below read
            // back, such as max_violations.
            ASSERT_TRUE(storage::sqlite::Migrate(*sqlite_pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
            settings_ = storage::sqlite::NewSettingsRepository(sqlite_pool_);
            return;
        }
        test::PgCluster* cluster = test::PgCluster::Shared();
        // GTEST_SKIP inside SetUp skips the test body, so the PostgreSQL cases report as skipped
        // rather than failed on machines without a cluster.
        if (!cluster) GTEST_SKIP() << test::PgCluster::UnavailableReason();
        // Each test gets its own database, so writes in one case never reach another.
        const std::string url = cluster->NewDatabase();
        auto connection = storage::postgres::Connection::Open(url);
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(storage::postgres::Migrate(**connection, storage::postgres::EmbeddedSchema(), {}).has_value());
        settings_ = storage::postgres::NewSettingsRepository(std::make_shared<storage::postgres::Pool>(url, 2));
    }
    void TearDown() override {
        // The repository is released before the pool is closed, so nothing holds the pool while it
        // shuts down.
        settings_.reset();
        if (sqlite_pool_) (void)sqlite_pool_->close();
        // dir_ stays empty for PostgreSQL, so only the SQLite case removes a directory.
        if (!dir_.empty()) test::RemoveTree(dir_);
    }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> sqlite_pool_;
    std::shared_ptr<repository::SettingsRepository> settings_;
};

TEST_P(SettingsStore, AMissingKeyIsNotFoundAndASeededOneIsThere) {
    auto missing = settings_->Get({}, "tidak_ada");
    ASSERT_FALSE(missing.has_value());
    // A missing key must come back as an error of kind NotFound, not as an empty value.
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    auto seeded = settings_->Get({}, "max_violations");
    ASSERT_TRUE(seeded.has_value());
    EXPECT_EQ(*seeded, "5");
}

TEST_P(SettingsStore, ValuesAreStoredAsGivenAndOverwritten) {
    // The value mixes a tab, a newline, a backslash, markup, single quotes and a non-ASCII letter,
    // so any quoting or escaping by either engine would show.
    const std::string awkward = "Baris\tsatu\nbaris dua \\ <b>'kutip'</b> Ünsal";
    ASSERT_TRUE(settings_->Set({}, "announcement", awkward).has_value());
    ASSERT_TRUE(settings_->SetMultiple({}, {{"school_name", "SMA N 1"}, {"warna", ""}}).has_value());
    ASSERT_TRUE(settings_->Set({}, "school_name", "SMA N 2").has_value());

    auto all = settings_->GetAll({});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->at("announcement"), awkward);
    EXPECT_EQ(all->at("school_name"), "SMA N 2");
    EXPECT_EQ(all->at("warna"), "");
    EXPECT_EQ(all->at("max_violations"), "5");
    // The 11 seeded keys plus the new key warna make 12. The other keys written here only
    // overwrite seeded rows, and overwriting adds no row.
    EXPECT_EQ(all->size(), 12u);
}

// The name generator returns the parameter itself, so results read as sqlite or postgres instead
// of a numeric index.
INSTANTIATE_TEST_SUITE_P(Engines, SettingsStore, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
