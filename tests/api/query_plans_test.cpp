// The queries of exam day's hot paths (every request's login check, the
// access rule, the state read, the start, the proctor's monitoring list) must
// find their rows through an index: a full scan of sessions, answers or
// users grows with every student and every exam the school has ever held.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "common/crypto.hpp"
#include "storage/sqlite/database.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/user_repository.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {

// Tables that grow with students and exams; the small ones (settings,
// banks, exams, stages) may be read whole.
bool grows(const std::string& table) {
    for (const char* name : {"users", "exam_sessions", "student_answers", "questions", "auth_sessions", "results",
                             "session_violations", "session_snapshots"})
        if (table == name) return true;
    return false;
}

// "SCAN t" and "SCAN t USING [COVERING] INDEX i" both visit every row;
// only "SEARCH" narrows down.
std::vector<std::string> full_scans(SQLite::Database& db, const std::string& sql) {
    std::vector<std::string> scans;
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + sql);
    while (plan.executeStep()) {
        std::string detail = plan.getColumn(3).getString();
        if (!detail.starts_with("SCAN ")) continue;
        std::string table = detail.substr(5, detail.find(' ', 5) - 5);
        if (grows(table)) scans.push_back(detail);
    }
    return scans;
}

}  // namespace

TEST(QueryPlans, ExamDayQueriesUseIndexes) {
    char tmpl[] = "/tmp/taruvo-plans-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    {
        // One connection, so every statement the reads below prepare stays in
        // its cache for the look afterwards.
        auto pool = storage::sqlite::InitDB(dir + "/cbt.db", 2000, 1);
        ASSERT_TRUE(pool.has_value());
        ASSERT_TRUE(storage::sqlite::Migrate(**pool, storage::sqlite::EmbeddedSchema(), {}).has_value());
        test::Db db(dir + "/cbt.db");
        db.exec(R"(
            INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B1', 'Bank', 1);
            INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer)
                VALUES (1, 'Soal', 'PG', '[]', 'A');
            INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'ABCDEF');
            INSERT INTO exam_sessions (id, exam_id, user_id, token_used)
                SELECT 10, 1, id, 'ABCDEF' FROM users WHERE username = 'siswa01';
            INSERT INTO student_answers (session_id, question_id, selected_answer)
                SELECT 10, id, 'A' FROM questions;
        )");
        auto users = storage::sqlite::NewUserRepository(*pool);
        auto exams = storage::sqlite::NewExamRepository(*pool);
        auto banks = storage::sqlite::NewBankRepository(*pool);
        const Context ctx;
        const int64_t student = db.integer("SELECT id FROM users WHERE username = 'siswa01'");
        const std::string token_hash = crypto::sha256_hex("token");
        ASSERT_TRUE(users->CreateAuthSession(ctx, token_hash, student, 3600).has_value());

        ASSERT_TRUE(users->GetUserByAuthSession(ctx, token_hash).has_value());
        ASSERT_TRUE(users->GetByUsername(ctx, "SISWA01").has_value());  // the login's lookup
        ASSERT_TRUE(exams->GetSessionOwner(ctx, 10).has_value());
        ASSERT_TRUE(exams->GetSessionByID(ctx, 10).has_value());
        ASSERT_TRUE(exams->GetExamByID(ctx, 1).has_value());
        ASSERT_TRUE(exams->GetExamByToken(ctx, "ABCDEF").has_value());
        ASSERT_TRUE(exams->GetSession(ctx, 1, student).has_value());
        ASSERT_TRUE(exams->GetSessionAnswers(ctx, 10).has_value());
        ASSERT_TRUE(banks->GetQuestionsByBankID(ctx, 1).has_value());
        ASSERT_TRUE(exams->RecordViolation(ctx, 10, "tab_switch", "").has_value());
        ASSERT_TRUE(exams->GetMonitoringSessions(ctx, 1, "").has_value());

        auto lease = (*pool)->acquire(ctx);
        ASSERT_TRUE(lease.has_value());
        sqlite3* handle = lease->db().getHandle();
        int statements = 0;
        for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt)) {
            const std::string sql = sqlite3_sql(stmt);
            if (sql.starts_with("PRAGMA")) continue;
            ++statements;
            EXPECT_EQ(full_scans(db.raw(), sql), std::vector<std::string>{}) << sql;
        }
        EXPECT_GE(statements, 10);
    }
    test::RemoveTree(dir);
}
