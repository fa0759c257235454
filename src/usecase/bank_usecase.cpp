#include "usecase/bank_usecase.hpp"

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kInvalidBankID = "ID bank soal tidak valid";
constexpr const char* kInvalidQuestionID = "ID butir soal tidak valid";
constexpr const char* kBankNotFound = "bank soal tidak ditemukan";
constexpr const char* kEmptyQuestionText = "teks butir soal tidak boleh kosong";

class bankUsecase final : public BankUsecase {
public:
    explicit bankUsecase(std::shared_ptr<repository::BankRepository> banks) : banks_(std::move(banks)) {}

    Result<QuestionBank> CreateBank(const Context& ctx, const std::string& code, const std::string& title,
                                    const std::string& description, int64_t created_by) override {
        QuestionBank bank;
        bank.Code = text::trim(code);
        bank.Title = text::trim(title);
        bank.Description = text::trim(description);
        bank.CreatedBy = created_by;
        if (bank.Code.empty()) return fail(Error::invalid("kode bank soal / mata pelajaran tidak boleh kosong"));
        if (bank.Title.empty()) return fail(Error::invalid("judul bank soal tidak boleh kosong"));
        if (auto created = banks_->CreateBank(ctx, bank); !created) return fail(created.error());
        return bank;
    }

    Result<std::vector<QuestionBank>> ListBanks(const Context& ctx) override { return banks_->GetBanks(ctx); }
    Result<std::optional<QuestionBank>> GetBank(const Context& ctx, int64_t id) override {
        return banks_->GetBankByID(ctx, id);
    }
    Result<std::vector<Question>> GetQuestions(const Context& ctx, int64_t bank_id) override {
        return banks_->GetQuestionsByBankID(ctx, bank_id);
    }

    Result<Question> CreateQuestion(const Context& ctx, Question question) override {
        if (question.BankID <= 0) return fail(Error::invalid(kInvalidBankID));
        question.QuestionText = text::trim(question.QuestionText);
        if (question.QuestionText.empty()) return fail(Error::invalid(kEmptyQuestionText));
        if (question.ScoreWeight <= 0) question.ScoreWeight = 1;
        if (question.QuestionType.empty()) question.QuestionType = "PG";
        if (auto created = banks_->CreateQuestion(ctx, question); !created) return fail(created.error());
        return question;
    }

    Status UpdateQuestion(const Context& ctx, Question& question) override {
        if (question.ID <= 0) return fail(Error::invalid(kInvalidQuestionID));
        question.QuestionText = text::trim(question.QuestionText);
        if (question.QuestionText.empty()) return fail(Error::invalid(kEmptyQuestionText));
        if (question.ScoreWeight <= 0) question.ScoreWeight = 1;
        // No type default here: an update without a type is refused by the table.
        return banks_->UpdateQuestion(ctx, question);
    }

    Status DeleteQuestion(const Context& ctx, int64_t id) override {
        if (id <= 0) return fail(Error::invalid(kInvalidQuestionID));
        return banks_->DeleteQuestion(ctx, id);
    }

    Result<std::optional<Question>> GetQuestionByID(const Context& ctx, int64_t id) override {
        if (id <= 0) return fail(Error::invalid(kInvalidQuestionID));
        return banks_->GetQuestionByID(ctx, id);
    }

    Status DeleteBank(const Context& ctx, int64_t id) override {
        if (id <= 0) return fail(Error::invalid(kInvalidBankID));
        auto bank = banks_->GetBankByID(ctx, id);
        if (!bank) return fail(bank.error());
        if (!*bank) return fail(Error::not_found(kBankNotFound));
        if ((*bank)->ExamsCount > 0)
            return fail(Error::invalid(fmt::format("bank soal tidak dapat dihapus karena masih digunakan dalam {} jadwal ujian ({})",
                                                   (*bank)->ExamsCount, (*bank)->ExamTitles)));
        return banks_->DeleteBank(ctx, id);
    }

    Status ClearBankQuestions(const Context& ctx, int64_t id) override {
        if (id <= 0) return fail(Error::invalid(kInvalidBankID));
        auto bank = banks_->GetBankByID(ctx, id);
        if (!bank) return fail(bank.error());
        if (!*bank) return fail(Error::not_found(kBankNotFound));
        return banks_->ClearBankQuestions(ctx, id);
    }

private:
    std::shared_ptr<repository::BankRepository> banks_;
};

}  // namespace

std::shared_ptr<BankUsecase> NewBankUsecase(std::shared_ptr<repository::BankRepository> banks) {
    return std::make_shared<bankUsecase>(std::move(banks));
}

}  // namespace taruvo::usecase
