// The administrator's student pages: the list and its filters, single and
// bulk changes, login cards, the dashboard counters, and the spreadsheet
// import with its template.
#include <fmt/format.h>

#include "common/json.hpp"
#include "common/strings.hpp"
#include "http/account_json.hpp"
#include "http/download.hpp"
#include "http/envelope.hpp"
#include "http/json_lists.hpp"
#include "http/letterhead.hpp"
#include "http/user_handler.hpp"

namespace taruvo::http {

namespace {

// Sent as the 400 message by both handlers that take the student ID from the path, DeleteStudent
// and ResetPassword.
constexpr const char* kInvalidStudentID = "ID siswa tidak valid";
// The file name offered for the template download; the bytes come from
// GenerateStudentExcelTemplate.
constexpr const char* kTemplateFileName = "Template_Data_Siswa_CBT.xlsx";

// A list of texts; empty lists and failed queries are written as null.
ordered_json texts_or_null(const Result<std::vector<std::string>>& values) {
    // A failed query and an empty result give the same null; GetDistinctClasses handles failure
    // before calling this, while GetStudentFilters relies on it for both cases.
    if (!values || values->empty()) return nullptr;
    return ordered_json(*values);
}

// One login card as JSON, with the plain password included so the card can show it; the keys keep
// the order written here because ordered_json keeps insertion order.
ordered_json card_json(const repository::StudentCardItem& card) {
    ordered_json out;
    out["id"] = card.ID;
    out["username"] = card.Username;
    out["full_name"] = card.FullName;
    out["class_name"] = card.ClassName;
    out["session_group"] = card.SessionGroup;
    out["school"] = card.School;
    out["cabang"] = card.Cabang;
    out["password_plain"] = card.PasswordPlain;
    out["gender"] = card.Gender;
    out["nisn"] = card.NISN;
    return out;
}

// The student form: the record's members, the password in `password_hash`.
Result<repository::User> decode_student(const Call& call) {
    // A body that is not a JSON object fails before any member is read.
    auto body = call.body_object();
    if (!body) return fail(body.error());
    MemberReader reader(*body);
    repository::User student;
    student.Username = reader.text("username");
    student.FullName = reader.text("full_name");
    student.Role = reader.text("role");
    student.ClassName = reader.text("class_name");
    student.SessionGroup = reader.text("session_group");
    student.School = reader.text("school");
    student.Cabang = reader.text("cabang");
    student.Gender = reader.text("gender");
    student.NISN = reader.text("nisn");
    student.Password = reader.text("password_hash");
    // The reader is checked once, after every member has been read, so one bad member fails the
    // whole form.
    if (reader.error()) return fail(*reader.error());
    return student;
}

Result<repository::StudentBulkDelete> decode_bulk_delete(const Call& call) {
    auto body = call.body_object();
    if (!body) return fail(body.error());
    MemberReader reader(*body);
    repository::StudentBulkDelete request;
    // Every member is read whatever the mode; which of ids or the class, school and cabang filters
    // apply is left to DeleteStudentsBulk.
    request.mode = reader.text("mode");
    request.ids = reader.integers("ids");
    request.class_name = reader.text("class_name");
    request.school = reader.text("school");
    request.cabang = reader.text("cabang");
    if (reader.error()) return fail(*reader.error());
    return request;
}

bool is_workbook_name(const std::string& file_name) {
    // Matched without regard to case, so "Data.XLSX" counts as a workbook; every other name,
    // ".csv" included, goes to the CSV reader.
    std::string lower = text::to_lower(file_name);
    return lower.ends_with(".xlsx") || lower.ends_with(".xlsm");
}

}  // namespace

Response UserHandler::ListStudents(Call& call) {
    // A missing parameter reads as an empty string, because Query::get returns empty text when the
    // key is absent.
    repository::StudentListFilter filter{call.query.get("search"), call.query.get("class_name"),
                                         call.query.get("school"), call.query.get("cabang")};
    auto students = users_->ListStudents(call.ctx, filter);
    if (!students) return JSONError(500, students.error().message);
    ordered_json answer = Success("");
    // total is the size of the same list written to data, so it counts the rows returned under the
    // filter.
    answer["total"] = students->size();
    answer["data"] = users_json(*students);
    return JSONResponse(200, answer);
}

Response UserHandler::CreateStudent(Call& call) {
    auto student = decode_student(call);
    // Both a malformed body and a rejection by CreateStudent answer 400; only the decode failure
    // gets the prefix.
    if (!student) return JSONError(400, "Invalid payload: " + student.error().message);
    if (auto created = users_->CreateStudent(call.ctx, *student); !created)
        return JSONError(400, created.error().message);
    ordered_json answer = Success("Siswa berhasil ditambahkan");
    // The answer echoes the decoded form, not a record read back after the insert.
    answer["data"] = user_json(*student);
    return JSONResponse(201, answer);
}

Response UserHandler::DeleteStudent(Call& call) {
    auto id = call.id();
    // A path without a usable ID ends the call before the repository is touched.
    if (!id) return JSONError(400, kInvalidStudentID);
    if (auto deleted = users_->DeleteStudent(call.ctx, *id); !deleted) return JSONError(500, deleted.error().message);
    return JSONResponse(200, Success("Data siswa berhasil dihapus"));
}

Response UserHandler::BulkDeleteStudents(Call& call) {
    auto request = decode_bulk_delete(call);
    if (!request) return JSONError(400, "Payload JSON tidak valid: " + request.error().message);
    // The request is moved in, and the returned count is used both in the message and as
    // deleted_count.
    auto deleted = users_->DeleteStudentsBulk(call.ctx, std::move(*request));
    if (!deleted) return JSONError(500, "Gagal menghapus data siswa: " + deleted.error().message);
    ordered_json answer = Success(fmt::format("Berhasil menghapus {} data peserta", *deleted));
    answer["deleted_count"] = *deleted;
    return JSONResponse(200, answer);
}

Response UserHandler::ResetPassword(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidStudentID);
    // The new password comes from the body's new_password member through BodyTextOrEmpty; any
    // failure of the reset answers 500.
    if (auto reset = users_->ResetPassword(call.ctx, *id, BodyTextOrEmpty(call, "new_password")); !reset)
        return JSONError(500, reset.error().message);
    return JSONResponse(200, Success("Password siswa berhasil direset"));
}

