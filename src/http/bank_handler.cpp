/*
 * HTTP handlers for question banks and their questions: each reads the path id, the JSON body or
 * the multipart form from the Call, passes the work to the bank use case, and wraps the outcome in
 * a Success envelope with a data member, or in a JSONError. Path ids go through call.id(), so a
 * non-positive or non-numeric id is refused with 400 before the use case runs. The ToJSON
 * overloads fix the member names clients see, and ImportDocx reuses them to nest the parsed
 * questions. Picture uploads skip the use case and write straight into the uploads folder under a
 * generated name.
 */
#include "http/bank_handler.hpp"

#include <array>

#include "common/strings.hpp"
#include "common/uploads.hpp"
#include "http/envelope.hpp"
#include "http/multipart.hpp"

namespace taruvo::http {

namespace {

// Sent with 400 whenever call.id() yields nullopt: bank routes use the first message and question
// routes the second.
constexpr const char* kInvalidBankID = "ID bank soal tidak valid";
constexpr const char* kInvalidQuestionID = "ID butir soal tidak valid";
// These are lower-case and start with the dot, which matches extension_of's output exactly, so
// "Photo.PNG" passes as ".png"; any other ending, or none at all, is refused.
constexpr std::array kImageExtensions = {".png", ".jpg", ".jpeg", ".webp", ".gif", ".svg"};

// Every body-decoding failure becomes a 400, with the decoder's message appended.
Response invalid_json(const Error& error) { return JSONError(400, "Invalid JSON payload: " + error.message); }

// QuestionPayload: four texts and a number; other members are ignored.
Result<repository::Question> decode_question(const Call& call) {
    // All five members are read before the single error check, so one bad member fails the whole
    // decode; the ID and BankID fields are left for the caller to fill from the path.
    auto object = call.body_object();
    if (!object) return fail(object.error());
    MemberReader r(*object);
    repository::Question q;
    q.QuestionText = r.text("question_text");
    q.QuestionType = r.text("question_type");
    q.Options = r.text("options");
    q.CorrectAnswer = r.text("correct_answer");
    q.ScoreWeight = r.number("score_weight");
    if (r.error()) return fail(*r.error());
    return q;
}

// The extension of an uploaded file's name, lower-cased: from its last "."
// after its last "/"; empty when there is none.
std::string extension_of(std::string_view filename) {
    // Example: "shots/My.Cat.PNG" gives the base "My.Cat.PNG" and then ".png"; "dir.v2/readme"
    // gives the base "readme" and an empty string, which no allowed extension matches.
    size_t slash = filename.rfind('/');
    std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string() : text::to_lower(base.substr(dot));
}

}  // namespace

ordered_json ToJSON(const repository::QuestionBank& bank) {
    ordered_json out;
    out["id"] = bank.ID;
    out["code"] = bank.Code;
    out["title"] = bank.Title;
    out["description"] = bank.Description;
    out["created_by"] = bank.CreatedBy;
    out["questions_count"] = bank.QuestionsCount;
    out["exams_count"] = bank.ExamsCount;
    // When no titles are present, exam_titles is left out entirely instead of being sent as an
    // empty array.
    if (!bank.ExamTitles.empty()) out["exam_titles"] = bank.ExamTitles;
    out["created_at"] = format_rfc3339(bank.CreatedAt);
    out["updated_at"] = format_rfc3339(bank.UpdatedAt);
    return out;
}

ordered_json ToJSON(const repository::Question& q) {
    ordered_json out;
    out["id"] = q.ID;
    out["bank_id"] = q.BankID;
    out["question_text"] = q.QuestionText;
    out["question_type"] = q.QuestionType;
    out["options"] = q.Options;
    out["correct_answer"] = q.CorrectAnswer;
    out["score_weight"] = json_number(q.ScoreWeight);
    out["created_at"] = format_rfc3339(q.CreatedAt);
    out["updated_at"] = format_rfc3339(q.UpdatedAt);
    return out;
}

ordered_json ToJSON(const docxparser::ParsedQuestion& q) {
    // Options go out twice: as structured index/key/text entries here, and as the raw options_json
    // text below.
    ordered_json options = ordered_json::array();
    for (const auto& option : q.Options)
        options.push_back(ordered_json{{"index", option.Index}, {"key", option.Key}, {"text", option.Text}});
    ordered_json out;
    out["number"] = q.Number;
    out["question_text"] = q.QuestionText;
    out["options"] = std::move(options);
    out["options_json"] = q.OptionsJSON;
    out["correct_answer"] = q.CorrectAnswer;
    out["correct_key"] = q.CorrectKey;
    out["correct_index"] = q.CorrectIndex;
    out["question_type"] = q.QuestionType;
    // kd and randomize appear only when they are non-empty.
    if (!q.KD.empty()) out["kd"] = q.KD;
    if (!q.Randomize.empty()) out["randomize"] = q.Randomize;
    out["score_weight"] = json_number(q.ScoreWeight);
    return out;
}

ordered_json ToJSON(const usecase::ImportSummary& summary) {
    ordered_json out;
    out["bank_id"] = summary.BankID;
    out["bank_title"] = summary.BankTitle;
    out["imported_count"] = summary.ImportedCount;
    // parsed_questions is omitted when the summary carries none.
    if (!summary.ParsedQuestions.empty()) {
        ordered_json parsed = ordered_json::array();
        for (const auto& question : summary.ParsedQuestions) parsed.push_back(ToJSON(question));
        out["parsed_questions"] = std::move(parsed);
    }
    return out;
}

Response BankHandler::CreateBank(Call& call) {
    auto object = call.body_object();
    if (!object) return invalid_json(object.error());
    MemberReader r(*object);
    std::string code = r.text("code");
    std::string title = r.text("title");
    std::string description = r.text("description");
    // A wrong type in any of the three members rejects the request with 400.
    if (r.error()) return invalid_json(*r.error());

    // Banks are recorded as made by the seeded administrator.
    auto bank = banks_->CreateBank(call.ctx, code, title, description, 1);
    // Use-case failures are reported as 400, carrying the use case's own message.
    if (!bank) return JSONError(400, bank.error().message);
    ordered_json answer = Success("Bank soal berhasil dibuat");
    answer["data"] = ToJSON(*bank);
    return JSONResponse(201, answer);
}

Response BankHandler::ListBanks(Call& call) {
    auto banks = banks_->ListBanks(call.ctx);
    // A failure to list is the server's side, hence 500 here rather than 400.
    if (!banks) return JSONError(500, "Gagal mengambil daftar bank soal: " + banks.error().message);
    ordered_json data = ordered_json::array();
    for (const auto& bank : *banks) data.push_back(ToJSON(bank));
    ordered_json answer = Success("");
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response BankHandler::DeleteBank(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidBankID);
    if (auto deleted = banks_->DeleteBank(call.ctx, *id); !deleted) return JSONError(400, deleted.error().message);
    return JSONResponse(200, Success("Bank soal beserta seluruh butir soal berhasil dihapus"));
}

Response BankHandler::ClearBankQuestions(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidBankID);
    if (auto cleared = banks_->ClearBankQuestions(call.ctx, *id); !cleared)
        return JSONError(400, cleared.error().message);
    return JSONResponse(200, Success("Seluruh butir soal dalam bank soal berhasil dikosongkan"));
}

