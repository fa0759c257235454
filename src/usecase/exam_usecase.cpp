/*
 * Implements the exam use case. examUsecase checks and fills in exam schedules before handing them
 * to the exam repository, passes the student session calls unchanged to a SessionFlow built from
 * the same three repositories, and forwards proctoring, printing, analysis and result calls with
 * few or no checks. Creation and update share validate_common for title, bank and minute ranges,
 * then apply_schedule for classes, times and stages, so both keep the same rules. Minutes arrive
 * as 64-bit values and are checked against kMaxMinutes before being narrowed to int. The class
 * sits in an unnamed namespace, so other files reach it only through NewExamUsecase.
 */
#include "usecase/exam_usecase.hpp"

#include <sodium.h>

#include <ctime>

#include <fmt/format.h>

#include "common/crypto.hpp"
#include "common/strings.hpp"

namespace taruvo::usecase {

// Draws six random bytes and maps each one to an alphabet character, so the token is six
// characters long and passes the length checks in creation and update. If drawing throws, the
// fallback is "CBT" followed by the current epoch seconds modulo 1000, padded to three digits. For
// example, seconds ending in 007 give "CBT007", which is also six characters.
std::string generateRandomToken() {
    // The array holds 32 letters plus the terminating null, so indexing by b % 32 reaches only the
    // letters and never the terminator.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    try {
        std::string bytes = crypto::random_bytes(6);
        std::string token;
        // 256 is a multiple of 32, so b mod 32 is uniform.
        for (unsigned char b : bytes) token.push_back(kAlphabet[b % 32]);
        return token;
    } catch (const std::exception&) {
        // The cast to long long makes the format and the modulo work whatever integer type time_t
        // is.
        return fmt::format("CBT{:03}", static_cast<long long>(std::time(nullptr)) % 1000);
    }
}

