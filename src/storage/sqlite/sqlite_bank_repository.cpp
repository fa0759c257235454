/*
 * Stores question banks and their questions in SQLite behind the BankRepository interface. Each
 * method leases a connection from the shared Pool through with_connection and runs prepared
 * statements on it. Reads map rows to records by column position with read_bank and read_question,
 * so the column lists and the index reads must stay in step. DeleteBank wraps its check and
 * deletes in the in_transaction helper, and the batch insert goes through write_batch. Writes that
 * take a record by reference fill in its ID and normalised fields for the caller.
 */
#include <fmt/format.h>

#include "repository/bank_repository.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/repositories.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Counts by correlated sub-queries: each uses an index, so a bank of
// thousands of questions costs one index count, not a join of rows.
constexpr const char* kBankColumns =
    "SELECT b.id, b.code, b.title, COALESCE(b.description, ''), b.created_by, "
    "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = b.id), "
    "(SELECT COUNT(*) FROM exams e WHERE e.bank_id = b.id), "
    "COALESCE((SELECT GROUP_CONCAT(DISTINCT e.title) FROM exams e WHERE e.bank_id = b.id), ''), "
    "b.created_at, b.updated_at FROM question_banks b";

// Options may be NULL in the table and reads back as an empty string; the nine columns here are
// read by index 0 to 8 in read_question.
constexpr const char* kQuestionColumns =
    "SELECT id, bank_id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight, "
    "created_at, updated_at FROM questions";

// Reads one row of kBankColumns by position: 5 and 6 are the question and exam counts, and 7 holds
// the exam titles joined by GROUP_CONCAT with its default comma, empty when the bank has no exams.
QuestionBank read_bank(SQLite::Statement& stmt) {
    QuestionBank b;
    b.ID = stmt.getColumn(0).getInt64();
    b.Code = column_text(stmt.getColumn(1));
    b.Title = column_text(stmt.getColumn(2));
    b.Description = column_text(stmt.getColumn(3));
    b.CreatedBy = stmt.getColumn(4).getInt64();
    b.QuestionsCount = stmt.getColumn(5).getInt();
    b.ExamsCount = stmt.getColumn(6).getInt();
    b.ExamTitles = column_text(stmt.getColumn(7));
    b.CreatedAt = column_time(stmt.getColumn(8));
    b.UpdatedAt = column_time(stmt.getColumn(9));
    return b;
}

// Mirrors kQuestionColumns by position; reordering that SELECT without changing these indexes
// would put values in the wrong fields.
Question read_question(SQLite::Statement& stmt) {
    Question q;
    q.ID = stmt.getColumn(0).getInt64();
    q.BankID = stmt.getColumn(1).getInt64();
    q.QuestionText = column_text(stmt.getColumn(2));
    q.QuestionType = column_text(stmt.getColumn(3));
    q.Options = column_text(stmt.getColumn(4));
    q.CorrectAnswer = column_text(stmt.getColumn(5));
    q.ScoreWeight = stmt.getColumn(6).getDouble();
    q.CreatedAt = column_time(stmt.getColumn(7));
    q.UpdatedAt = column_time(stmt.getColumn(8));
    return q;
}

// Any weight that is not above zero becomes 1.0: 0 and -2 both give 1.0, 2.5 stays 2.5, and NaN
// also gives 1.0 because the comparison is false.
double weight_or_one(double weight) { return weight > 0 ? weight : 1.0; }

// Runs body inside a write transaction; any failure rolls it back.
template <typename Body>
Status in_transaction(Lease& lease, Body&& body) {
    // IMMEDIATE takes SQLite's write lock at BEGIN, so no other connection can write between the
    // body's reads and its writes.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    // An exception thrown by body also leaves tx uncommitted, so SQLiteCpp's Transaction
    // destructor rolls the work back on that path as well.
    if (auto status = body(); !status) return status;  // the destructor rolls back
    tx.commit();
    return {};
}

// Holds only the shared pool and no per-call state; each method takes a fresh lease for its work.
class sqliteBankRepository final : public BankRepository {
public:
    explicit sqliteBankRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    // Reports the pool's questions_version counter rather than keeping one of its own.
    uint64_t QuestionsVersion() const override { return pool_->questions_version(); }

