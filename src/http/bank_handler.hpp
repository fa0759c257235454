/*
 * Declares the handler that holds the bank use case and the uploads folder, along with the JSON
 * shapes for banks, questions, parsed questions and import summaries.
 */
#pragma once
// Question banks, questions and picture uploads.
#include <filesystem>
#include <memory>

#include "common/json.hpp"
#include "http/call.hpp"
#include "usecase/bank_usecase.hpp"

namespace taruvo::http {

class BankHandler {
public:
    BankHandler(std::shared_ptr<usecase::BankUsecase> banks, std::filesystem::path uploads_dir)
        : banks_(std::move(banks)), uploads_dir_(std::move(uploads_dir)) {}

    Response CreateBank(Call& call);
    Response ListBanks(Call& call);
    Response DeleteBank(Call& call);
    Response ClearBankQuestions(Call& call);
    Response GetQuestions(Call& call);
    Response CreateQuestion(Call& call);
    Response UpdateQuestion(Call& call);
    Response DeleteQuestion(Call& call);
    Response UploadMedia(Call& call);
    Response ImportDocx(Call& call);

private:
    std::shared_ptr<usecase::BankUsecase> banks_;
    // Only UploadMedia uses this: it saves pictures directly under this folder.
    std::filesystem::path uploads_dir_;
};

ordered_json ToJSON(const repository::QuestionBank& bank);
ordered_json ToJSON(const repository::Question& question);
ordered_json ToJSON(const docxparser::ParsedQuestion& question);
ordered_json ToJSON(const usecase::ImportSummary& summary);

}  // namespace taruvo::http