namespace {

// Shared by CreateExam and UpdateExam; UpdateExamToken uses its own shorter message for the same
// six-character rule.
constexpr const char* kTokenLengthMessage = "token ujian harus persis 6 karakter alfanumerik";

// Minutes people type are held to one day: a working time, a minimum time,
// a break, one extension, and the extra time a session is given in all. No
// exam needs more, and sums of such values can never wrap around.
constexpr int kMaxMinutes = 1440;

// Inclusive at both ends: 0 and 1440 pass, while -1 and 1441 fail.
bool within_day(int64_t minutes) { return minutes >= 0 && minutes <= kMaxMinutes; }

// The minutes of the stages a multi-stage exam is built from; positions
// count from 1, as the stages will be numbered.
Status check_stage_minutes(const std::vector<ExamStageInput>& stages) {
    // The position counts from 1, so a message names the stage as it will be numbered. The loop
    // stops at the first stage that fails, so only one error is ever reported.
    int position = 0;
    for (const ExamStageInput& stage : stages) {
        ++position;
        // Working minutes have only an upper bound here; a zero or negative value passes and
        // becomes the 30-minute default in build_stages.
        if (stage.DurationMinutes > kMaxMinutes)
            return fail(Error::invalid(fmt::format("durasi tahap {} paling lama {} menit", position, kMaxMinutes)));
        if (!within_day(stage.MinDurationMinutes))
            return fail(Error::invalid(
                fmt::format("durasi minimum tahap {} harus antara 0 dan {} menit", position, kMaxMinutes)));
        if (!within_day(stage.BreakDurationMinutes))
            return fail(Error::invalid(
                fmt::format("jeda setelah tahap {} harus antara 0 dan {} menit", position, kMaxMinutes)));
    }
    return {};
}

// One extension by a proctor.
Status check_extension(int64_t minutes) {
    // Accepted extensions run from 1 to 1440 inclusive, so the later casts to int in ExtendTime
    // and BatchExtendTime cannot cut the value.
    if (minutes <= 0) return fail(Error::invalid("Jumlah menit tambahan tidak valid (harus lebih dari 0)"));
    if (minutes > kMaxMinutes)
        return fail(Error::invalid(fmt::format("Jumlah menit tambahan tidak valid (paling banyak {} menit)", kMaxMinutes)));
    return {};
}

// An extension that the repository did not apply because a session would
// pass the limit on its extra time in all.
Status extension_outcome(const Result<bool>& applied) {
    // A repository error passes through unchanged. Only a successful false, meaning the extension
    // was not applied, becomes the limit message.
    if (!applied) return fail(applied.error());
    if (!*applied)
        return fail(Error::invalid(fmt::format("total waktu tambahan satu sesi paling banyak {} menit", kMaxMinutes)));
    return {};
}

// Trims each entry, drops blank ones and joins the rest with commas and no spaces. For example, {"
// 7A ", "", "7B"} gives "7A,7B", and an empty or all-blank list gives an empty string.
std::string join_classes(const std::vector<std::string>& classes) {
    std::string joined;
    for (const std::string& entry : classes) {
        std::string name = text::trim(entry);
        if (name.empty()) continue;
        if (!joined.empty()) joined += ",";
        joined += name;
    }
    return joined;
}

// Blank or whitespace-only text means no time. Otherwise the untrimmed text goes to
// ParseFlexibleTime, and its result is stored as is.
std::optional<Timestamp> schedule_time(const std::string& typed) {
    if (text::trim(typed).empty()) return std::nullopt;
    return ParseFlexibleTime(typed);
}

// Returns an empty list unless IsMultistage is exactly 1, so apply_schedule clears the stages of
// an exam that is not multi-stage.
std::vector<repository::ExamStage> build_stages(const CreateExamInput& input) {
    std::vector<repository::ExamStage> stages;
    if (input.IsMultistage != 1) return stages;
    int position = 0;
    for (const ExamStageInput& in : input.Stages) {
        ++position;
        repository::ExamStage stage;
        stage.StageOrder = position;  // the input's own order is not trusted
        // A blank type falls back by position: 1 is practice, 3 is survey, and every other
        // position is main. A three-stage input with blank types therefore becomes practice, main,
        // survey.
        stage.StageType = in.StageType.empty() ? (position == 1 ? "practice" : position == 3 ? "survey" : "main")
                                               : in.StageType;
        stage.StageName = in.StageName;
        // Default names follow the type, not the position. A fourth stage with a blank type
        // becomes main and gets the stage-2 name; "Tahap N" is used only for a custom type outside
        // the three known ones.
        if (stage.StageName.empty()) {
            if (stage.StageType == "practice") {
                stage.StageName = "Tahap 1: Latihan / Simulasi";
            } else if (stage.StageType == "main") {
                stage.StageName = "Tahap 2: Soal Pokok Ujian";
            } else if (stage.StageType == "survey") {
                stage.StageName = "Tahap 3: Survei Karakter";
            } else {
                stage.StageName = fmt::format("Tahap {}", position);
            }
        }
        // The ranges were checked with the input (check_stage_minutes).
        stage.DurationMinutes = in.DurationMinutes > 0 ? static_cast<int>(in.DurationMinutes) : 30;
        stage.BankID = in.BankID;
        // These casts cannot cut the value: build_stages runs only for IsMultistage == 1, and
        // validate_common has already held such stages to 0–1440 through check_stage_minutes.
        stage.MinDurationMinutes = static_cast<int>(in.MinDurationMinutes);
        stage.BreakDurationMinutes = static_cast<int>(in.BreakDurationMinutes);
        stages.push_back(std::move(stage));
    }
    return stages;
}

// Owns the three repositories and a SessionFlow. Schedule writes are validated here, and most
// other calls go straight to the repository or to sessions_.
class examUsecase final : public ExamUsecase {
public:
    // The parameters are copied rather than moved into the members, because sessions_ is built
    // afterwards from the same parameters and would otherwise receive null pointers.
    examUsecase(std::shared_ptr<repository::ExamRepository> exams, std::shared_ptr<repository::BankRepository> banks,
                std::shared_ptr<repository::UserRepository> users)
        : exams_(exams), banks_(banks), users_(users), sessions_(exams, banks, users) {}

    // Runs the checks in this order: common checks (which include a bank lookup), then the token,
    // then the schedule, then the insert. A bad token therefore fails only after the bank has been
    // read.
    Result<Exam> CreateExam(const Context& ctx, const CreateExamInput& input) override {
        auto common = validate_common(ctx, input);
        if (!common) return fail(common.error());
        Exam exam = std::move(*common);

        exam.Token = text::unicode_upper(text::trim(input.Token));
        if (exam.Token.empty()) exam.Token = generateRandomToken();
        // size() counts bytes of the uppercased text, so the token must be six bytes.
        if (exam.Token.size() != 6) return fail(Error::invalid(kTokenLengthMessage));

        apply_schedule(exam, input);
        exam.IsActive = 1;  // new exams are always open
        // The repository result is checked only for an error; the exam returned to the caller is
        // this local copy.
        if (auto created = exams_->CreateExam(ctx, exam); !created) return fail(created.error());
        return exam;
    }

