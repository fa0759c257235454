/*
 * Use case for question banks. Input is trimmed and checked before each BankRepository call, and
 * .docx files are imported as questions. An import first checks that the bank exists and then
 * extracts the document, saving its pictures under uploads_dir_. Next it parses the questions,
 * converts them to Question records and stores them in one batch. If parsing or storing fails, the
 * pictures that extraction saved are deleted again.
 */
#include "usecase/bank_usecase.hpp"

#include <fmt/format.h>

#include "common/strings.hpp"
#include "docxparser/docx_extractor.hpp"
#include "docxparser/quorvex_parser.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kInvalidBankID = "ID bank soal tidak valid";
constexpr const char* kInvalidQuestionID = "ID butir soal tidak valid";
constexpr const char* kBankNotFound = "bank soal tidak ditemukan";
constexpr const char* kEmptyQuestionText = "teks butir soal tidak boleh kosong";

constexpr const char* kNothingImported =
    "tidak ada butir soal yang valid terdeteksi dari dokumen .docx ini. Pastikan format penomoran (1. Soal...), "
    "pilihan (A. ...), dan kunci (Kunci: A) sudah sesuai";

// The questions of a document read either as the question template or as
// free text, with the plain question tables as the last resort.
Result<std::vector<docxparser::ParsedQuestion>> parse_document(const docxparser::DocxContent& content) {
    // The template check comes first. A template document is never retried with the free-text
    // parser, and its parse errors are wrapped and returned.
    if (docxparser::IsQuorvexCBT(content)) {
        auto parsed = docxparser::ParseQuorvexCBT(content);
        if (!parsed) return fail(Error::wrap("gagal mem-parsing template Quorvex CBT", parsed.error()));
        return parsed;
    }
    const auto& parser = docxparser::NewDefaultQuestionParser();
    auto questions = parser.ParseParagraphs(content.Paragraphs);
    // Tables are tried only when the paragraphs gave no question, so a document that has both
    // yields its paragraph questions alone.
    if (questions.empty() && !content.Tables.empty()) questions = parser.ParseTableRows(content.Tables);
    return questions;
}

// Copies the parsed fields one for one and sets the target bank, keeping the parse order.
std::vector<Question> questions_for_bank(int64_t bank_id, const std::vector<docxparser::ParsedQuestion>& parsed) {
    std::vector<Question> questions;
    questions.reserve(parsed.size());
    for (const auto& p : parsed) {
        Question q;
        q.BankID = bank_id;
        q.QuestionText = p.QuestionText;
        q.QuestionType = p.QuestionType;
        q.Options = p.OptionsJSON;
        q.CorrectAnswer = p.CorrectAnswer;
        q.ScoreWeight = p.ScoreWeight;
        questions.push_back(std::move(q));
    }
    return questions;
}

class bankUsecase final : public BankUsecase {
public:
    bankUsecase(std::shared_ptr<repository::BankRepository> banks, std::filesystem::path uploads_dir)
        : banks_(std::move(banks)), uploads_dir_(std::move(uploads_dir)) {}

    Result<QuestionBank> CreateBank(const Context& ctx, const std::string& code, const std::string& title,
                                    const std::string& description, int64_t created_by) override {
        QuestionBank bank;
        // Trimming comes before the empty checks, so a code or title made only of spaces is
        // refused.
        bank.Code = text::trim(code);
        bank.Title = text::trim(title);
        bank.Description = text::trim(description);
        bank.CreatedBy = created_by;
        if (bank.Code.empty()) return fail(Error::invalid("kode bank soal / mata pelajaran tidak boleh kosong"));
        if (bank.Title.empty()) return fail(Error::invalid("judul bank soal tidak boleh kosong"));
        // Returns the trimmed record as it was built here, not a fresh read from the repository.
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
        // A zero or negative weight becomes 1; for example, a weight of -2 is stored as 1.
        if (question.ScoreWeight <= 0) question.ScoreWeight = 1;
        if (question.QuestionType.empty()) question.QuestionType = "PG";
        if (auto created = banks_->CreateQuestion(ctx, question); !created) return fail(created.error());
        return question;
    }

    // The question is taken by reference, so the caller sees the trimmed text and the adjusted
    // weight.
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

    // The steps run in order: a bad id, a failed lookup, a missing bank, then a bank still used by
    // exams. The message names how many exams use the bank and their titles, so the user knows
    // what to change first.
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

    // Only existence is checked. Unlike DeleteBank, a bank still used by exams can have its
    // questions cleared.
    Status ClearBankQuestions(const Context& ctx, int64_t id) override {
        if (id <= 0) return fail(Error::invalid(kInvalidBankID));
        auto bank = banks_->GetBankByID(ctx, id);
        if (!bank) return fail(bank.error());
        if (!*bank) return fail(Error::not_found(kBankNotFound));
        return banks_->ClearBankQuestions(ctx, id);
    }

    Result<ImportSummary> ImportDocx(const Context& ctx, int64_t bank_id, std::string_view document) override {
        // The bank is looked up before the document is extracted, so a missing bank never leaves
        // pictures on disk. No id range check is made here.
        auto bank = banks_->GetBankByID(ctx, bank_id);
        if (!bank) return fail(Error::wrap("gagal mengecek bank soal", bank.error()));
        if (!*bank) return fail(Error::not_found(fmt::format("bank soal dengan ID {} tidak ditemukan", bank_id)));

        auto content = docxparser::ExtractFromReader(document, uploads_dir_);
        if (!content) return fail(Error::wrap("gagal membaca file .docx", content.error()));

        // Extraction has already saved the pictures by this point, which is why each failure from
        // here on must clean them up.
        auto stored = parse_and_store(ctx, bank_id, *content);
        if (!stored) {
            // No question refers to the pictures of a document that was not
            // imported: they would only fill the disk.
            remove_pictures(*content);
            return fail(stored.error());
        }
        // The count is the number of parsed questions that were stored in the batch, and they are
        // returned alongside it.
        return ImportSummary{.BankID = bank_id,
                             .BankTitle = (*bank)->Title,
                             .ImportedCount = static_cast<int64_t>(stored->size()),
                             .ParsedQuestions = std::move(*stored)};
    }

private:
    // An empty parse is refused as invalid with a hint about the expected numbering, options and
    // key format, before anything is written. A store failure is wrapped, and on success the
    // parsed questions are returned for the summary.
    Result<std::vector<docxparser::ParsedQuestion>> parse_and_store(const Context& ctx, int64_t bank_id,
                                                                     const docxparser::DocxContent& content) {
        auto parsed = parse_document(content);
        if (!parsed) return fail(parsed.error());
        if (parsed->empty()) return fail(Error::invalid(kNothingImported));
        if (auto saved = banks_->CreateQuestionsBatch(ctx, bank_id, questions_for_bank(bank_id, *parsed)); !saved)
            return fail(Error::wrap("gagal menyimpan soal ke database", saved.error()));
        return parsed;
    }

    // Each file's removal error is ignored, so one missing or locked picture does not stop the
    // rest from being removed.
    static void remove_pictures(const docxparser::DocxContent& content) {
        std::error_code ignored;
        for (const auto& file : content.SavedPictures) std::filesystem::remove(file, ignored);
    }

    std::shared_ptr<repository::BankRepository> banks_;
    std::filesystem::path uploads_dir_;
};

}  // namespace

std::shared_ptr<BankUsecase> NewBankUsecase(std::shared_ptr<repository::BankRepository> banks,
                                            std::filesystem::path uploads_dir) {
    return std::make_shared<bankUsecase>(std::move(banks), std::move(uploads_dir));
}

}  // namespace taruvo::usecase
