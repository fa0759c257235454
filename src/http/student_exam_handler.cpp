// The student's side of ExamHandler (exam list, start, answers, state,
// finishing, stages) and the essay grading routes.
#include "common/strings.hpp"
#include "http/compression.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/lan_helper.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kInvalidSessionID = "Session ID tidak valid";

// Builds the question list that both the start and state replies carry. An empty list gives JSON
// null rather than [], and every option becomes a {"key","text"} object in its stored order.
ordered_json questions_json(const std::vector<usecase::StudentQuestion>& questions) {
    if (questions.empty()) return nullptr;  // an empty list reads as null
    ordered_json list = ordered_json::array();
    for (const auto& q : questions) {
        ordered_json item;
        item["id"] = q.ID;
        item["number"] = q.Number;
        item["question_text"] = q.QuestionText;
        item["question_type"] = q.QuestionType;
        ordered_json options = ordered_json::array();
        for (const auto& o : q.Options) options.push_back({{"key", o.key}, {"text", o.text}});
        item["options"] = std::move(options);
        item["score_weight"] = json_number(q.ScoreWeight);
        list.push_back(std::move(item));
    }
    return list;
}

// Shared by the start and state replies so both carry the same clock and stage members in the same
// order. "stages" is left out entirely when there are none, rather than written as an empty array.
void put_clock(ordered_json& out, const usecase::SessionView& v) {
    out["duration_minutes"] = v.DurationMinutes;
    out["extra_time_minutes"] = v.ExtraTimeMinutes;
    out["broadcast_message"] = v.BroadcastMessage;
    out["remaining_seconds"] = v.RemainingSeconds;
    out["min_duration_minutes"] = v.MinDurationMinutes;
    out["min_remaining_seconds"] = v.MinRemainingSeconds;
    out["is_multistage"] = v.IsMultistage;
    out["enable_webcam"] = v.EnableWebcam;
    out["enable_lockdown"] = v.EnableLockdown;
    out["current_stage_order"] = v.CurrentStageOrder;
    out["current_stage_name"] = v.CurrentStageName;
    out["current_stage_type"] = v.CurrentStageType;
    out["total_stages"] = v.TotalStages;
    out["stage_status"] = v.StageStatus;
    out["break_remaining_seconds"] = v.BreakRemainingSeconds;
    if (!v.Stages.empty()) {
        ordered_json stages = ordered_json::array();
        for (const auto& s : v.Stages) stages.push_back(ToJSON(s));
        out["stages"] = std::move(stages);
    }
}

// total_questions is the size of v.Questions, so an exam with no questions answers 0 together with
// "questions": null.
ordered_json start_json(const usecase::SessionView& v) {
    ordered_json out;
    out["session_id"] = v.SessionID;
    out["exam_id"] = v.ExamID;
    out["exam_title"] = v.ExamTitle;
    put_clock(out, v);
    out["start_time"] = format_rfc3339(v.StartTime);
    out["total_questions"] = v.Questions.size();
    out["questions"] = questions_json(v.Questions);
    return out;
}

// The state without "questions", which always comes last.
ordered_json state_json_without_questions(const usecase::SessionView& v) {
    ordered_json out;
    out["session_id"] = v.SessionID;
    out["exam_id"] = v.ExamID;
    out["exam_title"] = v.ExamTitle;
    out["status"] = v.Status;
    put_clock(out, v);
    if (v.SavedAnswers) {
        // A plain json object keeps its keys sorted as text, so questions 9 and 10 come out as
        // "10" before "9".
        json answers = json::object();  // keys in text order
        for (const auto& [question, text] : *v.SavedAnswers) answers[std::to_string(question)] = text;
        out["saved_answers"] = answers;
    } else {
        // Null, not {}, tells the client that the view carried no saved answers at all.
        out["saved_answers"] = nullptr;
    }
    return out;
}