    // Starts from the stored exam and overwrites only the fields listed below. Anything else in
    // the record, such as the token when none is typed, keeps its stored value.
    Result<Exam> UpdateExam(const Context& ctx, const UpdateExamInput& input) override {
        if (input.ID <= 0) return fail(Error::invalid("ID ujian tidak valid"));
        auto stored = exams_->GetExamByID(ctx, input.ID);
        // A repository error and a missing exam both produce the same not-found message.
        if (!stored || !*stored) return fail(Error::invalid("jadwal ujian tidak ditemukan"));
        auto common = validate_common(ctx, input);
        if (!common) return fail(common.error());

        Exam exam = std::move(**stored);
        std::string token = text::unicode_upper(text::trim(input.Token));
        // Unlike CreateExam, a blank token here keeps the stored one instead of drawing a new
        // token.
        if (!token.empty()) {
            if (token.size() != 6) return fail(Error::invalid(kTokenLengthMessage));
            exam.Token = token;
        }
        exam.BankID = common->BankID;
        exam.Title = common->Title;
        exam.Description = common->Description;
        exam.DurationMinutes = common->DurationMinutes;
        exam.MinDurationMinutes = common->MinDurationMinutes;
        exam.IsMultistage = common->IsMultistage;
        exam.EnableWebcam = common->EnableWebcam;
        exam.EnableLockdown = common->EnableLockdown;
        exam.RandomizeQuestions = common->RandomizeQuestions;
        exam.RandomizeOptions = common->RandomizeOptions;
        apply_schedule(exam, input);  // an update without start or end clears them
        // An update never switches an exam off; that is the toggle's job.
        if (input.IsActive != 0) exam.IsActive = input.IsActive;
        if (auto updated = exams_->UpdateExam(ctx, exam); !updated) return fail(updated.error());
        return exam;
    }

    Result<std::vector<ExamWithBank>> ListAdminExams(const Context& ctx) override { return exams_->ListExams(ctx); }
    Result<bool> ToggleExamStatus(const Context& ctx, int64_t id) override { return exams_->ToggleExamStatus(ctx, id); }

    // A blank token draws a random one, so the returned string is always the token that was sent
    // to the repository.
    Result<std::string> UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) override {
        std::string next = text::unicode_upper(text::trim(token));
        if (next.empty()) next = generateRandomToken();
        if (next.size() != 6) return fail(Error::invalid("token harus persis 6 karakter"));
        if (auto updated = exams_->UpdateExamToken(ctx, id, next); !updated) return fail(updated.error());
        return next;
    }

    Result<repository::ExamUsageStats> GetExamUsageStats(const Context& ctx, int64_t id) override {
        return exams_->GetExamUsageStats(ctx, id);
    }
    Status DeleteExam(const Context& ctx, int64_t id) override { return exams_->DeleteExam(ctx, id); }

    // Only the source id and the upper bound on duration are checked here; the rest of the request
    // goes to the repository as sent.
    Result<Exam> CreateRemedialExam(const Context& ctx, const repository::RemedialCreationRequest& request) override {
        if (request.SourceExamID <= 0) return fail(Error::invalid("ID jadwal ujian sumber wajib diisi"));
        if (request.DurationMinutes > kMaxMinutes)
            return fail(Error::invalid(fmt::format("durasi ujian remedial paling lama {} menit", kMaxMinutes)));
        return exams_->CreateRemedialExam(ctx, request);
    }

    // From here to GradeEssay, each call goes to sessions_ with its arguments untouched.
    Result<std::vector<ExamWithBank>> ListStudentExams(const Context& ctx, const std::string& class_name,
                                                       const std::string& username, const std::string& filter) override {
        return sessions_.ListStudentExams(ctx, class_name, username, filter);
    }
    Result<SessionView> StartExam(const Context& ctx, const std::string& token, const std::string& username,
                                  const std::string& client_address, const std::string& user_agent) override {
        return sessions_.StartExam(ctx, token, username, client_address, user_agent);
    }
    Status SaveAnswers(const Context& ctx, int64_t session_id,
                       const std::vector<repository::StudentAnswerItem>& items) override {
        return sessions_.SaveAnswers(ctx, session_id, items);
    }
    Result<SessionView> GetSessionStatus(const Context& ctx, int64_t session_id) override {
        return sessions_.GetSessionStatus(ctx, session_id);
    }
    Result<std::vector<StudentQuestion>> PresentQuestions(const Context& ctx, const QuestionSource& source) override {
        return sessions_.PresentQuestions(ctx, source);
    }
    Result<FinishExamResponse> FinishExam(const Context& ctx, int64_t session_id) override {
        return sessions_.FinishExam(ctx, session_id);
    }
    Result<SessionView> StartNextStage(const Context& ctx, int64_t session_id) override {
        return sessions_.StartNextStage(ctx, session_id);
    }
    Result<std::vector<repository::EssayAnswerItem>> ListEssayAnswers(const Context& ctx, int64_t exam_id) override {
        return sessions_.ListEssayAnswers(ctx, exam_id);
    }
    Status GradeEssay(const Context& ctx, int64_t answer_id, double score) override {
        return sessions_.GradeEssay(ctx, answer_id, score);
    }