Response UserHandler::GetDistinctClasses(Call& call) {
    auto classes = users_->GetDistinctClasses(call.ctx);
    if (!classes) return JSONError(500, classes.error().message);
    ordered_json answer = Success("");
    // The query error was handled above, so a null here can only mean the list is empty.
    answer["data"] = texts_or_null(classes);
    return JSONResponse(200, answer);
}

Response UserHandler::GetStudentFilters(Call& call) {
    ordered_json filters;
    // The three lookups are independent: a failed one becomes null in its own member and the
    // request still answers 200.
    filters["classes"] = texts_or_null(users_->GetDistinctClasses(call.ctx));
    filters["schools"] = texts_or_null(users_->GetDistinctSchools(call.ctx));
    filters["cabangs"] = texts_or_null(users_->GetDistinctCabang(call.ctx));
    ordered_json answer = Success("");
    answer["data"] = std::move(filters);
    return JSONResponse(200, answer);
}

Response UserHandler::GetStudentCardsPrint(Call& call) {
    auto cards = users_->GetPrintableStudentCards(call.ctx, call.query.get("class_name"),
                                                  call.query.get("session_group"), call.query.get("school"));
    if (!cards) return JSONError(500, cards.error().message);
    // The settings result is not checked here; SettingOr receives it together with a default for
    // each key.
    auto settings = settings_->GetSettings(call.ctx);

    ordered_json answer = Success("");
    answer["school_name"] = SettingOr(settings, "school_name", kDefaultSchoolName);
    answer["app_title"] = SettingOr(settings, "app_title", kDefaultAppTitle);
    answer["app_logo"] = SettingOr(settings, "app_logo", kDefaultAppLogo);
    answer["total"] = cards->size();
    answer["data"] = ListOrNull(*cards, card_json);
    return JSONResponse(200, answer);
}

Response UserHandler::GetDashboardStats(Call& call) {
    // The stats come back as a plain value with no failure path, so this route always answers 200.
    usecase::DashboardStats stats = users_->GetDashboardStats(call.ctx);
    // Members in name order, as a map is written.
    ordered_json data;
    data["active_sessions"] = stats.active_sessions;
    data["total_banks"] = stats.total_banks;
    data["total_exams"] = stats.total_exams;
    data["total_questions"] = stats.total_questions;
    data["total_students"] = stats.total_students;
    ordered_json answer = Success("");
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response UserHandler::ImportStudents(Call& call) {
    // Starts as an empty summary so that both branches below can assign to one variable.
    Result<usecase::StudentImportSummary> imported = usecase::StudentImportSummary{};
    // A body that is not a form is taken whole as CSV text; a form must carry a part named file.
    if (!call.body_is_form()) {
        // Pasted text arrives as the body itself.
        imported = users_->ImportStudentsCSV(call.ctx, call.request.body);
    } else {
        const auto& form = call.form();
        if (!form) return JSONError(400, "Gagal memproses file upload: " + form.error().message);
        const MultipartPart* file = form->File("file");
        if (!file) return JSONError(400, "Field 'file' wajib disertakan");
        // The uploaded file's name, not its content, picks the reader: .xlsx or .xlsm go to the
        // workbook import, anything else to CSV.
        imported = is_workbook_name(file->filename) ? users_->ImportStudentsXLSX(call.ctx, file->data)
                                                    : users_->ImportStudentsCSV(call.ctx, file->data);
    }
    // Every import failure answers 400 with the importer's own message.
    if (!imported) return JSONError(400, imported.error().message);
    ordered_json answer = Success("Berhasil mengimpor data siswa");
    answer["imported_count"] = imported->imported_count;
    // notes is left out of the answer entirely when the importer reported none.
    if (!imported->notes.empty()) answer["notes"] = imported->notes;
    return JSONResponse(200, answer);
}

Response UserHandler::DownloadStudentTemplate(Call& call) {
    auto workbook = users_->GenerateStudentExcelTemplate(call.ctx);
    if (!workbook) return JSONError(500, "Gagal membuat template Excel: " + workbook.error().message);
    // The workbook is moved into the download with the spreadsheet content type and the fixed
    // template file name.
    return FileDownload(std::move(*workbook), kXLSXContentType, kTemplateFileName);
}

}  // namespace taruvo::http
