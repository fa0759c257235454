/*
 * Implements the question bank repository over a shared PostgreSQL pool. Most methods run through
 * with_lease, execute their statements and read rows into QuestionBank or Question by column
 * index. The batch insert instead drives BEGIN, COMMIT and ROLLBACK itself on one acquired lease.
 * A bank's question count, exam count and exam titles are computed in the same query that reads
 * it. Weights of zero or less become 1 before every insert and update. The questions version comes
 * from a counter table, with a descending fallback when that read fails.
 */
#include <atomic>
#include <limits>

#include <fmt/format.h>

#include "repository/bank_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

using namespace taruvo::repository;

// Counts by correlated sub-queries, each served by an index, as on SQLite.
// SQLite's GROUP_CONCAT(DISTINCT title) joins the titles in the order it
// meets them, the exams' id order (idx_exams_bank_id): each title here
// takes the place of its first exam.
constexpr const char* kBankColumns =
    "SELECT b.id, b.code, b.title, COALESCE(b.description, ''), b.created_by, "
    "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = b.id), "
    "(SELECT COUNT(*) FROM exams e WHERE e.bank_id = b.id), "
    "COALESCE((SELECT string_agg(t.title, ',' ORDER BY t.first_id) FROM "
    "(SELECT e.title, MIN(e.id) AS first_id FROM exams e WHERE e.bank_id = b.id GROUP BY e.title) t), ''), "
    "b.created_at, b.updated_at FROM question_banks b";

// The column order here is the order read_question reads by index; a NULL options cell reads as
// empty.
constexpr const char* kQuestionColumns =
    "SELECT id, bank_id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight, "
    "created_at, updated_at FROM questions";

// Takes six parameters in question_values' order; RETURNING id gives the new row's id as the
// single cell.
constexpr const char* kInsertQuestion =
    "INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, clock_text(), clock_text()) RETURNING id";

// Indexes follow kBankColumns: 5 and 6 are the question and exam counts, and 7 is the joined
// titles, empty when the bank has no exams.
QuestionBank read_bank(const Rows& rows, int row) {
    QuestionBank b;
    b.ID = cell_int64(rows, row, 0);
    b.Code = rows.text(row, 1);
    b.Title = rows.text(row, 2);
    b.Description = rows.text(row, 3);
    b.CreatedBy = cell_int64(rows, row, 4);
    b.QuestionsCount = cell_int(rows, row, 5);
    b.ExamsCount = cell_int(rows, row, 6);
    b.ExamTitles = rows.text(row, 7);
    b.CreatedAt = cell_time(rows, row, 8);
    b.UpdatedAt = cell_time(rows, row, 9);
    return b;
}

Question read_question(const Rows& rows, int row) {
    Question q;
    q.ID = cell_int64(rows, row, 0);
    q.BankID = cell_int64(rows, row, 1);
    q.QuestionText = rows.text(row, 2);
    q.QuestionType = rows.text(row, 3);
    q.Options = rows.text(row, 4);
    q.CorrectAnswer = rows.text(row, 5);
    q.ScoreWeight = cell_double(rows, row, 6);
    q.CreatedAt = cell_time(rows, row, 7);
    q.UpdatedAt = cell_time(rows, row, 8);
    return q;
}

// Zero, negative and NaN weights all become 1.0, since each fails the comparison: 0 stores 1,
// while 2.5 stays 2.5.
double weight_or_one(double weight) { return weight > 0 ? weight : 1.0; }

// The shortest text that reads back as the same double.
std::string weight_text(double weight) { return fmt::format("{}", weight); }

// Parameters in kInsertQuestion's order; the type is passed apart so a caller can default it
// without changing the question.
std::vector<Param> question_values(int64_t bank_id, const Question& q, const std::string& type) {
    return {int_param(bank_id), q.QuestionText, type, q.Options, q.CorrectAnswer, weight_text(q.ScoreWeight)};
}