    // Proctoring calls up to UnlockSession are forwarded to the repository as they are.
    Result<int> RecordViolation(const Context& ctx, int64_t session_id, const std::string& type,
                                const std::string& details) override {
        return exams_->RecordViolation(ctx, session_id, type, details);
    }
    Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(const Context& ctx, int64_t exam_id,
                                                                         const std::string& region) override {
        return exams_->GetMonitoringSessions(ctx, exam_id, region);
    }
    Result<std::vector<repository::ViolationAuditItem>> GetRecentViolations(const Context& ctx, int64_t exam_id,
                                                                            const std::string& region) override {
        return exams_->GetRecentViolations(ctx, exam_id, region);
    }
    Status ResetSession(const Context& ctx, int64_t id) override { return exams_->ResetSession(ctx, id); }
    Status LockSession(const Context& ctx, int64_t id) override { return exams_->LockSession(ctx, id); }
    Status UnlockSession(const Context& ctx, int64_t id) override { return exams_->UnlockSession(ctx, id); }

    // If forcing the finish fails, its error is returned and nothing is graded; otherwise the
    // grading result is returned.
    Result<repository::ResultRecord> ForceFinish(const Context& ctx, int64_t session_id) override {
        if (auto finished = exams_->ForceFinishSession(ctx, session_id); !finished) return fail(finished.error());
        return exams_->GradeAndSaveResult(ctx, session_id);
    }

    // The range check comes first, so the narrowing cast is exact. kMaxMinutes is also passed as
    // the cap on the session's total extra time.
    Status ExtendTime(const Context& ctx, int64_t id, int64_t minutes) override {
        if (auto allowed = check_extension(minutes); !allowed) return allowed;
        return extension_outcome(exams_->ExtendTime(ctx, id, static_cast<int>(minutes), kMaxMinutes));
    }
    // The whole batch gets one outcome: a repository error, or the limit message when the
    // repository reports false.
    Status BatchExtendTime(const Context& ctx, const std::vector<int64_t>& ids, int64_t minutes) override {
        if (auto allowed = check_extension(minutes); !allowed) return allowed;
        return extension_outcome(exams_->BatchExtendTime(ctx, ids, static_cast<int>(minutes), kMaxMinutes));
    }
    Status BroadcastMessage(const Context& ctx, int64_t exam_id, const std::vector<int64_t>& ids,
                            const std::string& message) override {
        return exams_->BroadcastMessage(ctx, exam_id, ids, message);
    }

    // The action is trimmed and lowercased before matching, so " Lock " selects lock. An unknown
    // action is refused, and the message quotes the action text as it was sent.
    Status BatchAction(const Context& ctx, const std::string& action, const std::vector<int64_t>& ids) override {
        std::string name = text::to_lower(text::trim(action));
        if (name == "lock") return exams_->BatchLockSessions(ctx, ids);
        if (name == "unlock") return exams_->BatchUnlockSessions(ctx, ids);
        if (name == "reset") return exams_->BatchResetSessions(ctx, ids);
        if (name == "finish" || name == "force_finish") {
            // Never fails: every session is finished and graded as far as it goes.
            for (int64_t id : ids)
                if (exams_->ForceFinishSession(ctx, id)) (void)exams_->GradeAndSaveResult(ctx, id);
            return {};
        }
        return fail(Error::invalid("aksi massal tidak valid: " + action));
    }

