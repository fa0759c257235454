#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/bank.hpp"

namespace taruvo::repository {

class BankRepository {
public:
    virtual ~BankRepository() = default;

    // created_by ≤ 0 becomes 1; writes the new id into the record.
    virtual Status CreateBank(const Context& ctx, QuestionBank& bank) = 0;
    // Newest first, with their counts; an empty list when there are none.
    virtual Result<std::vector<QuestionBank>> GetBanks(const Context& ctx) = 0;
    virtual Result<std::optional<QuestionBank>> GetBankByID(const Context& ctx, int64_t id) = 0;
    // One transaction: refused while exams name the bank; removes its questions.
    virtual Status DeleteBank(const Context& ctx, int64_t id) = 0;
    virtual Status ClearBankQuestions(const Context& ctx, int64_t id) = 0;

    // All or nothing; an empty type becomes "multiple_choice", a weight ≤ 0 becomes 1.
    virtual Status CreateQuestionsBatch(const Context& ctx, int64_t bank_id, const std::vector<Question>& questions) = 0;
    // In id order; an unknown bank gives an empty list.
    virtual Result<std::vector<Question>> GetQuestionsByBankID(const Context& ctx, int64_t bank_id) = 0;
    // An empty type becomes "PG", a weight ≤ 0 becomes 1; writes the new id back.
    virtual Status CreateQuestion(const Context& ctx, Question& question) = 0;
    // A weight ≤ 0 becomes 1; an id of no row is not an error.
    virtual Status UpdateQuestion(const Context& ctx, Question& question) = 0;
    virtual Status DeleteQuestion(const Context& ctx, int64_t id) = 0;
    virtual Result<std::optional<Question>> GetQuestionByID(const Context& ctx, int64_t id) = 0;
    // Changes whenever any question was written; read it before the
    // questions that anything cached is built from.
    virtual uint64_t QuestionsVersion() const = 0;
};

}  // namespace taruvo::repository