// Builds the full state with its questions rendered fresh each time. It is used where no presented
// list is at hand, as after a stage change.
ordered_json state_json(const usecase::SessionView& v) {
    ordered_json out = state_json_without_questions(v);
    out["questions"] = questions_json(v.Questions);
    return out;
}

// The reply of a state read with its question list put in as already
// rendered JSON: "questions" is the last member of "data", which is the
// reply's last member, so the list goes just before the closing "}}". A
// browser's compressed reply carries the list as compressed once, with the
// small state around it stored as it is.
Response state_reply(const Request& request, const usecase::SessionView& v, const PresentedList& questions) {
    // Builds the reply without its list first, so the small state is serialized on every call
    // while the list text is reused.
    ordered_json answer = Success("");
    answer["data"] = state_json_without_questions(v);
    std::string head = to_json_text(answer);
    // Drops the closing brace of "data" and of the reply. A text ending in ...null}} becomes
    // ...null, and then ,"questions": follows.
    head.resize(head.size() - 2);  // up to "}}"
    head.append(",\"questions\":");
    // Plain text is sent when the client takes no gzip or when the stored compressed list is
    // empty. The list text is appended and both objects are closed again.
    if (!AcceptsGzip(request) || questions.compressed.data.empty())
        return RawJSONResponse(200, std::move(head.append(questions.text).append("}}")));
    Response reply = RawJSONResponse(200, "");
    // The compressed list is spliced between the head and the "}}\n" tail, so the list is not
    // compressed again on each request.
    reply.body = GzipAround(head, questions.compressed, "}}\n");
    reply.headers.set("Content-Encoding", "gzip");
    // The same address gives a gzip or a plain body depending on Accept-Encoding, so caches must
    // keep the two apart.
    reply.headers.set("Vary", "Accept-Encoding");
    return reply;
}

// The session id of a request body; nullopt when missing or not above zero.
std::optional<int64_t> session_id_of(const json& body) {
    auto it = body.find("session_id");
    // A string "5" or a fraction such as 5.5 counts as missing, and 0 or -3 are refused on the
    // next step.
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    int64_t id = it->get<int64_t>();
    return id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

}  // namespace

ordered_json ToJSON(const repository::ResultRecord& r) {
    ordered_json out;
    out["id"] = r.ID;
    out["session_id"] = r.SessionID;
    out["user_id"] = r.UserID;
    out["exam_id"] = r.ExamID;
    out["total_score"] = json_number(r.TotalScore);
    out["max_score"] = json_number(r.MaxScore);
    out["percentage"] = json_number(r.Percentage);
    out["passed"] = r.Passed;
    out["graded_at"] = format_rfc3339(r.GradedAt);
    return out;
}

