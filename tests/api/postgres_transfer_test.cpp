// The backup archive's database moves between the engines: a SQLite file
// (as a school's archive holds it) copied into PostgreSQL and back comes out
// the same, value for value and storage class for storage class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "storage/postgres/migrate.hpp"
#include "storage/postgres/sqlite_transfer.hpp"
#include "storage/sqlite/database.hpp"
#include "support/db.hpp"
#include "support/pg_database.hpp"
#include "support/test_server.hpp"

using namespace taruvo;
namespace pg = taruvo::storage::postgres;

namespace {

// A text with everything COPY's format must escape, and letters beyond ASCII.
constexpr const char* kAwkwardText = "baris\tsatu\nbaris dua\\r\r <b>'kutip'</b> \"ganda\" Ünsal ÉÈ";

// Each test gets its own temporary folder for SQLite files and an open, migrated PostgreSQL
// connection that it copies into and out of.
class PostgresTransfer : public test::PgDatabase {
protected:
    void SetUp() override {
        test::PgDatabase::SetUp();
        // When the base fixture skipped (no cluster), nothing is opened and dir_ stays empty, so
        // TearDown removes no folder.
        if (IsSkipped()) return;
        char tmpl[] = "/tmp/taruvo-transfer-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        postgres_ = Open();
        // Migrating first gives PostgreSQL the seeded schema, so a restore must replace rows that
        // are already there rather than fill empty tables.
        ASSERT_TRUE(pg::Migrate(*postgres_, pg::EmbeddedSchema(), {}).has_value());
    }
    void TearDown() override {
        // Runs after a failed assertion too, so a test that stops half-way still leaves no folder
        // behind.
        if (!dir_.empty()) test::RemoveTree(dir_);
    }

    // A migrated SQLite file at `name` in the test's folder.
    std::string SqliteFile(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        // The pool is closed before the path is returned, so the test::Db opened on the file next
        // is its only user.
        auto pool = storage::sqlite::InitDB(path, 2000, 2);
        EXPECT_TRUE(pool.has_value());
        EXPECT_TRUE(storage::sqlite::Migrate(**pool, storage::sqlite::EmbeddedSchema(), {}).has_value());
        (void)(*pool)->close();
        return path;
    }

