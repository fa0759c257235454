// The data of the documents printed around an exam, each with the
// institution's letterhead.
#include "common/json.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/json_lists.hpp"
#include "http/letterhead.hpp"

namespace taruvo::http {

namespace {

// The id in a query parameter; nullopt when missing, not decimal or <= 0.
std::optional<int64_t> query_id(const Call& call, const char* key) { return ParsePositiveID(call.query.get(key)); }

// Members are written in this order because ordered_json keeps insertion order; school_name and
// app_logo come from the letterhead carried in data.Head, so each printed page carries the
// institution's head.
ordered_json attendance_json(const repository::PrintAttendanceData& data) {
    ordered_json out;
    out["exam_id"] = data.ExamID;
    out["exam_title"] = data.ExamTitle;
    out["bank_title"] = data.BankTitle;
    out["token"] = data.Token;
    out["duration"] = data.Duration;
    out["target_classes"] = data.TargetClasses;
    out["school_name"] = data.Head.school_name;
    out["app_logo"] = data.Head.app_logo;
    out["students"] = ListOrNull(data.Students, [](const repository::AttendanceStudentItem& s) {
        ordered_json item;
        item["no"] = s.No;
        item["nis"] = s.NIS;
        item["full_name"] = s.FullName;
        item["class_name"] = s.ClassName;
        item["session_group"] = s.SessionGroup;
        item["school"] = s.School;
        item["status"] = s.Status;
        return item;
    });
    // Counts every row the repository returned, so it always equals the length of the students
    // list, whatever class or session filter was applied.
    out["total_students"] = data.Students.size();
    return out;
}

// The three totals are written as the repository computed them; nothing here derives or
// cross-checks them.
ordered_json official_report_json(const repository::PrintOfficialReportData& data) {
    ordered_json out;
    out["exam_id"] = data.ExamID;
    out["exam_title"] = data.ExamTitle;
    out["bank_title"] = data.BankTitle;
    out["duration"] = data.Duration;
    out["token"] = data.Token;
    out["school_name"] = data.Head.school_name;
    out["app_logo"] = data.Head.app_logo;
    out["total_registered"] = data.TotalRegistered;
    out["total_present"] = data.TotalPresent;
    out["total_absent"] = data.TotalAbsent;
    // Each absent student arrives as one ready-made string and is copied unchanged into the list.
    out["absent_students"] = ListOrNull(data.AbsentStudents, [](const std::string& entry) { return entry; });
    return out;
}

ordered_json question_bank_json(const repository::PrintQuestionBankData& data) {
    ordered_json out;
    out["bank_id"] = data.BankID;
    out["bank_code"] = data.BankCode;
    out["bank_title"] = data.BankTitle;
    out["description"] = data.Description;
    out["school_name"] = data.Head.school_name;
    out["app_logo"] = data.Head.app_logo;
    out["total_questions"] = data.Questions.size();
    out["questions"] = ListOrNull(data.Questions, [](const repository::PrintQuestionItem& q) {
        ordered_json item;
        item["no"] = q.No;
        item["id"] = q.ID;
        item["question_text"] = q.QuestionText;
        item["question_type"] = q.QuestionType;
        // A question without options gets null, while one with options gets an array of key and
        // text pairs, so a client can tell the two cases apart even when the array is empty.
        if (!q.HasOptions) {
            item["options"] = nullptr;
        } else {
            item["options"] = ordered_json::array();
            for (const auto& option : q.Options) item["options"].push_back({{"key", option.key}, {"text", option.text}});
        }
        item["score_weight"] = json_number(q.ScoreWeight);
        item["correct_key"] = q.CorrectKey;
        return item;
    });
    return out;
}

// Wraps any of the three documents in the common success envelope with an empty message and the
// payload under data, always with status 200.
Response document(const ordered_json& data) {
    ordered_json answer = Success("");
    answer["data"] = data;
    return JSONResponse(200, answer);
}

}  // namespace

Response ExamHandler::GetExamAttendancePrint(Call& call) {
    // A missing, non-decimal or non-positive exam_id is refused with 400 before the settings or
    // the repository are read.
    auto exam_id = query_id(call, "exam_id");
    if (!exam_id) return JSONError(400, "Parameter exam_id wajib diisi");
    // The letterhead is read from the settings on each request and passed to the repository
    // together with the class and session filters taken from the query.
    auto head = ReadLetterhead(settings_->GetSettings(call.ctx));
    auto data = exams_->GetExamAttendancePrint(call.ctx, *exam_id, call.query.get("class_name"),
                                               call.query.get("session_group"), head);
    // Any repository failure becomes a 500 carrying the repository's own message; the three print
    // routes share this shape.
    if (!data) return JSONError(500, data.error().message);
    return document(attendance_json(*data));
}

Response ExamHandler::GetExamOfficialReportPrint(Call& call) {
    auto exam_id = query_id(call, "exam_id");
    if (!exam_id) return JSONError(400, "Parameter exam_id wajib diisi");
    auto head = ReadLetterhead(settings_->GetSettings(call.ctx));
    auto data = exams_->GetExamOfficialReportPrint(call.ctx, *exam_id, head);
    if (!data) return JSONError(500, data.error().message);
    return document(official_report_json(*data));
}

Response ExamHandler::GetQuestionBankPrint(Call& call) {
    auto bank_id = query_id(call, "bank_id");
    if (!bank_id) return JSONError(400, "Parameter bank_id wajib diisi");
    auto head = ReadLetterhead(settings_->GetSettings(call.ctx));
    auto data = exams_->GetQuestionBankPrint(call.ctx, *bank_id, head);
    if (!data) return JSONError(500, data.error().message);
    return document(question_bank_json(*data));
}

}  // namespace taruvo::http