Response ExamHandler::ListStudentExams(Call& call) {
    // The student's own class and name, whatever the query says (the access
    // rules refuse a query that names someone else).
    std::string filter = text::trim(call.query.get("filter"));
    // The filter is trimmed first, so a blank or whitespace-only filter also falls back to
    // "today".
    if (filter.empty()) filter = "today";
    // Class and username come from the logged-in user, never from the query.
    auto exams = exams_->ListStudentExams(call.ctx, call.user->ClassName, call.user->Username, filter);
    if (!exams) return JSONError(500, "Gagal mengambil daftar ujian: " + exams.error().message);
    ordered_json data = ordered_json::array();
    for (const auto& row : *exams) data.push_back(ToJSON(row));
    ordered_json answer = Success("");
    answer["total"] = exams->size();
    answer["filter"] = filter;
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response ExamHandler::StartStudentExam(Call& call) {
    // The LAN restriction is checked only when the settings could be read. If that read fails, the
    // start goes ahead without the check.
    if (auto settings = settings_->GetSettings(call.ctx)) {
        if (auto admitted = CheckLANRestriction(call.request, *settings); !admitted)
            return JSONError(403, admitted.error().message);
    }
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    MemberReader r(*body);
    std::string token = r.text("token");
    // The value is discarded, but reading it lets r.error() report a wrongly typed username as
    // well.
    r.text("username");  // checked against the login by the access rules
    if (r.error()) return JSONError(400, "Invalid JSON payload: " + r.error()->message);

    // The client's address and User-Agent are handed to StartExam along with the token and
    // username.
    auto view = exams_->StartExam(call.ctx, token, call.user->Username, GetSessionClientAddress(call.request),
                                  call.request.headers.value("User-Agent"));
    // Every StartExam failure, including a wrong token, is answered 400 with its own message.
    if (!view) return JSONError(400, view.error().message);
    ordered_json answer = Success("Token valid. Sesi ujian dimulai.");
    answer["data"] = start_json(*view);
    return JSONResponse(200, answer);
}

Response ExamHandler::SaveAnswers(Call& call) {
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    std::vector<repository::StudentAnswerItem> items;
    MemberReader r(*body);
    // Each answer is read fully before it is kept, and the first malformed one fails the whole
    // request before anything is saved.
    for (const json& entry : r.objects("answers")) {
        MemberReader item(entry);
        repository::StudentAnswerItem answer{item.integer("question_id"), item.text("selected_answer")};
        if (item.error()) return JSONError(400, "Invalid JSON payload: " + item.error()->message);
        items.push_back(std::move(answer));
    }
    // Read only so a wrongly typed session_id is reported through r.error(). session_id_of then
    // also refuses values of zero or below.
    r.integer("session_id");
    if (r.error()) return JSONError(400, "Invalid JSON payload: " + r.error()->message);
    auto session_id = session_id_of(*body);
    if (!session_id) return JSONError(400, kInvalidSessionID);

    if (auto saved = exams_->SaveAnswers(call.ctx, *session_id, items); !saved)
        return JSONError(400, saved.error().message);
    ordered_json answer = Success("Jawaban berhasil disimpan");
    // Counts the items sent in the request, not rows the store reports as changed.
    answer["saved_count"] = items.size();
    return JSONResponse(200, answer);
}

Response ExamHandler::GetSession(Call& call) {
    // A session id in the path wins. Only without one is the session_id query parameter trimmed
    // and parsed.
    auto id = call.path_id.empty() ? ParsePositiveID(text::trim(call.query.get("session_id"))) : call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto state = exams_->GetSessionStatus(call.ctx, *id);
    // Any failure to read the session status is answered 404 with the store's message.
    if (!state) return JSONError(404, state.error().message);

    // Rendered lists are looked up by the session's Source, so requests with the same source reuse
    // one rendered and compressed list.
    std::shared_ptr<const PresentedList> questions = presented_.find(state->Source);
    if (!questions) {
        // A failed read shows an empty list now and is not kept, so the
        // next read tries again.
        auto list = exams_->PresentQuestions(call.ctx, state->Source);
        PresentedList presented;
        // A failed PresentQuestions renders an empty vector, which questions_json turns into the
        // text null.
        presented.text = to_json_text(questions_json(list ? *list : std::vector<usecase::StudentQuestion>{}));
        // Compressed once per list, so at zlib's usual level rather than the
        // fastest one every other answer uses.
        presented.compressed = DeflateIndependently(presented.text, 6);
        questions = std::make_shared<const PresentedList>(std::move(presented));
        // Only a successfully read list is stored, so a failure is retried on the next request.
        if (list) presented_.insert(state->Source, questions);
    }

    return state_reply(call.request, *state, *questions);
}

Response ExamHandler::FinishExam(Call& call) {
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    auto session_id = session_id_of(*body);
    if (!session_id) return JSONError(400, kInvalidSessionID);
    auto finished = exams_->FinishExam(call.ctx, *session_id);
    if (!finished) return JSONError(400, finished.error().message);

    ordered_json data;
    data["is_stage_transition"] = finished->IsStageTransition;
    // Stage fields are added only when set. A plain finish carries just is_stage_transition and,
    // when present, result.
    if (finished->NextStageOrder != 0) data["next_stage_order"] = finished->NextStageOrder;
    if (!finished->NextStageName.empty()) data["next_stage_name"] = finished->NextStageName;
    if (finished->BreakDurationMinutes != 0) data["break_duration_minutes"] = finished->BreakDurationMinutes;
    if (finished->BreakDurationSeconds != 0) data["break_duration_seconds"] = finished->BreakDurationSeconds;
    if (finished->Result) data["result"] = ToJSON(*finished->Result);

    // A stage transition names the next stage in its message; a last stage or a single-stage exam
    // reports the session as closed.
    ordered_json answer = Success(finished->IsStageTransition
                                      ? "Tahap selesai! Masuk ke waktu tunggu menuju " + finished->NextStageName + "."
                                      : std::string("Ujian telah selesai. Sesi berhasil ditutup."));
    answer["data"] = std::move(data);
    // The result is given twice, inside "data" when present and at the top level, where it is null
    // when there is none.
    answer["result"] = finished->Result ? ToJSON(*finished->Result) : ordered_json(nullptr);
    return JSONResponse(200, answer);
}

Response ExamHandler::StartNextStage(Call& call) {
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    auto session_id = session_id_of(*body);
    if (!session_id) return JSONError(400, kInvalidSessionID);
    auto state = exams_->StartNextStage(call.ctx, *session_id);
    if (!state) return JSONError(400, state.error().message);
    ordered_json answer = Success("Tahap berikutnya berhasil dimulai.");
    // The new stage's state is rendered from the returned view, with questions built directly
    // rather than taken from the presented-list store.
    answer["data"] = state_json(*state);
    return JSONResponse(200, answer);
}

Response ExamHandler::ListEssayGrading(Call& call) {
    auto id = call.id();
    // The exam id comes from the request path through call.id().
    if (!id) return JSONError(400, "ID ujian tidak valid");
    auto items = exams_->ListEssayAnswers(call.ctx, *id);
    // Failure to list essay answers is a server error (500), unlike the 400 the student routes
    // use.
    if (!items) return JSONError(500, items.error().message);
    ordered_json data = ordered_json::array();
    for (const auto& e : *items) {
        ordered_json item;
        item["answer_id"] = e.AnswerID;
        item["session_id"] = e.SessionID;
        item["student_id"] = e.StudentID;
        item["student_nis"] = e.StudentNIS;
        item["student_name"] = e.StudentName;
        item["class_name"] = e.ClassName;
        item["question_id"] = e.QuestionID;
        item["question_text"] = e.QuestionText;
        item["correct_answer"] = e.CorrectAnswer;
        item["student_answer"] = e.StudentAnswer;
        item["score_weight"] = json_number(e.ScoreWeight);
        item["score_given"] = json_number(e.ScoreGiven);
        item["is_graded"] = e.IsGraded;
        data.push_back(std::move(item));
    }
    ordered_json answer = Success("");
    answer["total"] = items->size();
    answer["data"] = std::move(data);
    return JSONResponse(200, answer);
}

Response ExamHandler::GradeEssay(Call& call) {
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    MemberReader r(*body);
    int64_t answer_id = r.integer("answer_id");
    double score = r.number("score");
    if (r.error()) return JSONError(400, "Invalid JSON payload: " + r.error()->message);
    // The id is checked only after the reader reported no type errors. Zero or a negative id is
    // refused before GradeEssay is called.
    if (answer_id <= 0) return JSONError(400, "ID jawaban tidak valid");
    if (auto graded = exams_->GradeEssay(call.ctx, answer_id, score); !graded)
        return JSONError(400, graded.error().message);
    return JSONResponse(200, Success("Nilai essay berhasil disimpan dan nilai total siswa disinkronkan"));
}

}  // namespace taruvo::http