Response BankHandler::GetQuestions(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidBankID);
    auto questions = banks_->GetQuestions(call.ctx, *id);
    // Failing to load questions is a 500, while a bad id stays a 400.
    if (!questions) return JSONError(500, "Gagal memuat soal: " + questions.error().message);
    ordered_json data = ordered_json::array();
    for (const auto& q : *questions) data.push_back(ToJSON(q));
    ordered_json answer = Success("");
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response BankHandler::CreateQuestion(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidBankID);
    auto question = decode_question(call);
    if (!question) return invalid_json(question.error());
    // The bank comes only from the path, because decode_question never reads an id from the body.
    question->BankID = *id;
    auto created = banks_->CreateQuestion(call.ctx, *question);
    if (!created) return JSONError(400, created.error().message);
    ordered_json answer = Success("Butir soal berhasil ditambahkan");
    answer["data"] = ToJSON(*created);
    return JSONResponse(201, answer);
}

Response BankHandler::UpdateQuestion(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidQuestionID);
    auto question = decode_question(call);
    if (!question) return invalid_json(question.error());
    // Here the path id names the question, not the bank; BankID stays as decode_question left it.
    question->ID = *id;
    if (auto updated = banks_->UpdateQuestion(call.ctx, *question); !updated)
        return JSONError(400, updated.error().message);
    // The echoed question is the decoded request plus the path id, so bank_id and both timestamps
    // are those of a freshly built Question, not of the stored row.
    ordered_json answer = Success("Butir soal berhasil diperbarui");
    answer["data"] = ToJSON(*question);  // as built from the request
    return JSONResponse(200, answer);
}

