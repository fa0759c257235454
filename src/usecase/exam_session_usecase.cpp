/*
 * Runs a student's exam session: the exam's date and time window, the filtered exam list, starting
 * or resuming, saving answers, reading the state with its questions, finishing a stage or the
 * exam, and essay grading. Times are read in the process's local time zone, compared by calendar
 * day through date_key and by exact instant through before. StartExam and GetSessionStatus derive
 * the stage clock with ComputeStageClock from the stored session and the current time, while
 * FinishExam works out the stage and its minimum time itself. Stage moves go through
 * AdvanceSessionStage, and after a break through ActivateNextStage.
 */
#include "usecase/exam_session_usecase.hpp"

#include <ctime>

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo::usecase {

namespace {

struct LocalMoment {
    int year, month, day, hour, minute;
    // Packs the day into one integer whose order is calendar order, since month and day stay below
    // 100: year Y, month 3, day 5 gives Y*10000 + 305.
    int date_key() const { return year * 10000 + month * 100 + day; }
};

LocalMoment local(const Timestamp& t) {
    std::time_t secs = static_cast<std::time_t>(t.unix_seconds);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string full(const Timestamp& t) {
    LocalMoment m = local(t);
    return fmt::format("{:02}-{:02}-{:04} {:02}:{:02}", m.day, m.month, m.year, m.hour, m.minute);
}

std::string clock_text(const Timestamp& t) {
    LocalMoment m = local(t);
    return fmt::format("{:02}:{:02}", m.hour, m.minute);
}

bool before(const Timestamp& a, const Timestamp& b) {
    // True only when a is strictly earlier; nanoseconds break a tie in whole seconds.
    return a.unix_seconds < b.unix_seconds || (a.unix_seconds == b.unix_seconds && a.nanos < b.nanos);
}


// Whether a comma-separated target list names the class (trimmed, any case
// by Unicode rules: class names are typed by people).
bool targets_class(const std::string& targets, const std::string& class_name) {
    for (const std::string& entry : text::split(targets, ','))
        if (text::unicode_iequals(text::trim(entry), class_name)) return true;
    return false;
}

// The exam list's date filter: kept when today lies in the exam's dates.
bool within_dates(const repository::Exam& exam, int today) {
    // Four cases: without dates the exam is always kept, and with only an end it is kept up to the
    // end day. With only a start it is kept on the start day alone, and with both it is kept from
    // the start day to the end day inclusive.
    if (!exam.StartTime && !exam.EndTime) return true;
    if (!exam.StartTime) return today <= local(*exam.EndTime).date_key();
    if (!exam.EndTime) return today == local(*exam.StartTime).date_key();
    return today >= local(*exam.StartTime).date_key() && today <= local(*exam.EndTime).date_key();
}

}  // namespace

// The day checks come before the instant checks. With a start at 08:00 and an end at 10:00 on the
// same day, a student on the day before gets the full start date. At 07:30 that day the message
// gives the clock time 08:00, and at 10:05 it gives 10:00.
Status CheckExamWindow(const repository::Exam& exam, const Timestamp& now) {
    int today = local(now).date_key();
    if (exam.StartTime && exam.EndTime) {
        const Timestamp& start = *exam.StartTime;
        const Timestamp& end = *exam.EndTime;
        if (today < local(start).date_key())
            return fail(Error::invalid("ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada " + full(start)));
        if (today > local(end).date_key())
            return fail(Error::invalid("jadwal pelaksanaan ujian ini telah berakhir pada " + full(end)));
        if (before(now, start))
            return fail(Error::invalid("ujian belum dibuka. Jadwal pengerjaan dimulai pukul " + clock_text(start) + " WIB"));
        if (before(end, now))
            return fail(Error::invalid("waktu pengerjaan ujian telah ditutup pada pukul " + clock_text(end) + " WIB"));
    } else if (exam.StartTime) {
        // An exam with only a start can be entered on that one day.
        const Timestamp& start = *exam.StartTime;
        // Open only from the start instant to the end of that same day.
        if (today != local(start).date_key() || before(now, start))
            return fail(Error::invalid("jadwal ujian dimulai pada " + full(start)));
    } else if (exam.EndTime) {
        // With only an end there is no lower bound; anything up to the end instant is open.
        if (before(*exam.EndTime, now)) return fail(Error::invalid("jadwal ujian telah berakhir pada " + full(*exam.EndTime)));
    }
    return {};
}

Result<std::vector<repository::ExamWithBank>> SessionFlow::ListStudentExams(const Context& ctx,
                                                                            const std::string& class_name,
                                                                            const std::string& username,
                                                                            const std::string& filter) {
    auto exams = exams_->ListActiveExams(ctx);
    if (!exams) return fail(exams.error());
    std::string student_class = text::trim(class_name);
    std::string name = text::trim(username);
    // The date filter applies only when empty or "today" after lowering; any other value shows
    // exams of all dates.
    std::string date_filter = text::to_lower(text::trim(filter));
    int today = local(now_local()).date_key();

    std::map<int64_t, repository::ExamSession> sessions;
    if (!name.empty()) {
        // A missing user or a failed session read leaves the map empty, and the list is still
        // returned, only without session details.
        if (auto user = users_->GetByUsername(ctx, name)) {
            if (auto found = exams_->GetUserSessions(ctx, user->ID)) sessions = std::move(*found);
        }
    }

    std::vector<repository::ExamWithBank> visible;
    for (auto& row : *exams) {
        const repository::Exam& exam = row.exam;
        std::string targets = text::trim(exam.TargetClasses);
        // Class targeting is skipped when the exam names no classes or the student has no class.
        if (!targets.empty() && !student_class.empty() && !targets_class(targets, student_class)) continue;
        if ((date_filter.empty() || date_filter == "today") && !within_dates(exam, today)) continue;
        if (auto it = sessions.find(exam.ID); it != sessions.end()) {
            row.SessionID = it->second.ID;
            row.SessionStatus = it->second.Status;
            row.IsCompleted = it->second.Status == "completed";
        }
        row.exam.Token = "******";  // students type the token; the list never shows it
        visible.push_back(std::move(row));
    }
    return visible;
}

SessionView SessionFlow::view_of(const repository::Exam& exam, const repository::ExamSession& session,
                                 const StageClock& clock) {
    SessionView view;
    view.SessionID = session.ID;
    view.ExamID = exam.ID;
    view.ExamTitle = exam.Title;
    view.Status = session.Status;
    view.DurationMinutes = clock.WorkingMinutes;
    view.ExtraTimeMinutes = session.ExtraTimeMinutes;
    view.BroadcastMessage = session.BroadcastMessage;
    view.RemainingSeconds = clock.Remaining;
    view.MinDurationMinutes = clock.MinMinutes;
    view.MinRemainingSeconds = clock.MinRemaining;
    view.IsMultistage = exam.IsMultistage;
    view.EnableWebcam = exam.EnableWebcam;
    view.EnableLockdown = exam.EnableLockdown;
    view.CurrentStageOrder = clock.StageOrder;
    view.CurrentStageName = clock.StageName;
    view.CurrentStageType = clock.StageType;
    view.TotalStages = clock.TotalStages;
    view.StageStatus = session.StageStatus;
    view.BreakRemainingSeconds = clock.BreakRemaining;
    view.Stages = exam.Stages;
    view.StartTime = clock.Base;
    return view;
}

Result<SessionView> SessionFlow::StartExam(const Context& ctx, const std::string& token_text,
                                           const std::string& username, const std::string& client_address,
                                           const std::string& user_agent) {
    // A start whose stage ran out moves to the next stage and starts over;
    // that can happen at most once per stage.
    for (int attempt = 0;; ++attempt) {
        // The token is trimmed and upper-cased by Unicode rules before the lookup, so surrounding
        // blanks and letter case typed by the student do not matter.
        std::string token = text::unicode_upper(text::trim(token_text));
        if (token.empty()) return fail(Error::invalid("token ujian wajib diisi"));
        auto found = exams_->GetExamByToken(ctx, token);
        if (!found) return fail(Error::wrap("gagal memvalidasi token", found.error()));
        // A lookup error and an unknown or inactive token are reported differently: the first is
        // wrapped, the second is Invalid.
        if (!*found) return fail(Error::invalid("token ujian tidak valid atau ujian sedang tidak aktif"));
        const repository::Exam& exam = **found;

        // The window is checked again on every pass of the loop, against a fresh current time.
        if (auto open = CheckExamWindow(exam, now_local()); !open) return fail(open.error());

        auto student = users_->GetByUsername(ctx, username);
        if (!student) return fail(Error::invalid("akun siswa tidak ditemukan"));
        std::string targets = text::trim(exam.TargetClasses);
        std::string student_class = text::trim(student->ClassName);
        if (!targets.empty() && !student_class.empty() && !targets_class(targets, student_class))
            return fail(Error::invalid(fmt::format("ujian ini hanya ditargetkan untuk kelas: {} (kelas Anda: {})",
                                                   targets, student->ClassName)));

        auto existing = exams_->GetSession(ctx, exam.ID, student->ID);
        if (!existing) return fail(Error::wrap("gagal memeriksa sesi ujian", existing.error()));
        repository::ExamSession session;
        const bool is_new = !*existing;
        // A new session exists only in memory here, with its stage and overall start set to the
        // same instant; it is stored later, after the question check.
        if (is_new) {
            session.ExamID = exam.ID;
            session.UserID = student->ID;
            session.TokenUsed = token;
            session.IPAddress = client_address;
            session.UserAgent = user_agent;
            session.StageStatus = "in_progress";
            session.StageStartTime = now_local();
            session.StartTime = *session.StageStartTime;
        } else {
            session = std::move(**existing);
            // A completed session can never be restarted, even by a new token entry.
            if (session.Status == "completed")
                return fail(Error::invalid("anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang"));
        }

        StageClock clock = ComputeStageClock(exam, session, now_local());
        if (clock.Remaining > 0) {
            auto questions = banks_->GetQuestionsByBankID(ctx, clock.BankID);
            if (!questions) return fail(Error::wrap("gagal mengambil butir soal", questions.error()));
            // Checked before a new session is stored: its clock would
            // otherwise run while there is nothing to answer.
            if (questions->empty()) return fail(Error::invalid("bank soal ini belum memiliki butir soal yang diunggah"));
            if (is_new) {
                auto created = exams_->CreateSession(ctx, session);
                if (!created) return fail(Error::wrap("gagal membuat sesi pengerjaan ujian", created.error()));
                // A simultaneous start made the session first: carry on
                // with that one, as any later start would.
                if (!*created) continue;
                // Recomputed from the stored session and a fresh current time, since the create
                // call itself takes time.
                clock = ComputeStageClock(exam, session, now_local());
            }
            SessionView view = view_of(exam, session, clock);
            view.Questions = prepareStudentQuestions(session.ID, exam, *questions);
            return view;
        }
        // Advancing needs a staged exam, a later stage, and fewer passes than stages, which bounds
        // the loop. With three stages all run out, passes 0 and 1 advance to stages 2 and 3, and
        // pass 2 finds the last stage and finishes.
        if (UsesStages(exam) && clock.StageOrder < clock.TotalStages && attempt < clock.TotalStages) {
            if (auto advanced = exams_->AdvanceSessionStage(ctx, session.ID, clock.StageOrder + 1, "in_progress");
                !advanced)
                return fail(advanced.error());
            continue;
        }
        // Not graded here: the first reader of results grades it.
        if (auto finished = exams_->FinishSession(ctx, session.ID); !finished) return fail(finished.error());
        return fail(Error::invalid("durasi waktu pengerjaan ujian telah habis"));
    }
}

Status SessionFlow::SaveAnswers(const Context& ctx, int64_t session_id,
                                const std::vector<repository::StudentAnswerItem>& items) {
    // The repository looks at the session in the save's own transaction, so
    // an answer is either stored before a finish grades it or refused.
    auto saved = exams_->SaveStudentAnswersBatch(ctx, session_id, items);
    if (!saved) return fail(saved.error());
    // Each of the three save outcomes maps to its own result; the return after the switch covers
    // any other enum value.
    switch (*saved) {
        case repository::AnswerSave::Saved:
            return {};
        case repository::AnswerSave::SessionMissing:
            return fail(Error::invalid("sesi tidak valid"));
        case repository::AnswerSave::SessionCompleted:
            return fail(Error::invalid("sesi telah selesai, jawaban tidak dapat diperbarui lagi"));
    }
    return fail(Error::invalid("sesi tidak valid"));
}

Result<SessionView> SessionFlow::GetSessionState(const Context& ctx, int64_t session_id) {
    auto view = GetSessionStatus(ctx, session_id);
    // A failed status read is returned unchanged, without trying the questions.
    if (!view) return view;
    // A failed read of the questions shows an empty list, as before a retry.
    if (auto questions = PresentQuestions(ctx, view->Source)) view->Questions = std::move(*questions);
    return view;
}

Result<SessionView> SessionFlow::GetSessionStatus(const Context& ctx, int64_t session_id) {
    // Read before anything else: the questions read later are at least as
    // new as this version, so a list kept under it is never stale.
    const uint64_t questions_version = banks_->QuestionsVersion();
    auto records = exams_->GetSessionRecords(ctx, session_id);
    // A failed read and a missing session give the same not-found error.
    if (!records || !records->Session) return fail(Error::not_found("sesi ujian tidak ditemukan"));
    if (!records->SessionExam) return fail(Error::not_found("ujian tidak ditemukan"));
    const repository::Exam& exam = *records->SessionExam;

    StageClock clock = ComputeStageClock(exam, *records->Session, now_local());
    SessionView view = view_of(exam, *records->Session, clock);
    view.RemainingSeconds = std::max<int64_t>(0, clock.Remaining);  // the state read never ends a session
    view.SavedAnswers = std::move(records->Answers);
    // The source holds everything PresentQuestions needs, so the question list can be rebuilt
    // apart from this read; the randomize flags count as on only when stored as 1.
    view.Source = QuestionSource{.SessionID = session_id,
                                 .BankID = clock.BankID,
                                 .RandomizeQuestions = exam.RandomizeQuestions == 1,
                                 .RandomizeOptions = exam.RandomizeOptions == 1,
                                 .QuestionsVersion = questions_version};
    return view;
}

Result<std::vector<StudentQuestion>> SessionFlow::PresentQuestions(const Context& ctx, const QuestionSource& source) {
    auto questions = banks_->GetQuestionsByBankID(ctx, source.BankID);
    if (!questions) return fail(questions.error());
    return prepareStudentQuestions(source, *questions);
}

Result<FinishExamResponse> SessionFlow::FinishExam(const Context& ctx, int64_t session_id) {
    auto session = exams_->GetSessionByID(ctx, session_id);
    if (!session || !*session) return fail(Error::invalid("sesi ujian tidak valid"));
    if ((*session)->Status == "completed") return fail(Error::invalid("sesi ujian telah selesai sebelumnya"));
    auto exam = exams_->GetExamByID(ctx, (*session)->ExamID);
    if (!exam || !*exam) return fail(Error::invalid("jadwal ujian tidak ditemukan"));

    // A stored stage order of 0 counts as stage 1, and the stage start falls back to the session
    // start.
    int order = std::max(1, (*session)->CurrentStageOrder);
    Timestamp base = (*session)->StageStartTime.value_or((*session)->StartTime);
    int min_minutes = (*exam)->MinDurationMinutes;
    int total_stages = 1;
    const repository::ExamStage* current = nullptr;
    if (UsesStages(**exam)) {
        total_stages = static_cast<int>((*exam)->Stages.size());
        for (const auto& stage : (*exam)->Stages)
            if (stage.StageOrder == order) current = &stage;
        // A stage's minimum replaces the exam's only when a stage with the current order exists.
        if (current) min_minutes = current->MinDurationMinutes;
    }

    int64_t elapsed = ElapsedSeconds(base, now_local());
    // With a 30-minute minimum and 1000 seconds elapsed, the wait is 800 seconds, shown as 13
    // minutes 20 seconds.
    if (min_minutes > 0 && elapsed < static_cast<int64_t>(min_minutes) * 60) {
        int64_t wait = static_cast<int64_t>(min_minutes) * 60 - elapsed;
        return fail(Error::invalid(fmt::format("Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan "
                                               "tahap ini dalam {} menit {} detik lagi.",
                                               wait / 60, wait % 60)));
    }

    FinishExamResponse response;
    // A single-stage exam or its last stage finishes and is graded at once; if grading fails, the
    // session is already finished and the error is returned.
    if ((*exam)->IsMultistage != 1 || order >= total_stages) {
        if (auto finished = exams_->FinishSession(ctx, session_id); !finished) return fail(finished.error());
        auto graded = exams_->GradeAndSaveResult(ctx, session_id);
        if (!graded) return fail(graded.error());
        response.Result = std::move(*graded);
        return response;
    }

    int next = order + 1;
    // The default name "Tahap N" is replaced by the next stage's own name when it has one.
    std::string next_name = fmt::format("Tahap {}", next);
    for (const auto& stage : (*exam)->Stages)
        if (stage.StageOrder == next && !stage.StageName.empty()) next_name = stage.StageName;
    // The break comes from the current stage; with no current stage it is 0, and the session goes
    // straight to in_progress.
    int break_minutes = current ? current->BreakDurationMinutes : 0;
    if (auto advanced = exams_->AdvanceSessionStage(ctx, session_id, next, break_minutes >= 1 ? "break" : "in_progress");
        !advanced)
        return fail(Error::wrap("gagal melanjutkan ke tahap berikutnya", advanced.error()));
    response.IsStageTransition = true;
    response.NextStageOrder = next;
    response.NextStageName = next_name;
    response.BreakDurationMinutes = break_minutes;
    response.BreakDurationSeconds = static_cast<int64_t>(break_minutes) * 60;
    return response;
}

Result<SessionView> SessionFlow::StartNextStage(const Context& ctx, int64_t session_id) {
    auto session = exams_->GetSessionByID(ctx, session_id);
    if (!session || !*session) return fail(Error::invalid("sesi tidak ditemukan"));
    if ((*session)->Status == "completed") return fail(Error::invalid("sesi ujian telah selesai"));
    // Only a session on break activates its next stage; otherwise the current state is returned as
    // it is.
    if ((*session)->StageStatus == "break") {
        if (auto activated = exams_->ActivateNextStage(ctx, session_id); !activated)
            return fail(Error::wrap("gagal mengaktifkan tahap berikutnya", activated.error()));
    }
    auto state = GetSessionState(ctx, session_id);
    // Any failure of the state read is reported as Invalid with the same message.
    if (!state) return fail(Error::invalid(state.error().message));
    return state;
}

Result<std::vector<repository::EssayAnswerItem>> SessionFlow::ListEssayAnswers(const Context& ctx, int64_t exam_id) {
    return exams_->ListEssayAnswers(ctx, exam_id);
}

Status SessionFlow::GradeEssay(const Context& ctx, int64_t answer_id, double score) {
    // Only the answer ID is checked here; the score is passed on as given.
    if (answer_id <= 0) return fail(Error::invalid("ID jawaban tidak valid"));
    return exams_->UpdateEssayScore(ctx, answer_id, score);
}

}  // namespace taruvo::usecase