class postgresBankRepository final : public BankRepository {
public:
    explicit postgresBankRepository(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    // The committed count of question writes, kept by a trigger (schema.sql),
    // so an edit made by any process moves it. When it cannot be read, each
    // answer is a number no read ever gave and no other failed read gives:
    // nothing cached is taken as current.
    uint64_t QuestionsVersion() const override {
        // The read runs under its own context with kVersionDeadline, since the method is given no
        // caller context.
        auto version = with_lease(*pool_, Context(kVersionDeadline), [&](Lease& lease) -> Result<uint64_t> {
            auto rows = lease.exec("SELECT version FROM questions_version");
            if (!rows) return fail(rows.error());
            // An empty counter table is treated as a failed read.
            if (rows->size() == 0) return fail(Error::not_found());
            return static_cast<uint64_t>(cell_int64(*rows, 0, 0));
        });
        if (version) return *version;
        // fetch_sub returns the value before subtracting. The first failed read gives the largest
        // uint64_t, the next one less, so no two failures share a value.
        return unread_version_.fetch_sub(1, std::memory_order_relaxed);
    }

    Status CreateBank(const Context& ctx, QuestionBank& bank) override {
        // A creator id of zero or less becomes 1, and the caller's bank keeps that change.
        if (bank.CreatedBy <= 0) bank.CreatedBy = 1;
        return with_lease(*pool_, ctx, "failed to insert question bank", [&](Lease& lease) -> Status {
            auto created = lease.exec(
                "INSERT INTO question_banks (code, title, description, created_by, created_at, updated_at) "
                "VALUES ($1, $2, $3, $4, clock_text(), clock_text()) RETURNING id",
                {bank.Code, bank.Title, bank.Description, int_param(bank.CreatedBy)});
            if (!created) return fail(created.error());
            // The generated id is written into the caller's bank; on failure ID is left as it was.
            bank.ID = cell_int64(*created, 0, 0);
            return {};
        });
    }

    Result<std::vector<QuestionBank>> GetBanks(const Context& ctx) override {
        // Built once, on the first call. Under the "C" collation created_at sorts by its bytes,
        // and on equal times the larger id comes first.
        static const std::string sql =
            std::string(kBankColumns) + " ORDER BY b.created_at COLLATE \"C\" DESC, b.id DESC";
        return with_lease(*pool_, ctx, "failed to query question banks",
                          [&](Lease& lease) -> Result<std::vector<QuestionBank>> {
                              auto rows = lease.exec(sql);
                              if (!rows) return fail(rows.error());
                              std::vector<QuestionBank> banks;
                              for (int i = 0; i < rows->size(); ++i) banks.push_back(read_bank(*rows, i));
                              return banks;
                          });
    }

    Result<std::optional<QuestionBank>> GetBankByID(const Context& ctx, int64_t id) override {
        static const std::string sql = std::string(kBankColumns) + " WHERE b.id = $1";
        return with_lease(*pool_, ctx, "failed to query question bank",
                          [&](Lease& lease) -> Result<std::optional<QuestionBank>> {
                              auto rows = lease.exec(sql, {int_param(id)});
                              if (!rows) return fail(rows.error());
                              // No row gives an empty optional, not an error.
                              if (rows->size() == 0) return std::optional<QuestionBank>();
                              return std::optional<QuestionBank>(read_bank(*rows, 0));
                          });
    }

    // The bank row is locked first, then exams are counted, then its questions are deleted before
    // the bank row itself, all inside one in_transaction call.
    Status DeleteBank(const Context& ctx, int64_t id) override {
        return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
            return in_transaction(lease, [&]() -> Status {
                // The bank's row is locked first: an exam being created in
                // another process holds a key-share lock on it, so the count
                // below either sees that exam or it waits for this deletion
                // (and then fails on its foreign key).
                auto locked = lease.exec("SELECT id FROM question_banks WHERE id = $1 FOR UPDATE", {int_param(id)});
                if (!locked) return fail(locked.error());
                auto count = lease.exec("SELECT COUNT(*) FROM exams WHERE bank_id = $1", {int_param(id)});
                if (!count) return fail(count.error());
                const int64_t exams = cell_int64(*count, 0, 0);
                // Even one exam that uses the bank blocks the deletion; the message gives the
                // count, so three exams read "dalam 3 jadwal ujian".
                if (exams > 0)
                    return fail(Error::invalid(
                        fmt::format("bank soal tidak dapat dihapus karena masih digunakan dalam {} jadwal ujian", exams)));
                auto questions = lease.exec("DELETE FROM questions WHERE bank_id = $1", {int_param(id)});
                if (!questions) return fail(Error::internal("gagal menghapus butir soal: " + questions.error().message));
                auto bank = lease.exec("DELETE FROM question_banks WHERE id = $1", {int_param(id)});
                if (!bank) return fail(Error::internal("gagal menghapus bank soal: " + bank.error().message));
                // For an id with no bank, the lock and count find nothing and the question delete
                // removes nothing. This check then turns the zero-row delete into NotFound.
                if (bank->affected() == 0) return fail(Error::not_found("bank soal tidak ditemukan"));
                return {};
            });
        });
    }

    Status ClearBankQuestions(const Context& ctx, int64_t id) override {
        // Removes every question of the bank without checking that the bank exists; an unknown id
        // succeeds with nothing removed.
        return execute(ctx, "gagal mengosongkan butir soal", "DELETE FROM questions WHERE bank_id = $1", {int_param(id)});
    }

    // All or nothing, as SQLite's batch: each failure is said as
    // "what failed: cause".
    Status CreateQuestionsBatch(const Context& ctx, int64_t bank_id, const std::vector<Question>& questions) override {
        // An empty batch returns before any connection is acquired.
        if (questions.empty()) return {};
        // The transaction is driven by hand on this one lease, so BEGIN, every insert and the
        // COMMIT or ROLLBACK share a connection.
        auto lease = pool_->acquire(ctx);
        if (!lease) return fail(Error::internal("failed to begin transaction: " + lease.error().message));
        if (auto begun = lease->exec("BEGIN"); !begun)
            return fail(Error::internal("failed to begin transaction: " + begun.error().message));
        for (const Question& q : questions) {
            // An empty type defaults to "multiple_choice" here, unlike CreateQuestion's "PG", and
            // the caller's questions are left unchanged.
            const std::string type = q.QuestionType.empty() ? std::string("multiple_choice") : q.QuestionType;
            Question weighted = q;
            weighted.ScoreWeight = weight_or_one(q.ScoreWeight);
            auto inserted = lease->exec(kInsertQuestion, question_values(bank_id, weighted, type));
            if (!inserted) {
                (void)lease->exec("ROLLBACK");
                return fail(Error::internal("failed to insert question: " + inserted.error().message));
            }
        }
        if (auto committed = lease->exec("COMMIT"); !committed)
            return fail(Error::internal("failed to commit questions transaction: " + committed.error().message));
        return {};
    }

    Result<std::vector<Question>> GetQuestionsByBankID(const Context& ctx, int64_t bank_id) override {
        // Questions come back in ascending id order.
        static const std::string sql = std::string(kQuestionColumns) + " WHERE bank_id = $1 ORDER BY id ASC";
        return with_lease(*pool_, ctx, "failed to query questions", [&](Lease& lease) -> Result<std::vector<Question>> {
            auto rows = lease.exec(sql, {int_param(bank_id)});
            if (!rows) return fail(rows.error());
            std::vector<Question> list;
            for (int i = 0; i < rows->size(); ++i) list.push_back(read_question(*rows, i));
            return list;
        });
    }

    Status CreateQuestion(const Context& ctx, Question& q) override {
        q.ScoreWeight = weight_or_one(q.ScoreWeight);
        // An empty type is stored as "PG", and it is written back to the caller's question along
        // with the adjusted weight.
        if (q.QuestionType.empty()) q.QuestionType = "PG";
        return with_lease(*pool_, ctx, "failed to insert question", [&](Lease& lease) -> Status {
            auto created = lease.exec(kInsertQuestion, question_values(q.BankID, q, q.QuestionType));
            if (!created) return fail(created.error());
            q.ID = cell_int64(*created, 0, 0);
            return {};
        });
    }

    // Unlike create, an empty type is written as it is; only the weight is defaulted. An id with
    // no row updates nothing and still succeeds.
    Status UpdateQuestion(const Context& ctx, Question& q) override {
        q.ScoreWeight = weight_or_one(q.ScoreWeight);
        return execute(ctx, "failed to update question",
                       "UPDATE questions SET question_text = $1, question_type = $2, options = $3, "
                       "correct_answer = $4, score_weight = $5, updated_at = clock_text() WHERE id = $6",
                       {q.QuestionText, q.QuestionType, q.Options, q.CorrectAnswer, weight_text(q.ScoreWeight),
                        int_param(q.ID)});
    }

    Status DeleteQuestion(const Context& ctx, int64_t id) override {
        // Deleting an id that does not exist succeeds, since no affected-row count is checked.
        return execute(ctx, "failed to delete question", "DELETE FROM questions WHERE id = $1", {int_param(id)});
    }

    Result<std::optional<Question>> GetQuestionByID(const Context& ctx, int64_t id) override {
        static const std::string sql = std::string(kQuestionColumns) + " WHERE id = $1";
        return with_lease(*pool_, ctx, "failed to query question", [&](Lease& lease) -> Result<std::optional<Question>> {
            auto rows = lease.exec(sql, {int_param(id)});
            if (!rows) return fail(rows.error());
            if (rows->size() == 0) return std::optional<Question>();
            return std::optional<Question>(read_question(*rows, 0));
        });
    }

private:
    // The version is read before every session state; a database that does
    // not answer by then is treated as unread.
    static constexpr std::chrono::seconds kVersionDeadline{2};

    // Runs one statement on a leased connection and drops its rows; a failure comes back through
    // with_lease with the given prefix.
    Status execute(const Context& ctx, std::string_view prefix, const std::string& sql,
                   const std::vector<Param>& params) {
        return with_lease(*pool_, ctx, prefix, [&](Lease& lease) -> Status {
            if (auto done = lease.exec(sql, params); !done) return fail(done.error());
            return {};
        });
    }

    std::shared_ptr<Pool> pool_;
    // Starts at the largest uint64_t and counts down once per failed version read; it is mutable
    // because QuestionsVersion is const.
    mutable std::atomic<uint64_t> unread_version_{std::numeric_limits<uint64_t>::max()};
};

}  // namespace

// Returns the PostgreSQL implementation behind the BankRepository interface, sharing the given
// pool.
std::shared_ptr<repository::BankRepository> NewBankRepository(std::shared_ptr<Pool> pool) {
    return std::make_shared<postgresBankRepository>(std::move(pool));
}

}  // namespace taruvo::storage::postgres