Response BankHandler::DeleteQuestion(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidQuestionID);
    if (auto deleted = banks_->DeleteQuestion(call.ctx, *id); !deleted) return JSONError(400, deleted.error().message);
    return JSONResponse(200, Success("Butir soal berhasil dihapus"));
}

Response BankHandler::UploadMedia(Call& call) {
    const auto& form = call.form();
    if (!form) return JSONError(400, "Gagal memproses file upload: " + form.error().message);
    // The picture is taken from the form field "image" or, when that is absent, from "file".
    const MultipartPart* file = form->File("image");
    if (!file) file = form->File("file");
    if (!file) return JSONError(400, "Pilih berkas gambar yang ingin diunggah");

    // Only the lower-cased extension comes from the client; the rest of the
    // name is generated, so nothing in it can point outside the folder.
    std::string extension = extension_of(file->filename);
    if (std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) == kImageExtensions.end())
        return JSONError(400, "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG");

    // On failure, the stage that was reached picks the message, and each stage answers 500 with
    // the underlying cause appended.
    auto saved = uploads::SaveWithGeneratedName(uploads_dir_, "img", extension, file->data);
    if (!saved) {
        switch (saved.error().stage) {
            case uploads::SaveStage::CreateDirectory:
                return JSONError(500, "Gagal menyiapkan direktori uploads: " + saved.error().cause);
            case uploads::SaveStage::CreateFile:
                return JSONError(500, "Gagal menyimpan berkas gambar: " + saved.error().cause);
            case uploads::SaveStage::Write:
                return JSONError(500, "Gagal menulis berkas gambar: " + saved.error().cause);
        }
    }
    ordered_json answer = Success("Gambar berhasil diunggah");
    // url is the public path of the saved file, and filename is its bare generated name.
    answer["url"] = "/uploads/" + *saved;
    answer["filename"] = *saved;
    return JSONResponse(200, answer);
}

Response BankHandler::ImportDocx(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidBankID);
    const auto& form = call.form();
    if (!form) return JSONError(400, "Gagal memproses form multipart: " + form.error().message);
    // The document is looked up as "file" first, then as "docx".
    const MultipartPart* file = form->File("file");
    if (!file) file = form->File("docx");
    if (!file) return JSONError(400, "File Word .docx wajib diunggah (field 'file' atau 'docx')");

    auto summary = banks_->ImportDocx(call.ctx, *id, file->data);
    // Any failure of the import answers 422, unlike the 400 used by the other writes.
    if (!summary) return JSONError(422, "Gagal mengimpor file: " + summary.error().message);
    ordered_json answer = Success("Berhasil mengimpor soal dari dokumen Word");
    // filename echoes the client's own name for the upload, and imported_count is sent both here
    // and inside data.
    answer["filename"] = file->filename;
    answer["imported_count"] = summary->ImportedCount;
    answer["data"] = ToJSON(*summary);
    return JSONResponse(200, answer);
}

}  // namespace taruvo::http