    Status CheckSnapshotRoom(const Context& ctx, int64_t session_id) override {
        // The player sends one picture every three minutes and one per
        // violation; a session sending far more is broken or abusive, and
        // each picture costs disk.
        constexpr int64_t kMaxSnapshotsPerHour = 60;
        // Counts the snapshots stored for this session in the last hour. A not-found error is
        // turned into a fixed message; any other error passes through unchanged.
        auto recent = exams_->CountRecentSnapshots(ctx, session_id, std::chrono::hours(1));
        if (!recent) {
            if (recent.error().kind == ErrorKind::NotFound)
                return fail({ErrorKind::NotFound, "Sesi ujian tidak ditemukan"});
            return fail(recent.error());
        }
        // With 59 snapshots in the last hour, one more is allowed, making 60. With 60 or more, the
        // call is refused with a five-minute retry hint.
        if (*recent >= kMaxSnapshotsPerHour)
            return fail({ErrorKind::TooManyRequests,
                         "Terlalu banyak snapshot untuk sesi ini dalam satu jam terakhir; coba lagi nanti.",
                         std::chrono::minutes(5)});
        return {};
    }

    Status SaveSessionSnapshot(const Context& ctx, int64_t session_id, const std::string& url,
                               const std::string& event_type) override {
        // Ids of zero or below are refused before a snapshot is built. The url and event type are
        // stored as sent.
        if (session_id <= 0) return fail(Error::invalid("ID sesi tidak valid"));
        repository::SessionSnapshot snapshot;
        snapshot.SessionID = session_id;
        snapshot.SnapshotURL = url;
        snapshot.EventType = event_type;
        return exams_->SaveSessionSnapshot(ctx, snapshot);
    }
    Result<std::vector<repository::SessionSnapshot>> GetSessionSnapshots(const Context& ctx, int64_t session_id) override {
        if (session_id <= 0) return fail(Error::invalid("ID sesi tidak valid"));
        return exams_->GetSessionSnapshots(ctx, session_id);
    }

    // The three print calls pass the letterhead through to the repository's data builders.
    Result<repository::PrintAttendanceData> GetExamAttendancePrint(const Context& ctx, int64_t exam_id,
                                                                   const std::string& class_name,
                                                                   const std::string& session_group,
                                                                   const repository::Letterhead& head) override {
        return exams_->GetExamAttendancePrintData(ctx, exam_id, class_name, session_group, head);
    }
    Result<repository::PrintOfficialReportData> GetExamOfficialReportPrint(const Context& ctx, int64_t exam_id,
                                                                           const repository::Letterhead& head) override {
        return exams_->GetExamOfficialReportPrintData(ctx, exam_id, head);
    }
    Result<repository::PrintQuestionBankData> GetQuestionBankPrint(const Context& ctx, int64_t bank_id,
                                                                   const repository::Letterhead& head) override {
        return exams_->GetQuestionBankPrintData(ctx, bank_id, head);
    }

    // Item analysis and leaderboard.
    Result<ExamItemAnalysisResponse> GetItemAnalysis(const Context& ctx, int64_t exam_id) override {
        // The analysis and leaderboard helpers take the repository by reference, so exams_ must be
        // non-null when they are called.
        return AnalyseExamItems(*exams_, ctx, exam_id);
    }
    Result<ExportedFile> ExportItemAnalysisCSV(const Context& ctx, int64_t exam_id) override {
        return ExportItemAnalysis(*exams_, ctx, exam_id);
    }
    Result<LeaderboardResponse> GetLeaderboard(const Context& ctx, int64_t exam_id, const std::string& region) override {
        return RankLeaderboard(*exams_, ctx, exam_id, region);
    }
    Result<ExportedFile> ExportLeaderboardExcel(const Context& ctx, int64_t exam_id,
                                                const std::string& region) override {
        return ExportLeaderboard(*exams_, ctx, exam_id, region);
    }