    Status CreateBank(const Context& ctx, QuestionBank& bank) override {
        // Banks without a positive creator are recorded as created by user 1, and the change is
        // written back into the caller's record.
        if (bank.CreatedBy <= 0) bank.CreatedBy = 1;
        return with_connection(*pool_, ctx, "failed to insert question bank", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                "INSERT INTO question_banks (code, title, description, created_by, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
            stmt.bind(1, bank.Code);
            stmt.bind(2, bank.Title);
            stmt.bind(3, bank.Description);
            stmt.bind(4, bank.CreatedBy);
            stmt.exec();
            // The last insert rowid is per connection, so reading it on the same lease returns
            // this insert's ID.
            bank.ID = lease.db().getLastInsertRowid();
            return {};
        });
    }

    Result<std::vector<QuestionBank>> GetBanks(const Context& ctx) override {
        return with_connection(*pool_, ctx, "failed to query question banks",
                               [&](Lease& lease) -> Result<std::vector<QuestionBank>> {
                                   // Built once on first call; when created_at ties
                                   // (CURRENT_TIMESTAMP stores whole seconds), the higher id comes
                                   // first.
                                   static const std::string sql =
                                       std::string(kBankColumns) + " ORDER BY b.created_at DESC, b.id DESC";
                                   auto& stmt = lease.prepare(sql);
                                   std::vector<QuestionBank> banks;
                                   while (stmt.executeStep()) banks.push_back(read_bank(stmt));
                                   return banks;
                               });
    }

    Result<std::optional<QuestionBank>> GetBankByID(const Context& ctx, int64_t id) override {
        return with_connection(*pool_, ctx, "failed to query question bank",
                               [&](Lease& lease) -> Result<std::optional<QuestionBank>> {
                                   static const std::string sql = std::string(kBankColumns) + " WHERE b.id = ?";
                                   auto& stmt = lease.prepare(sql);
                                   stmt.bind(1, id);
                                   // No row is an empty optional, not an error, so callers decide
                                   // what a missing bank means.
                                   if (!stmt.executeStep()) return std::optional<QuestionBank>();
                                   return std::optional<QuestionBank>(read_bank(stmt));
                               });
    }

    Status DeleteBank(const Context& ctx, int64_t id) override {
        return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
            return in_transaction(lease, [&]() -> Status {
                // Checked again here: an exam may have been created since the
                // use case looked.
                auto& count = lease.prepare("SELECT COUNT(*) FROM exams WHERE bank_id = ?");
                count.bind(1, id);
                count.executeStep();
                int exams = count.getColumn(0).getInt();
                // Resets the count statement so it is finished before the deletes run on the same
                // connection.
                count.reset();
                // Any exam still pointing at the bank blocks the delete; the message carries the
                // count, e.g. 2 for two scheduled exams.
                if (exams > 0)
                    return fail(Error::invalid(
                        fmt::format("bank soal tidak dapat dihapus karena masih digunakan dalam {} jadwal ujian", exams)));
                try {
                    // Questions go first, then the bank row; both sit in the one transaction, so a
                    // later failure undoes the question delete.
                    auto& questions = lease.prepare("DELETE FROM questions WHERE bank_id = ?");
                    questions.bind(1, id);
                    questions.exec();
                } catch (const std::exception& e) {
                    return fail(Error::internal(std::string("gagal menghapus butir soal: ") + e.what()));
                }
                int deleted = 0;
                try {
                    auto& bank = lease.prepare("DELETE FROM question_banks WHERE id = ?");
                    bank.bind(1, id);
                    // exec returns the number of rows changed, so 0 means no bank had this id.
                    deleted = bank.exec();
                } catch (const std::exception& e) {
                    return fail(Error::internal(std::string("gagal menghapus bank soal: ") + e.what()));
                }
                // Returning a failing status skips commit, so the question delete above is rolled
                // back as well.
                if (deleted == 0) return fail(Error::not_found("bank soal tidak ditemukan"));
                return {};
            });
        });
    }

    Status ClearBankQuestions(const Context& ctx, int64_t id) override {
        // Deletes the bank's questions outside any transaction and without checking that the bank
        // exists; an unknown id just deletes nothing.
        return with_connection(*pool_, ctx, "gagal mengosongkan butir soal", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare("DELETE FROM questions WHERE bank_id = ?");
            stmt.bind(1, id);
            stmt.exec();
            return {};
        });
    }

    Status CreateQuestionsBatch(const Context& ctx, int64_t bank_id, const std::vector<Question>& questions) override {
        // An empty list succeeds without leasing a connection.
        if (questions.empty()) return {};
        return write_batch(
            *pool_, ctx,
            "INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
            questions,
            [&](SQLite::Statement& insert, const Question& q) {
                // Every row takes bank_id from the argument, not from each question's BankID.
                insert.bind(1, bank_id);
                insert.bind(2, q.QuestionText);
                // An empty type is stored as multiple_choice.
                insert.bind(3, q.QuestionType.empty() ? std::string("multiple_choice") : q.QuestionType);
                insert.bind(4, q.Options);
                insert.bind(5, q.CorrectAnswer);
                insert.bind(6, weight_or_one(q.ScoreWeight));
            },
            {"failed to begin transaction", "failed to prepare statement", "failed to insert question",
             "failed to commit questions transaction"});
    }

    Result<std::vector<Question>> GetQuestionsByBankID(const Context& ctx, int64_t bank_id) override {
        return with_connection(*pool_, ctx, "failed to query questions",
                               [&](Lease& lease) -> Result<std::vector<Question>> {
                                   // ORDER BY id keeps questions in insertion order.
                                   static const std::string sql =
                                       std::string(kQuestionColumns) + " WHERE bank_id = ? ORDER BY id ASC";
                                   auto& stmt = lease.prepare(sql);
                                   stmt.bind(1, bank_id);
                                   std::vector<Question> list;
                                   while (stmt.executeStep()) list.push_back(read_question(stmt));
                                   return list;
                               });
    }

    Status CreateQuestion(const Context& ctx, Question& q) override {
        // The weight and type defaults are applied to the caller's record before the insert, so
        // the caller sees the stored values; an empty type becomes PG here.
        q.ScoreWeight = weight_or_one(q.ScoreWeight);
        if (q.QuestionType.empty()) q.QuestionType = "PG";
        return with_connection(*pool_, ctx, "failed to insert question", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                "INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
            stmt.bind(1, q.BankID);
            stmt.bind(2, q.QuestionText);
            stmt.bind(3, q.QuestionType);
            stmt.bind(4, q.Options);
            stmt.bind(5, q.CorrectAnswer);
            stmt.bind(6, q.ScoreWeight);
            stmt.exec();
            q.ID = lease.db().getLastInsertRowid();
            return {};
        });
    }

    Status UpdateQuestion(const Context& ctx, Question& q) override {
        q.ScoreWeight = weight_or_one(q.ScoreWeight);
        // Only the text, type, options, answer and weight change, and bank_id stays. The type gets
        // no default here, and an id matching no row still returns success.
        return with_connection(*pool_, ctx, "failed to update question", [&](Lease& lease) -> Status {
            auto& stmt = lease.prepare(
                "UPDATE questions SET question_text = ?, question_type = ?, options = ?, correct_answer = ?, "
                "score_weight = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
            stmt.bind(1, q.QuestionText);
            stmt.bind(2, q.QuestionType);
            stmt.bind(3, q.Options);
            stmt.bind(4, q.CorrectAnswer);
            stmt.bind(5, q.ScoreWeight);
            stmt.bind(6, q.ID);
            stmt.exec();
            return {};
        });
    }

    Status DeleteQuestion(const Context& ctx, int64_t id) override {
        return with_connection(*pool_, ctx, "failed to delete question", [&](Lease& lease) -> Status {
            // An id with no row deletes nothing and still returns success.
            auto& stmt = lease.prepare("DELETE FROM questions WHERE id = ?");
            stmt.bind(1, id);
            stmt.exec();
            return {};
        });
    }

    Result<std::optional<Question>> GetQuestionByID(const Context& ctx, int64_t id) override {
        return with_connection(*pool_, ctx, "failed to query question",
                               [&](Lease& lease) -> Result<std::optional<Question>> {
                                   static const std::string sql = std::string(kQuestionColumns) + " WHERE id = ?";
                                   auto& stmt = lease.prepare(sql);
                                   stmt.bind(1, id);
                                   if (!stmt.executeStep()) return std::optional<Question>();
                                   return std::optional<Question>(read_question(stmt));
                               });
    }

private:
    // Shared with the other repositories built on the same pool.
    std::shared_ptr<Pool> pool_;
};

}  // namespace

// The concrete class stays in the anonymous namespace; callers only get the BankRepository
// interface.
std::shared_ptr<BankRepository> NewBankRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<sqliteBankRepository>(std::move(pool));
}

}  // namespace taruvo::storage::sqlite
