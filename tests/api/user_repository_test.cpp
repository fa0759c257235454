// The user store and the schema's constraints, on a real database file.
#include <gtest/gtest.h>

#include "storage/sqlite/database.hpp"
#include "repository/user_repository.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {

class UserStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces XXXXXX in place, giving each test its own directory, so the template
        // must be a writable array.
        char tmpl[] = "/tmp/taruvo-users-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 4);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        // Users such as admin and siswa01 are never inserted in this fixture, so they come from
        // this migration.
        ASSERT_TRUE(storage::sqlite::Migrate(*pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
        users_ = storage::sqlite::NewUserRepository(pool_);
        db_ = std::make_unique<test::Db>(dir_ + "/cbt.db");
        // Seeds a bank, an exam, and session 10 for siswa01 with one result, which the delete and
        // constraint tests rely on; created_by 1 makes user 1 the owner of the bank.
        db_->exec(R"(
            INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B1', 'Bank', 1);
            INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'ABCDEF');
            INSERT INTO exam_sessions (id, exam_id, user_id, token_used)
                SELECT 10, 1, id, 'ABCDEF' FROM users WHERE username = 'siswa01';
            INSERT INTO results (session_id, user_id, exam_id) SELECT 10, user_id, 1 FROM exam_sessions WHERE id = 10;
        )");
    }
    void TearDown() override {
        // The test's own connection and the repository are released before the pool is closed and
        // the directory removed.
        db_.reset();
        users_.reset();
        (void)pool_->close();
        test::RemoveTree(dir_);
    }
    int64_t id_of(const std::string& username) { return db_->integer("SELECT id FROM users WHERE username = '" + username + "'"); }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
    std::shared_ptr<repository::UserRepository> users_;
    std::unique_ptr<test::Db> db_;
};

}  // namespace

TEST_F(UserStore, LookupByNameIgnoresCaseAndTrims) {
    // Leading and trailing spaces are trimmed and case is ignored, so "  SISWA05 " finds siswa05.
    auto user = users_->GetByUsername({}, "  SISWA05 ");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->Username, "siswa05");
    EXPECT_EQ(user->Cabang, "Kab. Banyumas");
    // An unset gender reads as an empty string.
    EXPECT_EQ(user->Gender, "");
    // The lower bound shows the creation time was read as Unix seconds rather than left at zero.
    EXPECT_GT(user->CreatedAt.unix_seconds, 1700000000);
    // An unknown name and an unknown id both give NotFound rather than an empty user.
    EXPECT_EQ(users_->GetByUsername({}, "nobody").error().kind, ErrorKind::NotFound);
    EXPECT_EQ(users_->GetByID({}, 99999).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(users_->GetByID({}, id_of("admin"))->Role, "admin");
}

TEST_F(UserStore, NullOptionalColumnsReadAsEmpty) {
    // Columns inserted as NULL must come back as empty strings, not as errors.
    db_->exec("INSERT INTO users (username, password_hash, full_name, role, class_name, school, cabang, nisn) "
              "VALUES ('lama', 'p', 'Lama', 'student', NULL, NULL, NULL, NULL)");
    auto user = users_->GetByUsername({}, "lama");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->ClassName, "");
    EXPECT_EQ(user->School, "");
    EXPECT_EQ(user->NISN, "");
}

TEST_F(UserStore, CreateStoresFieldsAndRefusesDuplicates) {
    repository::User user;
    user.Username = "siswa99";
    user.PasswordHash = "rahasia";
    user.FullName = "Siswa Baru";
    user.Role = "student";
    user.ClassName = "X 1";
    user.NISN = "0012345678";
    // On success, Create fills user.ID from the new row, which the checks below use.
    ASSERT_TRUE(users_->Create({}, user).has_value());
    EXPECT_GT(user.ID, 0);
    // NISN is stored as text, so its leading zeros survive.
    EXPECT_EQ(db_->text("SELECT nisn FROM users WHERE id = " + std::to_string(user.ID)), "0012345678");
    EXPECT_FALSE(users_->Create({}, user).has_value());  // same username

    repository::User bad = user;
    bad.Username = "peran-aneh";
    bad.Role = "superuser";
    EXPECT_FALSE(users_->Create({}, bad).has_value());  // role check
}

TEST_F(UserStore, DeleteRemovesStudentsOnlyWithTheirSessions) {
    // Deleting an admin reports success but leaves the row in place, because only students are
    // removed.
    ASSERT_TRUE(users_->Delete({}, id_of("admin")).has_value());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM users WHERE username = 'admin'"), 1);

    ASSERT_TRUE(users_->Delete({}, id_of("siswa01")).has_value());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM users WHERE username = 'siswa01'"), 0);
    // Removing siswa01 also removes its session 10 and the result tied to that session.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions WHERE id = 10"), 0);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM results"), 0);
}

TEST_F(UserStore, PasswordUpdateOnlyForStudents) {
    ASSERT_TRUE(users_->UpdatePassword({}, id_of("siswa02"), "baru123").has_value());
    EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = 'siswa02'"), "baru123");
    // For an admin the call succeeds, but the stored hash stays the value it had before.
    ASSERT_TRUE(users_->UpdatePassword({}, id_of("admin"), "baru123").has_value());
    EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = 'admin'"), "guava738");
    // An id with no user is not an error either.
    EXPECT_TRUE(users_->UpdatePassword({}, 99999, "x").has_value());
}

TEST_F(UserStore, SchemaConstraintsHold) {
    // One session per student and exam, one answer per question and session.
    EXPECT_THROW(db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT 1, user_id, 'X' FROM exam_sessions WHERE id = 10"),
                 SQLite::Exception);
    // Question 1 in bank 1 gives the answer rows a question to point at.
    db_->exec("INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES (1, 1, 'Soal', 'A')");
    db_->exec("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (10, 1, 'A')");
    // A second answer for the same session and question breaks the uniqueness rule.
    EXPECT_THROW(db_->exec("INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES (10, 1, 'B')"),
                 SQLite::Exception);
    // A bank that an exam uses cannot be deleted; a user who made a bank neither.
    db_->exec("PRAGMA foreign_keys = ON");
    EXPECT_THROW(db_->exec("DELETE FROM question_banks WHERE id = 1"), SQLite::Exception);
    // User 1 is the creator of bank 1 as seeded in SetUp, so the user cannot be deleted.
    EXPECT_THROW(db_->exec("DELETE FROM users WHERE id = 1"), SQLite::Exception);
}