    // Results and exports.
    Result<std::vector<repository::ExamResultRow>> GetResults(const Context& ctx, int64_t exam_id,
                                                              const std::string& region) override {
        return exams_->GetExamResults(ctx, exam_id, region);
    }
    Result<std::optional<repository::StudentExamDetailResponse>> GetSessionDetail(const Context& ctx,
                                                                                  int64_t session_id) override {
        if (session_id <= 0) return fail(Error::invalid("ID sesi ujian tidak valid"));
        return exams_->GetSessionAnswerDetails(ctx, session_id);
    }
    // Builds the CSV from the same rows that GetResults returns, stamped with the current local
    // time.
    Result<ExportedFile> ExportResultsCSV(const Context& ctx, int64_t exam_id, const std::string& region) override {
        auto rows = exams_->GetExamResults(ctx, exam_id, region);
        if (!rows) return fail(rows.error());
        return BuildResultsCSV(*rows, now_local());
    }
    Result<ExportedFile> ExportResultsExcel(const Context& ctx, int64_t exam_id, const std::string& region,
                                            const std::string& class_name, const std::string& session_group) override {
        // The workbook comes from the detailed report, filtered by region, class and session
        // group, not from the result rows used by the CSV.
        auto report = exams_->GetDetailedExamReport(ctx, exam_id, region, class_name, session_group);
        if (!report) return fail(report.error());
        return BuildResultsWorkbook(*report, now_local());
    }

private:
    // Title, bank and working time: the checks creation and update share.
    Result<Exam> validate_common(const Context& ctx, const CreateExamInput& input) {
        // Returns a fresh Exam holding only the fields checked here. The token, schedule, stages
        // and IsActive are left for the caller to fill in.
        Exam exam;
        exam.Title = text::trim(input.Title);
        if (exam.Title.empty()) return fail(Error::invalid("judul ujian tidak boleh kosong"));
        exam.BankID = input.BankID;
        // A multi-stage exam without its own bank takes the first stage's bank, so a stage-only
        // input still passes the bank check.
        if (input.IsMultistage == 1 && !input.Stages.empty() && exam.BankID <= 0) exam.BankID = input.Stages.front().BankID;
        if (exam.BankID <= 0) return fail(Error::invalid("bank soal ID wajib dipilih"));
        auto bank = banks_->GetBankByID(ctx, exam.BankID);
        // A lookup error passes through as it is; a missing bank becomes an invalid-input error
        // that names the id.
        if (!bank) return fail(bank.error());
        if (!*bank) return fail(Error::invalid(fmt::format("bank soal dengan ID {} tidak ditemukan", exam.BankID)));

        // Checked before anything is narrowed to the stored type.
        if (input.DurationMinutes > kMaxMinutes)
            return fail(Error::invalid(fmt::format("durasi ujian paling lama {} menit", kMaxMinutes)));
        // The minimum time has both bounds, while the working time has only an upper bound; zero
        // or below becomes the 60-minute default below.
        if (!within_day(input.MinDurationMinutes))
            return fail(Error::invalid(fmt::format("durasi minimum ujian harus antara 0 dan {} menit", kMaxMinutes)));
        // Stage minutes are checked only for multi-stage input, which matches build_stages, the
        // only place that uses them.
        if (input.IsMultistage == 1) {
            if (auto stages = check_stage_minutes(input.Stages); !stages) return fail(stages.error());
        }
        // For example, 0 or -5 gives 60, and 90 stays 90.
        exam.DurationMinutes = input.DurationMinutes > 0 ? static_cast<int>(input.DurationMinutes) : 60;

        exam.Description = input.Description;
        exam.MinDurationMinutes = static_cast<int>(input.MinDurationMinutes);
        exam.IsMultistage = input.IsMultistage;
        exam.EnableWebcam = input.EnableWebcam;
        exam.EnableLockdown = input.EnableLockdown;
        exam.RandomizeQuestions = input.RandomizeQuestions;
        exam.RandomizeOptions = input.RandomizeOptions;
        return exam;
    }

    // Overwrites classes, both times and the stages from the input on every call, so an update
    // replaces any stored values for these fields.
    static void apply_schedule(Exam& exam, const CreateExamInput& input) {
        exam.TargetClasses = join_classes(input.TargetClasses);
        exam.StartTime = schedule_time(input.StartTime);
        exam.EndTime = schedule_time(input.EndTime);
        exam.Stages = build_stages(input);
    }

    std::shared_ptr<repository::ExamRepository> exams_;
    std::shared_ptr<repository::BankRepository> banks_;
    std::shared_ptr<repository::UserRepository> users_;
    // Declared last, after the repository members, and holds its own copies of the same three
    // pointers.
    SessionFlow sessions_;
};

}  // namespace

// The parameters are moved into make_shared, and the constructor then copies them into both
// examUsecase and its SessionFlow.
std::shared_ptr<ExamUsecase> NewExamUsecase(std::shared_ptr<repository::ExamRepository> exams,
                                            std::shared_ptr<repository::BankRepository> banks,
                                            std::shared_ptr<repository::UserRepository> users) {
    return std::make_shared<examUsecase>(std::move(exams), std::move(banks), std::move(users));
}

}  // namespace taruvo::usecase
