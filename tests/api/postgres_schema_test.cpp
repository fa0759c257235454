// The PostgreSQL schema: a fresh database gets the tables and columns the
// SQLite file has (so that a backup archive moves between the engines), the
// seed rows come once, a second start keeps what was changed, and several
// processes starting together on one database do not trip over each other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "rules/result_format.hpp"
#include "storage/postgres/connection.hpp"
#include "storage/postgres/migrate.hpp"
#include "storage/sqlite/database.hpp"
#include "support/db.hpp"
#include "support/pg_database.hpp"
#include "support/test_server.hpp"

using namespace taruvo;
namespace pg = taruvo::storage::postgres;

namespace {

// Table name → its column names in declared order.
using TableColumns = std::map<std::string, std::vector<std::string>>;

TableColumns sqlite_tables() {
    char tmpl[] = "/tmp/taruvo-pgschema-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    TableColumns tables;
    {
        auto pool = storage::sqlite::InitDB(dir + "/cbt.db", 2000, 2);
        EXPECT_TRUE(pool.has_value());
        EXPECT_TRUE(storage::sqlite::Migrate(**pool, storage::sqlite::EmbeddedSchema(), {}).has_value());
        (void)(*pool)->close();
        test::Db db(dir + "/cbt.db");
        SQLite::Statement columns(db.raw(),
                                  "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                                  "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid");
        while (columns.executeStep()) tables[columns.getColumn(0).getString()].push_back(columns.getColumn(1).getString());
    }
    test::RemoveTree(dir);
    return tables;
}

TableColumns postgres_tables(pg::Connection& connection) {
    auto rows = connection.exec(
        "SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = 'public' "
        "ORDER BY table_name, ordinal_position");
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    TableColumns tables;
    for (int i = 0; rows && i < rows->size(); ++i) tables[rows->text(i, 0)].push_back(rows->text(i, 1));
    return tables;
}

using PostgresSchema = test::PgDatabase;

TEST_F(PostgresSchema, FreshDatabaseHasTheTablesAndColumnsOfTheSqliteFile) {
    auto connection = Open();
    ASSERT_TRUE(pg::Migrate(*connection, pg::EmbeddedSchema(), {}).has_value());
    const TableColumns expected = sqlite_tables();
    ASSERT_EQ(expected.size(), 12u);
    TableColumns tables = postgres_tables(*connection);
    // PostgreSQL's own: the questions' version for the caches of every process.
    EXPECT_EQ(tables.erase("questions_version"), 1u);
    EXPECT_EQ(tables, expected);
}

TEST_F(PostgresSchema, SeveralProcessesStartingAtOnceAllSucceedAndSeedOnce) {
    constexpr int kStarters = 4;
    std::vector<std::string> errors(kStarters);
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
        starters.emplace_back([&, i] {
            auto connection = pg::Connection::Open(url_);
            if (!connection) {
                errors[i] = connection.error().message;
                return;
            }
            if (auto migrated = pg::Migrate(**connection, pg::EmbeddedSchema(), {}); !migrated)
                errors[i] = migrated.error().message;
        });
    }
    for (std::thread& starter : starters) starter.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");

    auto connection = Open();
    EXPECT_EQ(Text(*connection, "SELECT count(*) FROM users"), "13");
    EXPECT_EQ(Text(*connection, "SELECT count(*) FROM settings"), "11");
}

TEST_F(PostgresSchema, ASecondStartKeepsWhatWasChanged) {
    auto connection = Open();
    ASSERT_TRUE(pg::Migrate(*connection, pg::EmbeddedSchema(), {.admin = "first"}).has_value());
    ASSERT_TRUE(connection->exec("UPDATE settings SET value = 'SMA Kita' WHERE key = 'school_name'").has_value());
    ASSERT_TRUE(connection->exec("DELETE FROM users WHERE username = 'siswa06'").has_value());

    ASSERT_TRUE(pg::Migrate(*connection, pg::EmbeddedSchema(), {.admin = "second"}).has_value());
    EXPECT_EQ(Text(*connection, "SELECT password_hash FROM users WHERE username = 'admin'"), "first");
    EXPECT_EQ(Text(*connection, "SELECT value FROM settings WHERE key = 'school_name'"), "SMA Kita");
    // As on SQLite, the seed insert skips only rows that are there: a deleted
    // seed account comes back at the next start.
    EXPECT_EQ(Text(*connection, "SELECT count(*) FROM users"), "13");
}

// Times the database writes by itself have SQLite's CURRENT_TIMESTAMP form,
// so the one reader of stored times reads them the same on both engines.
TEST_F(PostgresSchema, TheDatabaseClockWritesSqlitesTextForm) {
    auto connection = Open();
    ASSERT_TRUE(pg::Migrate(*connection, pg::EmbeddedSchema(), {}).has_value());
    ASSERT_TRUE(connection->exec("INSERT INTO settings (key, value) VALUES ('probe', 'x')").has_value());
    const std::string written = Text(*connection, "SELECT updated_at FROM settings WHERE key = 'probe'");
    EXPECT_TRUE(std::regex_match(written, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << written;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LT(std::llabs(now - rules::ReadDatabaseClockTime(written).unix_seconds), 60) << written;
}

// Log-in names are compared without regard to case the way SQLite's NOCASE
// does it: ASCII letters fold, other letters do not, whatever the locale.
TEST_F(PostgresSchema, UsernameIndexFoldsAsciiLettersOnly) {
    auto connection = Open();
    ASSERT_TRUE(pg::Migrate(*connection, pg::EmbeddedSchema(), {}).has_value());
    const struct {
        std::string stored, typed;
        bool same;
    } cases[] = {{"Admin", "ADMIN", true}, {"siswa01", "Siswa01", true}, {"émile", "ÉMILE", false}};
    for (const auto& c : cases) {
        auto rows = connection->exec("SELECT lower($1::text COLLATE \"C\") = lower($2::text COLLATE \"C\")",
                                     {c.stored, c.typed});
        ASSERT_TRUE(rows.has_value()) << rows.error().message;
        EXPECT_EQ(rows->text(0, 0), c.same ? "t" : "f") << c.stored << " / " << c.typed;
    }
}

// A process caches the rendered question lists while the questions' version
// is unchanged; an edit made through any other process must move it, and
// only once that edit is committed (a cache filled from the old rows under
// the new version would never be refreshed).
TEST_F(PostgresSchema, AQuestionEditThroughAnyConnectionMovesTheVersionWhenCommitted) {
    auto reader = Open();
    auto writer = Open();
    ASSERT_TRUE(pg::Migrate(*reader, pg::EmbeddedSchema(), {}).has_value());
    auto version = [&] { return std::stoll(Text(*reader, "SELECT version FROM questions_version")); };
    auto run = [&](const std::string& sql) {
        auto done = writer->exec(sql);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().message;
    };
    run("INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B', 'Bank', 1)");
    const long long before = version();

    run("BEGIN");
    run("INSERT INTO questions (bank_id, question_text, correct_answer) VALUES (1, 'Soal', 'A')");
    EXPECT_EQ(version(), before) << "an edit not yet committed";
    run("COMMIT");
    const long long inserted = version();
    EXPECT_GT(inserted, before);

    run("UPDATE questions SET question_text = 'Soal baru'");
    const long long updated = version();
    EXPECT_GT(updated, inserted);

    run("BEGIN");
    run("DELETE FROM questions");
    run("ROLLBACK");
    EXPECT_EQ(version(), updated) << "an edit rolled back";

    run("DELETE FROM questions");
    EXPECT_GT(version(), updated);
}

TEST(PostgresSchemaText, SplitsAtSemicolonsThatEndALineAndDropsComments) {
    const auto statements = pg::SplitStatements("-- a comment;\nCREATE TABLE a (x TEXT DEFAULT ';');\n\n"
                                                "INSERT INTO a VALUES\n    ('b');\n");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], "CREATE TABLE a (x TEXT DEFAULT ';');\n");
    EXPECT_EQ(statements[1], "INSERT INTO a VALUES\n    ('b');\n");
}

}  // namespace
