// Students' answers saved into one PostgreSQL database from several
// connections at once, as several server processes do: no deadlock, no lost
// answer, and a save either lands before the grading (which counts it) or is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/postgres/answer_saves.hpp"
#include "storage/postgres/migrate.hpp"
#include "support/pg_database.hpp"

using namespace taruvo;
namespace pg = taruvo::storage::postgres;
using repository::AnswerSave;
using repository::StudentAnswerItem;

namespace {

// Drives pg::SaveAnswers and pg::LockSessionForGrading against a PostgreSQL test database from
// several threads. The fixture migrates the embedded schema and seeds one bank of kQuestions
// questions, one exam and one session per seeded student. It then opens a pool of 16 connections,
// and each Save takes its own lease with a 30 second deadline. Tests read student_answers back
// through separate connections from Open to see what landed. kQuestions is the count every full
// batch and every per-session total is compared against.
constexpr int kQuestions = 20;

class PostgresAnswers : public test::PgDatabase {
protected:
    void SetUp() override {
        test::PgDatabase::SetUp();
        // With no PostgreSQL available, the base fixture skips the test, and nothing here may
        // touch a database.
        if (IsSkipped()) return;
        auto setup = Open();
        ASSERT_TRUE(pg::Migrate(*setup, pg::EmbeddedSchema(), {}).has_value());
        // An ASSERT inside the lambda returns only from the lambda. A failed statement is
        // recorded, but the later statements still run.
        auto run = [&](const std::string& sql) { ASSERT_TRUE(setup->exec(sql).has_value()) << sql; };
        run("INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B', 'Bank', 1)");
        // generate_series gives question ids 1 to kQuestions, the ids the batches below use.
        run("INSERT INTO questions (id, bank_id, question_text, correct_answer) "
            "SELECT n, 1, 'Soal ' || n, 'A' FROM generate_series(1, " + std::to_string(kQuestions) + ") AS n");
        run("INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'T')");
        // The six seeded students (ids 8 to 13) each have session id - 7.
        run("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) "
            "SELECT id - 7, 1, id, 'T' FROM users WHERE role = 'student'");
        // 16 connections exceed the eight saver threads of the first test, so no save waits on the
        // pool itself.
        pool_ = std::make_unique<pg::Pool>(url_, 16);
    }

    // The lease lives until this function returns, so each save runs on a connection of its own.
    // An acquire failure comes back as the save's error.
    Result<AnswerSave> Save(int64_t session_id, std::vector<StudentAnswerItem> items) {
        auto lease = pool_->acquire(Context(std::chrono::seconds(30)));
        if (!lease) return fail(lease.error());
        return pg::SaveAnswers(*lease, session_id, std::move(items));
    }

