// Batch creation of questions, as the Word import uses it: all or nothing.
#include <gtest/gtest.h>

#include "storage/sqlite/database.hpp"
#include "repository/bank_repository.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {
// Each test gets a fresh directory under /tmp holding its own database file, with the embedded
// schema applied and one bank "B" created through the repository; `db_` opens the same file
// separately so tests can count rows directly.
class BankStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable char array
        // rather than a pointer to a literal.
        char tmpl[] = "/tmp/taruvo-banks-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 4);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        ASSERT_TRUE(storage::sqlite::Migrate(*pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
        banks_ = storage::sqlite::NewBankRepository(pool_);
        bank_.Code = "B";
        bank_.Title = "Bank";
        // CreateBank writes the new id and creator back into `bank_`; the tests depend on
        // `bank_.ID` being set after this call.
        ASSERT_TRUE(banks_->CreateBank({}, bank_).has_value());
        db_ = std::make_unique<test::Db>(dir_ + "/cbt.db");
    }
    void TearDown() override {
        // Both database handles and the repository are released before the pool is closed, and
        // only then is the directory removed.
        db_.reset();
        banks_.reset();
        (void)pool_->close();
        test::RemoveTree(dir_);
    }
    // Builds a question with a fixed answer "0" and empty options. Its bank id 9999 differs from
    // the real one, so a stored row showing `bank_.ID` proves the batch's own bank id replaced it.
    static repository::Question question(std::string text, std::string type, double weight) {
        repository::Question q;
        q.QuestionText = std::move(text);
        q.QuestionType = std::move(type);
        q.CorrectAnswer = "0";
        q.Options = "[]";
        q.ScoreWeight = weight;
        q.BankID = 9999;  // ignored: the batch's bank id wins
        return q;
    }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
    std::shared_ptr<repository::BankRepository> banks_;
    repository::QuestionBank bank_;
    std::unique_ptr<test::Db> db_;
};
}  // namespace

// An empty type and a weight of 0 are stored as "multiple_choice" and 1.0, while a given type and
// weight are kept. Rows come back in insertion order, and an empty batch succeeds.
TEST_F(BankStore, BatchAppliesDefaultsInOrder) {
    EXPECT_EQ(bank_.CreatedBy, 1);
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, bank_.ID, {question("satu", "", 0), question("dua", "ESY", 2)}).has_value());
    auto list = banks_->GetQuestionsByBankID({}, bank_.ID);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].QuestionText, "satu");
    EXPECT_EQ((*list)[0].QuestionType, "multiple_choice");
    EXPECT_EQ((*list)[0].ScoreWeight, 1.0);
    EXPECT_EQ((*list)[0].BankID, bank_.ID);
    EXPECT_EQ((*list)[1].QuestionType, "ESY");
    EXPECT_EQ((*list)[1].ScoreWeight, 2.0);
    EXPECT_TRUE(banks_->CreateQuestionsBatch({}, bank_.ID, {}).has_value());
}

TEST_F(BankStore, FailedBatchLeavesTheBankUnchanged) {
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, bank_.ID, {question("lama", "PG", 1)}).has_value());
    // The table refuses the second question's type "BUKAN", so the batch fails and none of its
    // three rows stays; the count is still 1, from the earlier batch.
    auto result = banks_->CreateQuestionsBatch({}, bank_.ID, {question("a", "PG", 1), question("b", "BUKAN", 1), question("c", "PG", 1)});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("failed to insert question: ")) << result.error().message;
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions"), 1);
    // The connection is clean afterwards: the next batch goes through.
    ASSERT_TRUE(banks_->CreateQuestionsBatch({}, bank_.ID, {question("d", "PG", 1)}).has_value());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM questions"), 2);
}

// An unknown id gives a successful result that holds an empty optional, so callers test two
// levels: the call and then the row.
TEST_F(BankStore, LookupsOfMissingRowsAreEmptyNotErrors) {
    auto bank = banks_->GetBankByID({}, 4242);
    ASSERT_TRUE(bank.has_value());
    EXPECT_FALSE(bank->has_value());
    auto q = banks_->GetQuestionByID({}, 4242);
    ASSERT_TRUE(q.has_value());
    EXPECT_FALSE(q->has_value());
}
