#pragma once
// Question banks and questions: validation, defaults and messages.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "docxparser/question_parser.hpp"
#include "repository/bank_repository.hpp"

namespace taruvo::usecase {

using repository::Question;
using repository::QuestionBank;

// What a Word import stored, with every question as it was read.
struct ImportSummary {
    int64_t BankID = 0;
    std::string BankTitle;
    int64_t ImportedCount = 0;
    std::vector<docxparser::ParsedQuestion> ParsedQuestions;
};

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
    // Appends the questions of a Word document (free text or the question
    // template) to the bank, all or none. Pictures of the document are saved
    // into the uploads folder, and removed again when the import fails.
    virtual Result<ImportSummary> ImportDocx(const Context& ctx, int64_t bank_id, std::string_view document) = 0;
};

// `uploads_dir` receives the pictures of imported documents.
std::shared_ptr<BankUsecase> NewBankUsecase(std::shared_ptr<repository::BankRepository> banks,
                                            std::filesystem::path uploads_dir = "uploads");

}  // namespace taruvo::usecase