    std::unique_ptr<pg::Pool> pool_;
};

TEST_F(PostgresAnswers, SavesFromManyConnectionsAtOnceNeitherDeadlockNorLoseAnAnswer) {
    // Each thread makes this many saves.
    constexpr int kRounds = 25;
    // Threads 0-3 share session 1, each batch in its own shuffled order;
    // threads 4-7 each have a session of their own (2 to 5).
    auto session_of = [](int thread) { return thread < 4 ? 1 : thread - 2; };
    // Each thread writes only its own slot, so no lock is needed. The slots are read only after
    // every join.
    std::vector<std::string> errors(8);
    std::vector<std::thread> savers;
    for (int t = 0; t < 8; ++t) {
        savers.emplace_back([&, t] {
            // Seeding with the thread index gives each thread a different but repeatable order.
            // Threads sharing session 1 then touch the same rows in differing orders, which is
            // where a deadlock would appear.
            std::mt19937 order(static_cast<unsigned>(t));
            // A thread stops after its first failure so the recorded error is the first one.
            for (int round = 0; round < kRounds && errors[t].empty(); ++round) {
                std::vector<StudentAnswerItem> batch;
                // The answer text names writer and round. For example, thread 5 in its last round
                // writes "5-24" for every question.
                for (int q = 1; q <= kQuestions; ++q) batch.push_back({q, std::to_string(t) + "-" + std::to_string(round)});
                std::shuffle(batch.begin(), batch.end(), order);
                auto saved = Save(session_of(t), batch);
                if (!saved) errors[t] = saved.error().message;
                else if (*saved != AnswerSave::Saved) errors[t] = "not saved";
            }
        });
    }
    for (std::thread& saver : savers) saver.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");

    auto check = Open();
    for (int t = 4; t < 8; ++t) {
        const std::string session = std::to_string(session_of(t));
        // A session with a single writer must end with that writer's last round for all questions.
        // For example, thread 6 writes session 4 and ends with "6-24".
        const std::string last = std::to_string(t) + "-" + std::to_string(kRounds - 1);
        EXPECT_EQ(Text(*check, "SELECT count(*) FROM student_answers WHERE session_id = " + session + " AND selected_answer = '" + last + "'"),
                  std::to_string(kQuestions))
            << "session " << session;
    }
    // Four writers shared session 1, yet it holds exactly one row per question, so repeated saves
    // replace rather than add.
    EXPECT_EQ(Text(*check, "SELECT count(*) FROM student_answers WHERE session_id = 1"), std::to_string(kQuestions));
    // Five sessions were written, 5 × 20 = 100 rows, and session 6 stays empty for the next test.
    EXPECT_EQ(Text(*check, "SELECT count(*) FROM student_answers"), std::to_string(5 * kQuestions));
}

TEST_F(PostgresAnswers, ASaveLandsBeforeTheGradingThatCountsItOrIsRefused) {
    constexpr int64_t kSession = 6;
    std::vector<AnswerSave> outcomes;
    std::string save_error;
    // One answer per question with a short pause, so the grading falls in the middle of the
    // stream. outcomes belongs to this thread until the join.
    std::thread saver([&] {
        for (int q = 1; q <= kQuestions; ++q) {
            auto saved = Save(kSession, {{q, "A"}});
            if (!saved) {
                save_error = saved.error().message;
                return;
            }
            outcomes.push_back(*saved);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    // The grading starts once a few answers are in, while saves go on.
    auto grader = Open();
    // The grader polls through its own connection and sees only committed saves.
    auto answers_in = [&] { return std::stoll(Text(*grader, "SELECT count(*) FROM student_answers WHERE session_id = 6")); };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The grading waits for five answers, giving up after 20 seconds.
    while (answers_in() < 5 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto lease = pool_->acquire(Context(std::chrono::seconds(30)));
    ASSERT_TRUE(lease.has_value());
    // The lock taken next is held until COMMIT. The count and the status change share its
    // transaction.
    ASSERT_TRUE(lease->exec("BEGIN").has_value());
    auto status = pg::LockSessionForGrading(*lease, kSession);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, "in_progress");
    auto counted = lease->exec("SELECT count(*) FROM student_answers WHERE session_id = 6");
    ASSERT_TRUE(counted.has_value());
    // Completing inside the locked transaction means any save after COMMIT finds the session
    // completed.
    ASSERT_TRUE(lease->exec("UPDATE exam_sessions SET status = 'completed' WHERE id = 6").has_value());
    ASSERT_TRUE(lease->exec("COMMIT").has_value());
    saver.join();

    ASSERT_EQ(save_error, "");
    ASSERT_EQ(outcomes.size(), static_cast<size_t>(kQuestions));
    const auto saved = std::count(outcomes.begin(), outcomes.end(), AnswerSave::Saved);
    const auto refused = std::count(outcomes.begin(), outcomes.end(), AnswerSave::SessionCompleted);
    // Every save ends as Saved or SessionCompleted and none fails.
    EXPECT_EQ(saved + refused, kQuestions);
    // Every acknowledged save was counted by the grading, and nothing landed after it.
    EXPECT_EQ(counted->text(0, 0), std::to_string(saved));
    EXPECT_EQ(Text(*grader, "SELECT count(*) FROM student_answers WHERE session_id = 6"), std::to_string(saved));
    // Refused saves come only after the grading: the outcomes are saves, then refusals.
    EXPECT_TRUE(std::is_partitioned(outcomes.begin(), outcomes.end(), [](AnswerSave s) { return s == AnswerSave::Saved; }));
}

// A save that arrives while a grading holds the session waits for it, then
// finds the session completed and stores nothing.
TEST_F(PostgresAnswers, ASaveDuringTheGradingWaitsAndIsRefused) {
    auto lease = pool_->acquire(Context(std::chrono::seconds(30)));
    ASSERT_TRUE(lease.has_value());
    ASSERT_TRUE(lease->exec("BEGIN").has_value());
    ASSERT_TRUE(pg::LockSessionForGrading(*lease, 3).has_value());

    // The placeholder error shows in the failure message if the thread never assigned a result.
    Result<AnswerSave> during = fail(Error::internal("not run"));
    std::thread saver([&] { during = Save(3, {{1, "A"}, {2, "B"}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the save reaches the session's lock
    ASSERT_TRUE(lease->exec("UPDATE exam_sessions SET status = 'completed' WHERE id = 3").has_value());
    ASSERT_TRUE(lease->exec("COMMIT").has_value());
    saver.join();

    ASSERT_TRUE(during.has_value()) << during.error().message;
    // The waiting save is refused with an outcome, not an error.
    EXPECT_EQ(*during, AnswerSave::SessionCompleted);
    auto check = Open();
    EXPECT_EQ(Text(*check, "SELECT count(*) FROM student_answers WHERE session_id = 3"), "0");
}

TEST_F(PostgresAnswers, ASaveForAMissingSessionStoresNothing) {
    // A session id with no row gives SessionMissing rather than an error.
    auto saved = Save(999, {{1, "A"}});
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, AnswerSave::SessionMissing);
    auto check = Open();
    EXPECT_EQ(Text(*check, "SELECT count(*) FROM student_answers"), "0");
}

}  // namespace
