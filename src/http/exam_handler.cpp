/*
 * Serves the administrator's exam-schedule endpoints. Each method reads the path id and/or the
 * JSON body from the Call, hands a typed input to the exam use case, and wraps the result in the
 * success envelope or a JSON error. Create and update share decode_exam_input, and the Exam and
 * listing-row ToJSON overloads share put_exam_fields, so request and response field names stay in
 * one place. Decode failures and use-case rejections answer 400, while failures of listing,
 * toggling, counting and deleting answer 500.
 */
#include "http/exam_handler.hpp"

#include "http/envelope.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kInvalidExamID = "ID ujian tidak valid";

// Reads every member without stopping at the first bad one. The top-level reader's error is looked
// at only after all fields are read, but each stage's reader is checked before that stage is
// appended, so a bad stage ends decoding at once.
Result<usecase::CreateExamInput> decode_exam_input(const Call& call) {
    auto object = call.body_object();
    if (!object) return fail(object.error());
    MemberReader r(*object);
    usecase::CreateExamInput in;
    in.ID = r.integer("id");
    in.BankID = r.integer("bank_id");
    in.Title = r.text("title");
    in.Description = r.text("description");
    in.Token = r.text("token");
    in.DurationMinutes = r.integer("duration_minutes");  // minutes stay 64-bit: the use case checks the range
    in.MinDurationMinutes = r.integer("min_duration_minutes");
    // Flag fields are read as 64-bit integers and narrowed to int.
    in.IsMultistage = static_cast<int>(r.integer("is_multistage"));
    in.EnableWebcam = static_cast<int>(r.integer("enable_webcam"));
    in.EnableLockdown = static_cast<int>(r.integer("enable_lockdown"));
    for (const json& stage : r.objects("stages")) {
        MemberReader s(stage);
        usecase::ExamStageInput st;
        st.StageOrder = static_cast<int>(s.integer("stage_order"));
        st.StageName = s.text("stage_name");
        st.StageType = s.text("stage_type");
        st.BankID = s.integer("bank_id");
        st.DurationMinutes = s.integer("duration_minutes");
        st.MinDurationMinutes = s.integer("min_duration_minutes");
        st.BreakDurationMinutes = s.integer("break_duration_minutes");
        if (s.error()) return fail(*s.error());
        in.Stages.push_back(std::move(st));
    }
    in.StartTime = r.text("start_time");
    in.EndTime = r.text("end_time");
    in.IsActive = static_cast<int>(r.integer("is_active"));
    in.RandomizeQuestions = static_cast<int>(r.integer("randomize_questions"));
    in.RandomizeOptions = static_cast<int>(r.integer("randomize_options"));
    in.TargetClasses = r.texts("target_classes");
    if (r.error()) return fail(*r.error());
    return in;
}

// Absent start or end times leave their member out rather than writing null. The "stages" member
// appears only when the exam has at least one stage.
void put_exam_fields(ordered_json& out, const repository::Exam& e) {
    out["id"] = e.ID;
    out["bank_id"] = e.BankID;
    out["title"] = e.Title;
    out["description"] = e.Description;
    out["token"] = e.Token;
    out["duration_minutes"] = e.DurationMinutes;
    out["min_duration_minutes"] = e.MinDurationMinutes;
    out["is_multistage"] = e.IsMultistage;
    out["enable_webcam"] = e.EnableWebcam;
    out["enable_lockdown"] = e.EnableLockdown;
    if (e.StartTime) out["start_time"] = format_rfc3339(*e.StartTime);
    if (e.EndTime) out["end_time"] = format_rfc3339(*e.EndTime);
    out["is_active"] = e.IsActive;
    out["randomize_questions"] = e.RandomizeQuestions;
    out["randomize_options"] = e.RandomizeOptions;
    out["target_classes"] = e.TargetClasses;
    if (!e.Stages.empty()) {
        ordered_json stages = ordered_json::array();
        for (const auto& stage : e.Stages) stages.push_back(ToJSON(stage));
        out["stages"] = std::move(stages);
    }
    out["created_at"] = format_rfc3339(e.CreatedAt);
    out["updated_at"] = format_rfc3339(e.UpdatedAt);
}

}  // namespace

// Bank title, bank code and questions_count are omitted when empty or zero, while created_at is
// always written as RFC 3339.
ordered_json ToJSON(const repository::ExamStage& s) {
    ordered_json out;
    out["id"] = s.ID;
    out["exam_id"] = s.ExamID;
    out["stage_order"] = s.StageOrder;
    out["stage_name"] = s.StageName;
    out["stage_type"] = s.StageType;
    out["bank_id"] = s.BankID;
    if (!s.BankTitle.empty()) out["bank_title"] = s.BankTitle;
    if (!s.BankCode.empty()) out["bank_code"] = s.BankCode;
    out["duration_minutes"] = s.DurationMinutes;
    out["min_duration_minutes"] = s.MinDurationMinutes;
    out["break_duration_minutes"] = s.BreakDurationMinutes;
    if (s.QuestionsCount != 0) out["questions_count"] = s.QuestionsCount;
    out["created_at"] = format_rfc3339(s.CreatedAt);
    return out;
}

ordered_json ToJSON(const repository::Exam& exam) {
    ordered_json out;
    put_exam_fields(out, exam);
    return out;
}