    // Empty until SetUp makes the folder; TearDown removes it and everything in it.
    std::string dir_;
    std::unique_ptr<pg::Connection> postgres_;
};

// A school's data: a row in every table, ids with gaps, NULLs, fractions,
// awkward texts and a time written with its zone.
void fill_school_data(test::Db& db) {
    // Ids 40 and 57 leave gaps; 57 is the highest user id, which is why the restore test expects
    // the next user to get 58.
    db.exec("INSERT INTO users (id, username, password_hash, full_name, role, class_name, cabang) VALUES "
            "(40, 'guru01', 'x', 'Guru Satu', 'teacher', NULL, 'Kab. Pati'),"
            "(57, 'siswa99', '123456', 'Siswa Sembilan', 'student', 'XII IPA 1', 'Kota Semarang')");
    db.exec("INSERT INTO question_banks (id, code, title, description, created_by) VALUES (7, 'MTK', 'Matematika', NULL, 40)");
    SQLite::Statement question(db.raw(),
                               "INSERT INTO questions (id, bank_id, question_text, question_type, options, correct_answer, "
                               "score_weight) VALUES (?, 7, ?, 'PG', '[{\"key\":\"A\",\"text\":\"satu\"}]', 'A', ?)");
    // A third has no short decimal form, so it only survives the round trip if every bit of the
    // double is carried; 19 is the highest question id, so the next one is 20.
    const std::vector<std::pair<int, double>> weights = {{11, 0.1}, {12, 2.5}, {19, 1.0 / 3.0}};
    for (const auto& [id, weight] : weights) {
        // The statement is reset before binding so the same prepared insert runs once per weight.
        question.reset();
        question.bind(1, id);
        question.bind(2, kAwkwardText);
        question.bind(3, weight);
        question.exec();
    }
    // A start time with its zone offset checks that the text is carried as written, not turned
    // into a timestamp.
    db.exec("INSERT INTO exams (id, bank_id, title, token, start_time, end_time) VALUES "
            "(3, 7, 'PTS', 'TOKEN1', '2026-03-02T07:30:00+07:00', NULL)");
    db.exec("INSERT INTO exam_stages (id, exam_id, stage_name, bank_id) VALUES (5, 3, 'Tahap 1', 7)");
    db.exec("INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status, end_time) VALUES "
            "(21, 3, 57, 'TOKEN1', 'completed', '2026-03-02 01:15:00')");
    SQLite::Statement answer(db.raw(),
                             "INSERT INTO student_answers (session_id, question_id, selected_answer, is_correct, score) "
                             "VALUES (21, ?, ?, ?, ?)");
    answer.bind(1, 11);
    answer.bind(2, kAwkwardText);
    answer.bind(3, 0);
    answer.bind(4, 0.0);
    answer.exec();
    // Reset before the second row's binds, or exec would not run the statement again.
    answer.reset();
    answer.bind(1, 12);
    // bind with no value binds NULL.
    answer.bind(2);  // not answered
    answer.bind(3, 1);
    answer.bind(4, 2.5);
    answer.exec();
    db.exec("INSERT INTO session_violations (session_id, violation_type, details) VALUES (21, 'tab_switch', NULL)");
    db.exec("INSERT INTO session_snapshots (session_id, snapshot_url) VALUES (21, '/uploads/snapshots/a.jpg')");
    // Fractions written to the last digit so a float rounded on the way shows up as a different
    // value.
    db.exec("INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed) VALUES "
            "(21, 57, 3, 2.5, 3.8333333333333335, 65.21739130434783, 0)");
    db.exec("INSERT INTO auth_sessions (token_hash, user_id, expires_at) VALUES ('abc', 40, '2026-03-03 00:00:00')");
    // The school name is a seed row, so it is updated rather than inserted.
    db.exec("UPDATE settings SET value = 'SMA N 1 Pati' WHERE key = 'school_name'");
}

// Every row of every table, each value with its storage class, in id order.
std::vector<std::string> everything(test::Db& db) {
    std::vector<std::string> lines;
    // Each table's rows are sorted by their first column, so both files list rows in the same
    // order whatever order they were written in.
    for (const char* table : pg::kTablesInOrder) {
        SQLite::Statement rows(db.raw(), std::string("SELECT * FROM ") + table + " ORDER BY 1");
        while (rows.executeStep()) {
            std::string line = table;
            for (int i = 0; i < rows.getColumnCount(); ++i) {
                // The storage class code goes into each line, so an integer that came back as text
                // or a real that came back as an integer makes the lists differ.
                SQLite::Column value = rows.getColumn(i);
                // A fraction to the last bit, not SQLite's 15 digits.
                const std::string shown = value.isNull()                    ? "NULL"
                                          : value.getType() == SQLITE_FLOAT ? fmt::format("{}", value.getDouble())
                                                                            : value.getString();
                line += std::string(" | ") + rows.getColumnName(i) + ":" + std::to_string(value.getType()) + ":" + shown;
            }
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(PostgresTransfer, ASqliteFileCopiedIntoPostgresAndBackIsTheSame) {
    test::Db school(SqliteFile("school.db"));
    fill_school_data(school);

    // Into PostgreSQL, then out into a second, freshly migrated SQLite file, so the comparison
    // covers both directions.
    auto restored = pg::CopySqliteIntoPostgres(school.raw(), *postgres_);
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    test::Db back(SqliteFile("back.db"));
    auto copied = pg::CopyPostgresIntoSqlite(*postgres_, back.raw());
    ASSERT_TRUE(copied.has_value()) << copied.error().message;

    const auto expected = everything(school);
    // Guards against two empty lists comparing equal.
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(everything(back), expected);
}

TEST_F(PostgresTransfer, TheRestoredRowsReplaceWhatWasThereAndIdsContinueAfterThem) {
    ASSERT_TRUE(postgres_->exec("INSERT INTO users (username, password_hash, full_name, role) "
                                "VALUES ('lama', 'x', 'Akun Lama', 'teacher')")
                    .has_value());
    test::Db school(SqliteFile("school.db"));
    fill_school_data(school);
    ASSERT_TRUE(pg::CopySqliteIntoPostgres(school.raw(), *postgres_).has_value());

    // The account added before the restore is gone: the file's rows replace the table's rows
    // rather than joining them.
    EXPECT_EQ(Text(*postgres_, "SELECT count(*) FROM users WHERE username = 'lama'"), "0");
    EXPECT_EQ(Text(*postgres_, "SELECT count(*) FROM users"), std::to_string(school.integer("SELECT count(*) FROM users")));
    // 58 is one past the highest restored user id, 57, so the id sequence was moved past the
    // copied rows.
    EXPECT_EQ(Text(*postgres_, "INSERT INTO users (username, password_hash, full_name, role) "
                               "VALUES ('baru', 'x', 'Akun Baru', 'teacher') RETURNING id"),
              "58");
    // 20 is one past the highest restored question id, 19.
    EXPECT_EQ(Text(*postgres_, "INSERT INTO questions (bank_id, question_text, correct_answer) "
                               "VALUES (7, 'baru', 'A') RETURNING id"),
              "20");
}

TEST_F(PostgresTransfer, AFailedRestoreLeavesPostgresAsItWas) {
    test::Db broken(SqliteFile("broken.db"));
    // An answer to a question that does not exist: PostgreSQL's foreign key
    // refuses it (the file was written with enforcement off).
    broken.exec("PRAGMA foreign_keys = OFF");
    broken.exec("INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B', 'Bank', 1)");
    broken.exec("INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'U', 'T')");
    broken.exec("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) VALUES (1, 1, 1, 'T')");
    broken.exec("INSERT INTO student_answers (session_id, question_id) VALUES (1, 999)");
    // A marker value set before the restore; finding it unchanged afterwards shows the failed copy
    // was undone as a whole.
    ASSERT_TRUE(postgres_->exec("UPDATE settings SET value = 'tetap' WHERE key = 'school_name'").has_value());

    auto restored = pg::CopySqliteIntoPostgres(broken.raw(), *postgres_);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(Text(*postgres_, "SELECT value FROM settings WHERE key = 'school_name'"), "tetap");
    // The file's exam row, which has nothing wrong with it, is not left behind either.
    EXPECT_EQ(Text(*postgres_, "SELECT count(*) FROM exams"), "0");
}

}  // namespace
