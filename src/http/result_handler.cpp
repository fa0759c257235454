// The results side of ExamHandler: the result list, one session's answer
// sheet, and the CSV and workbook downloads.

#include "http/download.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/json_lists.hpp"

namespace taruvo::http {

namespace {

// Scores pass through json_number and the three times through format_rfc3339, and keys keep
// insertion order in the ordered_json, so each row is built the same way for every result.
ordered_json result_row_json(const repository::ExamResultRow& r) {
    ordered_json out;
    out["result_id"] = r.ResultID;
    out["session_id"] = r.SessionID;
    out["user_id"] = r.UserID;
    out["username"] = r.Username;
    out["full_name"] = r.FullName;
    out["class_name"] = r.ClassName;
    out["school"] = r.School;
    out["cabang"] = r.Cabang;
    out["exam_title"] = r.ExamTitle;
    out["total_score"] = json_number(r.TotalScore);
    out["max_score"] = json_number(r.MaxScore);
    out["percentage"] = json_number(r.Percentage);
    out["passed"] = r.Passed;
    out["correct_count"] = r.CorrectCount;
    out["incorrect_count"] = r.IncorrectCount;
    out["total_questions"] = r.TotalQuestions;
    out["start_time"] = format_rfc3339(r.StartTime);
    out["end_time"] = format_rfc3339(r.EndTime);
    out["duration_minutes"] = r.DurationMinutes;
    out["duration_spent"] = r.DurationSpent;
    out["graded_at"] = format_rfc3339(r.GradedAt);
    return out;
}

// One question of an answer sheet; options, the student's answer and the correct answer are copied
// as the repository row gives them, and only the two scores go through json_number.
ordered_json answer_item_json(const repository::StudentAnswerDetailItem& a) {
    ordered_json out;
    out["question_id"] = a.QuestionID;
    out["number"] = a.Number;
    out["question_text"] = a.QuestionText;
    out["question_type"] = a.QuestionType;
    out["options"] = a.Options;
    out["student_answer"] = a.StudentAnswer;
    out["correct_answer"] = a.CorrectAnswer;
    out["is_correct"] = a.IsCorrect;
    out["score"] = json_number(a.Score);
    out["score_weight"] = json_number(a.ScoreWeight);
    return out;
}

ordered_json answer_sheet_json(const repository::StudentExamDetailResponse& d) {
    ordered_json out;
    out["session_id"] = d.SessionID;
    out["user_id"] = d.UserID;
    out["username"] = d.Username;
    out["full_name"] = d.FullName;
    out["class_name"] = d.ClassName;
    out["exam_id"] = d.ExamID;
    out["exam_title"] = d.ExamTitle;
    out["start_time"] = format_rfc3339(d.StartTime);
    out["end_time"] = format_rfc3339(d.EndTime);
    out["duration_spent"] = d.DurationSpent;
    out["total_score"] = json_number(d.TotalScore);
    out["max_score"] = json_number(d.MaxScore);
    out["percentage"] = json_number(d.Percentage);
    out["passed"] = d.Passed;
    out["correct_count"] = d.CorrectCount;
    out["incorrect_count"] = d.IncorrectCount;
    out["total_questions"] = d.TotalQuestions;
    out["answers"] = ListOf(d.Answers, answer_item_json);
    return out;
}

}  // namespace

// A repository failure answers 500 with its own message; otherwise total is the row count, while
// data is whatever ListOrNull makes of the rows.
Response ExamHandler::GetResults(Call& call) {
    // The access rules have already put an officer's own region in `cabang`.
    auto rows = exams_->GetResults(call.ctx, ExamIDQuery(call), call.query.get("cabang"));
    if (!rows) return JSONError(500, rows.error().message);
    ordered_json answer = Success("");
    answer["total"] = rows->size();
    answer["data"] = ListOrNull(*rows, result_row_json);
    return JSONResponse(200, answer);
}

// Three outcomes before success: an id that does not parse gives 400, a repository failure gives
// 500, and a successful lookup that found no session gives 404; only then is the sheet, reached
// through both layers with **sheet, written as data.
Response ExamHandler::GetSessionDetails(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, "Session ID tidak valid");
    auto sheet = exams_->GetSessionDetail(call.ctx, *id);
    if (!sheet) return JSONError(500, sheet.error().message);
    if (!*sheet) return JSONError(404, "Data detail sesi ujian tidak ditemukan");
    ordered_json answer = Success("");
    answer["data"] = answer_sheet_json(**sheet);
    return JSONResponse(200, answer);
}

// The CSV bytes are moved into the download, and the file name is the one the repository chose.
Response ExamHandler::ExportResultsCSV(Call& call) {
    auto file = exams_->ExportResultsCSV(call.ctx, ExamIDQuery(call), call.query.get("cabang"));
    if (!file) return JSONError(500, file.error().message);
    return FileDownload(std::move(file->Bytes), kCSVContentType, file->FileName);
}

// Unlike the CSV export, this one also filters by class_name and session_group from the query, and
// its route admits staff only.
Response ExamHandler::ExportResultsExcel(Call& call) {
    auto file = exams_->ExportResultsExcel(call.ctx, ExamIDQuery(call), call.query.get("cabang"),
                                           call.query.get("class_name"), call.query.get("session_group"));
    if (!file) return JSONError(500, file.error().message);
    return FileDownload(std::move(file->Bytes), kXLSXContentType, file->FileName);
}

}  // namespace taruvo::http