// The exam's own fields come first, then bank and count fields. session_status and session_id are
// added only when set, so a SessionID of 0 writes no session_id.
ordered_json ToJSON(const repository::ExamWithBank& row) {
    ordered_json out;
    put_exam_fields(out, row.exam);
    out["bank_code"] = row.BankCode;
    out["bank_title"] = row.BankTitle;
    out["questions_count"] = row.QuestionsCount;
    out["is_completed"] = row.IsCompleted;
    if (!row.SessionStatus.empty()) out["session_status"] = row.SessionStatus;
    if (row.SessionID != 0) out["session_id"] = row.SessionID;
    return out;
}

Response ExamHandler::CreateExam(Call& call) {
    auto input = decode_exam_input(call);
    // Any decoding error is reported with its message under a 400 before the use case runs.
    if (!input) return JSONError(400, "Invalid JSON payload: " + input.error().message);
    auto exam = exams_->CreateExam(call.ctx, *input);
    if (!exam) return JSONError(400, exam.error().message);
    ordered_json answer = Success("Jadwal ujian berhasil dibuat");
    answer["data"] = ToJSON(*exam);
    // A created schedule answers 201 with the stored exam under "data".
    return JSONResponse(201, answer);
}

Response ExamHandler::ListAdminExams(Call& call) {
    auto exams = exams_->ListAdminExams(call.ctx);
    if (!exams) return JSONError(500, "Gagal mengambil daftar ujian: " + exams.error().message);
    ordered_json data = ordered_json::array();
    for (const auto& row : *exams) data.push_back(ToJSON(row));
    ordered_json answer = Success("");
    // total is the row count, and data is always an array, [] when there are no exams.
    answer["total"] = exams->size();
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response ExamHandler::UpdateExam(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    auto input = decode_exam_input(call);
    if (!input) return JSONError(400, "Payload JSON tidak valid: " + input.error().message);
    // The path id overrides any "id" in the body, so the body cannot point the update at another
    // exam.
    input->ID = *id;
    auto exam = exams_->UpdateExam(call.ctx, *input);
    if (!exam) return JSONError(400, exam.error().message);
    ordered_json answer = Success("Jadwal ujian berhasil diperbarui");
    answer["data"] = ToJSON(*exam);
    return JSONResponse(200, answer);
}

Response ExamHandler::ToggleExam(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    auto active = exams_->ToggleExamStatus(call.ctx, *id);
    if (!active) return JSONError(500, "Gagal mengubah status ujian: " + active.error().message);
    // The use case returns the new active state, which picks the message suffix and is echoed as
    // is_active.
    ordered_json answer = Success(std::string("Status ujian berhasil diubah menjadi ") + (*active ? "aktif" : "nonaktif"));
    answer["is_active"] = *active;
    return JSONResponse(200, answer);
}

Response ExamHandler::RegenerateToken(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    // The body is optional; anything unreadable counts as "generate one".
    std::string wanted;
    // A missing body, a non-object body, or a token member the reader rejects all leave wanted
    // empty instead of failing the request.
    if (const auto& body = call.body_json(); body && body->is_object()) {
        MemberReader r(*body);
        std::string token = r.text("token");
        if (!r.error()) wanted = token;
    }
    // The use case receives either the requested token or an empty string, and its result is
    // echoed as "token".
    auto token = exams_->UpdateExamToken(call.ctx, *id, wanted);
    if (!token) return JSONError(400, token.error().message);
    ordered_json answer = Success("Token ujian berhasil diperbarui");
    answer["token"] = *token;
    return JSONResponse(200, answer);
}

Response ExamHandler::GetExamStats(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    auto stats = exams_->GetExamUsageStats(call.ctx, *id);
    if (!stats) return JSONError(500, stats.error().message);
    ordered_json answer = Success("");
    answer["session_count"] = stats->SessionCount;
    answer["answer_count"] = stats->AnswerCount;
    // has_data is true when either count is positive, e.g. 0 sessions and 3 answers gives true.
    answer["has_data"] = stats->SessionCount > 0 || stats->AnswerCount > 0;
    return JSONResponse(200, answer);
}

Response ExamHandler::DeleteExam(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    // A deletion failure answers 500, not 400, and success carries no data member.
    if (auto deleted = exams_->DeleteExam(call.ctx, *id); !deleted) return JSONError(500, deleted.error().message);
    return JSONResponse(200, Success("Ujian berhasil dihapus"));
}

Response ExamHandler::CreateRemedialExam(Call& call) {
    auto object = call.body_object();
    if (!object) return JSONError(400, "Invalid JSON payload: " + object.error().message);
    MemberReader r(*object);
    repository::RemedialCreationRequest request;
    request.SourceExamID = r.integer("source_exam_id");
    // kkm is read with number() rather than integer(), unlike the other numeric fields.
    request.KKM = r.number("kkm");
    request.Mode = r.text("mode");
    request.NewTitle = r.text("new_title");
    request.NewToken = r.text("new_token");
    request.DurationMinutes = r.integer("duration_minutes");
    // All request fields are read before this single error check, and the request goes straight to
    // the use case without a separate decode helper.
    if (r.error()) return JSONError(400, "Invalid JSON payload: " + r.error()->message);
    auto exam = exams_->CreateRemedialExam(call.ctx, request);
    if (!exam) return JSONError(400, exam.error().message);
    ordered_json answer = Success("Jadwal remedial / susulan berhasil dibuat");
    answer["data"] = ToJSON(*exam);
    return JSONResponse(201, answer);
}

}  // namespace taruvo::http
