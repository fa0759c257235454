// The region rule selects the same students on both engines: SQLite's
// LOWER()/LIKE (ASCII letters fold, no escape character) and PostgreSQL's
// words for it (storage/postgres/dialect.cpp) agree on every kind of text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/region_filter.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/migrate.hpp"
#include "storage/sqlite/database.hpp"
#include "support/db.hpp"
#include "support/pg_database.hpp"
#include "support/test_server.hpp"

using namespace taruvo;
namespace pg = taruvo::storage::postgres;

namespace {

// Regions as schools type them: spellings of one regency, other letters'
// cases, LIKE's wildcards and a backslash as ordinary letters.
const std::vector<std::string> kStoredRegions = {
    "Kab. Banyumas", "kabupaten banyumas", "BANYUMAS", "Kota Semarang", "Kab. Semarang", "ÉLITE", "élite",
    "Pati_1",        "Pati-1",             "a\\b",     "ab",            "Kota Tegal",    "Tegal%",
};

// Fixture that fills one SQLite file and one PostgreSQL database with the same student rows, one
// per entry of kStoredRegions, so a region condition can be run on both engines and their
// selections compared as plain text. Skipping comes from test::PgDatabase.
class RegionCondition : public test::PgDatabase {
protected:
    void SetUp() override {
        test::PgDatabase::SetUp();
        // When the PostgreSQL base has skipped the test, nothing is prepared and dir_ stays empty,
        // so TearDown removes no directory.
        if (IsSkipped()) return;
        char tmpl[] = "/tmp/taruvo-region-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        {
            // This pool only creates and migrates the schema and is closed at the end of the
            // block; from then on test::Db works on the file through its own connection.
            auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 2);
            ASSERT_TRUE(pool.has_value());
            ASSERT_TRUE(storage::sqlite::Migrate(**pool, storage::sqlite::EmbeddedSchema(), {}).has_value());
            (void)(*pool)->close();
        }
        sqlite_ = std::make_unique<test::Db>(dir_ + "/cbt.db");
        postgres_ = Open();
        ASSERT_TRUE(pg::Migrate(*postgres_, pg::EmbeddedSchema(), {}).has_value());
        // Seeded students are deleted on both engines, so every selection below names only the
        // usernames s0, s1, … added here.
        const std::string remove_seeded = "DELETE FROM users WHERE role = 'student'";
        sqlite_->exec(remove_seeded);
        ASSERT_TRUE(postgres_->exec(remove_seeded).has_value());
        SQLite::Statement add(sqlite_->raw(), "INSERT INTO users (username, password_hash, full_name, role, cabang) "
                                              "VALUES (?, 'x', 'S', 'student', ?)");
        for (size_t i = 0; i < kStoredRegions.size(); ++i) {
            // Username "s" plus the index keeps the rows identical on both engines; for example
            // "Pati_1" is stored for s7 and "a\\b" for s9.
            const std::string username = "s" + std::to_string(i);
            add.reset();
            add.bind(1, username);
            add.bind(2, kStoredRegions[i]);
            add.exec();
            ASSERT_TRUE(postgres_->exec("INSERT INTO users (username, password_hash, full_name, role, cabang) "
                                        "VALUES ($1, 'x', 'S', 'student', $2)",
                                        {username, kStoredRegions[i]})
                            .has_value());
        }
    }
    void TearDown() override {
        // The SQLite connection is dropped before its directory is removed.
        sqlite_.reset();
        if (!dir_.empty()) test::RemoveTree(dir_);
    }

    // Binds the condition's exact text to the first placeholder and its pattern to the second,
    // then joins the matching usernames, sorted, with spaces. group_concat gives NULL when nothing
    // matches, which is returned as "".
    std::string SqliteSelection(const rules::RegionCondition& condition) {
        SQLite::Statement rows(sqlite_->raw(), "SELECT group_concat(username, ' ') FROM (SELECT username FROM users u "
                                               "WHERE role = 'student' AND " + condition.sql + " ORDER BY username)");
        rows.bind(1, condition.exact);
        rows.bind(2, condition.pattern);
        return rows.executeStep() && !rows.getColumn(0).isNull() ? rows.getColumn(0).getString() : "";
    }
    std::string PostgresSelection(const rules::RegionCondition& condition) {
        // The PostgreSQL side uses the dialect's own condition text with parameters from $1.
        // COLLATE "C" sorts by bytes, matching the SQLite subquery's default ordering, and
        // coalesce turns no match into "" as on SQLite.
        auto rows = postgres_->exec("SELECT coalesce(string_agg(username, ' ' ORDER BY username COLLATE \"C\"), '') "
                                    "FROM users u WHERE role = 'student' AND " + pg::RegionConditionSql(1),
                                    {condition.exact, condition.pattern});
        EXPECT_TRUE(rows.has_value()) << rows.error().message;
        // "<failed>" cannot equal any SQLite selection, so a failed query also fails the
        // comparison in the test.
        return rows ? rows->text(0, 0) : "<failed>";
    }

    std::string dir_;
    std::unique_ptr<test::Db> sqlite_;
    std::unique_ptr<pg::Connection> postgres_;
};

TEST_F(RegionCondition, BothEnginesSelectTheSameStudents) {
    const std::vector<std::string> typed = {"Kab. Banyumas", "banyumas", "KABUPATEN BANYUMAS", "Kota Semarang",
                                            "semarang",      "élite",    "ÉLITE",              "Pati_1",
                                            "pati_",         "a\\b",     "Tegal%",             "tegal"};
    // Each typed region must select at least one student on SQLite, so an agreement on empty
    // results cannot pass. PostgreSQL must then select exactly the same usernames in the same
    // order.
    for (const std::string& region : typed) {
        auto condition = rules::BuildRegionCondition(region);
        ASSERT_TRUE(condition.has_value()) << region;
        const std::string on_sqlite = SqliteSelection(*condition);
        EXPECT_FALSE(on_sqlite.empty()) << region;
        EXPECT_EQ(PostgresSelection(*condition), on_sqlite) << region;
    }
}

}  // namespace
