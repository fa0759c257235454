#pragma once
// Question banks and questions: validation, defaults and messages.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/bank_repository.hpp"

namespace taruvo::usecase {

using repository::Question;
using repository::QuestionBank;

class BankUsecase {
public:
    virtual ~BankUsecase() = default;
    virtual Result<QuestionBank> CreateBank(const Context& ctx, const std::string& code, const std::string& title,
                                            const std::string& description, int64_t created_by) = 0;
    virtual Result<std::vector<QuestionBank>> ListBanks(const Context& ctx) = 0;
    virtual Result<std::optional<QuestionBank>> GetBank(const Context& ctx, int64_t id) = 0;
    virtual Result<std::vector<Question>> GetQuestions(const Context& ctx, int64_t bank_id) = 0;
    virtual Result<Question> CreateQuestion(const Context& ctx, Question question) = 0;
    virtual Status UpdateQuestion(const Context& ctx, Question& question) = 0;
    virtual Status DeleteQuestion(const Context& ctx, int64_t id) = 0;
    virtual Result<std::optional<Question>> GetQuestionByID(const Context& ctx, int64_t id) = 0;
    virtual Status DeleteBank(const Context& ctx, int64_t id) = 0;
    virtual Status ClearBankQuestions(const Context& ctx, int64_t id) = 0;
};

std::shared_ptr<BankUsecase> NewBankUsecase(std::shared_ptr<repository::BankRepository> banks);

}  // namespace taruvo::usecase
