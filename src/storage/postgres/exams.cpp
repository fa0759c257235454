// Exams and their stages on PostgreSQL: the same rows, order and defaults
// as sqlite_exams.cpp.
#include <fmt/format.h>

#include "common/strings.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

// Cells are read by position in read_exam, so this order is the index order 0 to 17. COALESCE
// turns a NULL description or target_classes into empty text and a NULL enable_lockdown into 1.
constexpr const char* kExamColumns =
    "e.id, e.bank_id, e.title, COALESCE(e.description, ''), e.token, e.duration_minutes, e.min_duration_minutes, "
    "e.is_multistage, e.enable_webcam, COALESCE(e.enable_lockdown, 1), e.start_time, e.end_time, e.is_active, "
    "e.randomize_questions, e.randomize_options, COALESCE(e.target_classes, ''), e.created_at, e.updated_at";
// Must equal the number of entries in kExamColumns. list_exams reads the bank code, bank title and
// question count at this index and the two after it.
constexpr int kExamColumnCount = 18;

// A stored schedule time: blank or NULL is none. The program stores its own
// times with their offset; other texts (older files, hand edits) are read
// like typed schedule times.
std::optional<Timestamp> schedule_time(const Rows& rows, int row, int column) {
    // A NULL cell and a cell that is blank once trimmed both mean no schedule time.
    if (rows.is_null(row, column)) return std::nullopt;
    std::string text = text::trim(rows.text(row, column));
    if (text.empty()) return std::nullopt;
    // An offset such as "+07:00" is six characters long, so its sign sits six from the end. The
    // length check above 19, the length of a date and time in seconds with no zone, keeps an
    // unzoned text's date dashes from counting as an offset.
    bool has_zone = text.size() > 19 && (text.back() == 'Z' || text[text.size() - 6] == '+' ||
                                         text[text.size() - 6] == '-');
    // Text that looks zoned but that parse_db_time rejects falls through to ParseFlexibleTime, not
    // to no time.
    if (has_zone)
        if (auto stored = parse_db_time(text)) return stored;
    return ParseFlexibleTime(text);
}

// Reads a row whose first 18 columns are kExamColumns, at indices 0 to 17. A query with extra
// columns must append them after these.
Exam read_exam(const Rows& rows, int r) {
    Exam e;
    e.ID = cell_int64(rows, r, 0);
    e.BankID = cell_int64(rows, r, 1);
    e.Title = cell_text(rows, r, 2);
    e.Description = cell_text(rows, r, 3);
    e.Token = cell_text(rows, r, 4);
    e.DurationMinutes = cell_int(rows, r, 5);
    e.MinDurationMinutes = cell_int(rows, r, 6);
    e.IsMultistage = cell_int(rows, r, 7);
    e.EnableWebcam = cell_int(rows, r, 8);
    e.EnableLockdown = cell_int(rows, r, 9);
    e.StartTime = schedule_time(rows, r, 10);
    e.EndTime = schedule_time(rows, r, 11);
    e.IsActive = cell_int(rows, r, 12);
    e.RandomizeQuestions = cell_int(rows, r, 13);
    e.RandomizeOptions = cell_int(rows, r, 14);
    e.TargetClasses = cell_text(rows, r, 15);
    e.CreatedAt = cell_time(rows, r, 16);
    e.UpdatedAt = cell_time(rows, r, 17);
    return e;
}

// The columns every write of an exam sets, as $1 to $15.
std::vector<Param> exam_fields(const Exam& e) {
    // The order here fixes $1 to $15 in the INSERT and the UPDATE. UpdateExam appends the id as
    // $16.
    return {int_param(e.BankID),
            e.Title,
            e.Description,
            e.Token,
            int_param(e.DurationMinutes),
            int_param(e.MinDurationMinutes),
            int_param(e.IsMultistage),
            int_param(e.EnableWebcam),
            int_param(e.EnableLockdown),
            time_param(e.StartTime),
            time_param(e.EndTime),
            int_param(e.IsActive),
            int_param(e.RandomizeQuestions),
            int_param(e.RandomizeOptions),
            e.TargetClasses};
}

// Includes the FROM clause, so callers add only WHERE and ORDER BY. The LEFT JOIN keeps a stage
// whose bank is gone, with an empty title and code. The question count is taken per stage bank by
// a subquery.
constexpr const char* kStageColumns =
    "s.id, s.exam_id, s.stage_order, s.stage_name, s.stage_type, s.bank_id, COALESCE(b.title, ''), "
    "COALESCE(b.code, ''), s.duration_minutes, s.min_duration_minutes, s.break_duration_minutes, "
    "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = s.bank_id), s.created_at "
    "FROM exam_stages s LEFT JOIN question_banks b ON b.id = s.bank_id";

// Indices 0 to 12 follow kStageColumns.
ExamStage read_stage(const Rows& rows, int r) {
    ExamStage s;
    s.ID = cell_int64(rows, r, 0);
    s.ExamID = cell_int64(rows, r, 1);
    s.StageOrder = cell_int(rows, r, 2);
    s.StageName = cell_text(rows, r, 3);
    s.StageType = cell_text(rows, r, 4);
    s.BankID = cell_int64(rows, r, 5);
    s.BankTitle = cell_text(rows, r, 6);
    s.BankCode = cell_text(rows, r, 7);
    s.DurationMinutes = cell_int(rows, r, 8);
    s.MinDurationMinutes = cell_int(rows, r, 9);
    s.BreakDurationMinutes = cell_int(rows, r, 10);
    s.QuestionsCount = cell_int(rows, r, 11);
    s.CreatedAt = cell_time(rows, r, 12);
    return s;
}

// Defaults for stages handed over with empty fields (position from 1).
void apply_stage_defaults(ExamStage& stage, int position) {
    // Position counts from 1, so with every field empty the first three stages become practice,
    // main and survey.
    if (stage.StageOrder <= 0) stage.StageOrder = position;
    if (stage.StageType.empty()) {
        // Only orders 1 and 3 get a special type; any other order becomes main. A stage with order
        // 4 and no type or name is therefore called "Tahap 2: Soal Utama".
        stage.StageType = stage.StageOrder == 1 ? "practice" : stage.StageOrder == 3 ? "survey" : "main";
    }
    if (stage.StageName.empty()) {
        if (stage.StageType == "practice") {
            stage.StageName = "Tahap 1: Simulasi / Latihan";
        } else if (stage.StageType == "main") {
            stage.StageName = "Tahap 2: Soal Utama";
        } else if (stage.StageType == "survey") {
            stage.StageName = "Tahap 3: Survei Karakter";
        } else {
            // Reached only when the caller gave a type other than the three known ones. Order 5,
            // for example, gives "Tahap 5".
            stage.StageName = fmt::format("Tahap {}", stage.StageOrder);
        }
    }
}

// Prefixes the cause through Error::wrap, for the messages of this file.
Error wrapped(const char* prefix, const Error& cause) { return Error::wrap(prefix, cause); }

}  // namespace

Status postgresExamRepository::CreateExam(const Context& ctx, Exam& exam) {
    auto inserted = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // clock_text() supplies both timestamps on the server. RETURNING id yields the single new
        // row that is read next.
        auto rows = lease.exec(
            "INSERT INTO exams (bank_id, title, description, token, duration_minutes, min_duration_minutes, "
            "is_multistage, enable_webcam, enable_lockdown, start_time, end_time, is_active, randomize_questions, "
            "randomize_options, target_classes, created_at, updated_at) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, clock_text(), clock_text()) "
            "RETURNING id",
            exam_fields(exam));
        if (!rows) return fail(wrapped("failed to insert exam", rows.error()));
        exam.ID = cell_int64(*rows, 0, 0);
        return {};
    });
    // The stages below are written after this lease's callback has returned, in a transaction of
    // their own. The exam row stays even when they fail.
    if (!inserted) return inserted;
    // Stages that cannot be stored (a bank that does not exist) leave the
    // exam without stages; it then runs on its own bank and time.
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) (void)SaveExamStages(ctx, exam.ID, exam.Stages);
    return {};
}

Status postgresExamRepository::UpdateExam(const Context& ctx, Exam& exam) {
    auto updated = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        std::vector<Param> params = exam_fields(exam);
        // The id goes last, as $16, after the fifteen shared fields.
        params.push_back(int_param(exam.ID));
        auto rows = lease.exec(
            "UPDATE exams SET bank_id = $1, title = $2, description = $3, token = $4, duration_minutes = $5, "
            "min_duration_minutes = $6, is_multistage = $7, enable_webcam = $8, enable_lockdown = $9, "
            "start_time = $10, end_time = $11, is_active = $12, randomize_questions = $13, randomize_options = $14, "
            "target_classes = $15, updated_at = clock_text() WHERE id = $16",
            params);
        // An id that matches no row is not reported; the update still succeeds.
        if (!rows) return fail(wrapped("failed to update exam", rows.error()));
        return {};
    });
    if (!updated) return updated;
    // Failing stages keep the previous ones (the replacement is one transaction).
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) (void)SaveExamStages(ctx, exam.ID, exam.Stages);
    return {};
}

// Costs one more query, with its own lease, for each multistage exam. A failed load keeps whatever
// Stages the exam already had.
void postgresExamRepository::attach_stages(const Context& ctx, Exam& exam) {
    if (exam.IsMultistage != 1) return;
    auto stages = GetExamStages(ctx, exam.ID);
    if (stages) exam.Stages = std::move(*stages);
}

// `where` is spliced into the SQL as it is, so it must be text built in code. Only `value` travels
// as a parameter, as $1. Because LIMIT 1 follows it, `where` may end with an ORDER BY.
Result<std::optional<Exam>> postgresExamRepository::get_exam_where(const Context& ctx, const std::string& where,
                                                                   const Param& value) {
    auto exam = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::optional<Exam>> {
        auto rows = lease.exec(std::string("SELECT ") + kExamColumns + " FROM exams e WHERE " + where + " LIMIT 1",
                               {value});
        if (!rows) return fail(wrapped("failed to query exam", rows.error()));
        if (rows->size() == 0) return std::optional<Exam>();
        return std::optional<Exam>(read_exam(*rows, 0));
    });
    // Stages are loaded only for a row that was found, after the first lease has been released.
    if (exam && *exam) attach_stages(ctx, **exam);
    return exam;
}

Result<std::optional<Exam>> postgresExamRepository::GetExamByID(const Context& ctx, int64_t id) {
    return get_exam_where(ctx, "e.id = $1", int_param(id));
}

Result<std::optional<Exam>> postgresExamRepository::GetExamByToken(const Context& ctx, const std::string& token) {
    // No query runs for an empty token, and the answer is that no exam has it.
    if (token.empty()) return std::optional<Exam>();
    // SQLite's UPPER() folds ASCII letters only; so does the folded form,
    // and two texts are equal folded up exactly when they are folded down.
    // Ties (two active exams with one token) go to the first row SQLite
    // finds, the lowest id.
    return get_exam_where(ctx,
                          FoldedAscii("e.token") + " = " + FoldedAscii("$1::text") +
                              " AND e.is_active = 1 ORDER BY e.id",
                          token);
}

Result<std::vector<ExamWithBank>> postgresExamRepository::list_exams(const Context& ctx, bool active_only) {
    auto list = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<ExamWithBank>> {
        // The statics are built once, on first use. Their initialisation is thread-safe under
        // C++11.
        static const std::string all = std::string("SELECT ") + kExamColumns +
                                       ", COALESCE(b.code, ''), COALESCE(b.title, ''), "
                                       "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id) "
                                       "FROM exams e LEFT JOIN question_banks b ON b.id = e.bank_id";
        static const std::string all_sql = all + " ORDER BY e.id DESC";
        static const std::string active_sql = all + " WHERE e.is_active = 1 ORDER BY e.id DESC";
        auto rows = lease.exec(active_only ? active_sql : all_sql);
        if (!rows) return fail(wrapped("failed to query exams", rows.error()));
        std::vector<ExamWithBank> list;
        for (int r = 0; r < rows->size(); ++r) {
            ExamWithBank row;
            row.exam = read_exam(*rows, r);
            // The three extra columns follow the exam's 18, at indices 18, 19 and 20.
            row.BankCode = cell_text(*rows, r, kExamColumnCount);
            row.BankTitle = cell_text(*rows, r, kExamColumnCount + 1);
            row.QuestionsCount = cell_int(*rows, r, kExamColumnCount + 2);
            list.push_back(std::move(row));
        }
        return list;
    });
    // Stages are attached after the list lease ends. Each multistage exam adds one query.
    if (list)
        for (auto& row : *list) attach_stages(ctx, row.exam);
    return list;
}

Result<std::vector<ExamWithBank>> postgresExamRepository::ListExams(const Context& ctx) {
    return list_exams(ctx, false);
}

Result<std::vector<ExamWithBank>> postgresExamRepository::ListActiveExams(const Context& ctx) {
    return list_exams(ctx, true);
}

// An is_active of 0, NULL or any value other than 1 becomes 1. So 1 returns false and anything
// else returns true.
Result<bool> postgresExamRepository::ToggleExamStatus(const Context& ctx, int64_t id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<bool> {
        // One statement flips and reads back, so two toggles at once each
        // see their own result.
        auto rows = lease.exec(
            "UPDATE exams SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, updated_at = clock_text() "
            "WHERE id = $1 RETURNING is_active",
            {int_param(id)});
        if (!rows) return fail(rows.error());
        // RETURNING yields no row when no exam has that id, which is how an unknown id is found.
        if (rows->size() == 0) return fail(Error::not_found(fmt::format("exam with ID {} not found", id)));
        return cell_int(*rows, 0, 0) == 1;
    });
}

// An unknown id updates nothing and still succeeds.
Status postgresExamRepository::UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto rows = lease.exec("UPDATE exams SET token = $1, updated_at = clock_text() WHERE id = $2",
                               {token, int_param(id)});
        if (!rows) return fail(wrapped("failed to update exam token", rows.error()));
        return {};
    });
}

Status postgresExamRepository::DeleteExam(const Context& ctx, int64_t id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        auto rows = lease.exec("DELETE FROM exams WHERE id = $1", {int_param(id)});
        if (!rows) return fail(wrapped("failed to delete exam", rows.error()));
        return {};
    });
}

// The one parameter $1 serves both subqueries. The single row always has both counts.
Result<ExamUsageStats> postgresExamRepository::GetExamUsageStats(const Context& ctx, int64_t id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<ExamUsageStats> {
        // TRIM removes spaces only on both engines.
        auto rows = lease.exec(
            "SELECT (SELECT COUNT(*) FROM exam_sessions WHERE exam_id = $1), "
            "(SELECT COUNT(*) FROM student_answers a JOIN exam_sessions s ON s.id = a.session_id "
            " WHERE s.exam_id = $1 AND TRIM(COALESCE(a.selected_answer, '')) <> '')",
            {int_param(id)});
        if (!rows) return fail(wrapped("failed to read exam usage", rows.error()));
        ExamUsageStats stats;
        stats.SessionCount = cell_int64(*rows, 0, 0);
        stats.AnswerCount = cell_int64(*rows, 0, 1);
        return stats;
    });
}

namespace {

// COUNT(*) always returns exactly one row, so reading cell (0, 0) is always in range.
Result<int64_t> count_rows(Pool& pool, const Context& ctx, const char* sql) {
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<int64_t> {
        auto rows = lease.exec(sql);
        if (!rows) return fail(rows.error());
        return cell_int64(*rows, 0, 0);
    });
}

}  // namespace

Result<int64_t> postgresExamRepository::CountExams(const Context& ctx) {
    return count_rows(*pool_, ctx, "SELECT COUNT(*) FROM exams");
}

Result<int64_t> postgresExamRepository::CountActiveSessions(const Context& ctx) {
    return count_rows(*pool_, ctx, "SELECT COUNT(*) FROM exam_sessions WHERE status = 'in_progress'");
}

// The lease is held for the whole transaction, from the row lock through every insert.
Status postgresExamRepository::SaveExamStages(const Context& ctx, int64_t exam_id, std::vector<ExamStage>& stages) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // Two replacements of one exam's stages at once: the exam's row lock
        // makes the second wait for the first's commit, so the stages are
        // wholly one list or the other, never both mixed.
        auto saved = in_transaction(lease, [&]() -> Status {
            // An exam id with no row locks nothing, and the steps below still run.
            if (auto locked = lease.exec("SELECT id FROM exams WHERE id = $1 FOR UPDATE", {int_param(exam_id)});
                !locked)
                return fail(locked.error());
            // Deleting first and then inserting gives each saved stage a new id; ids from before
            // are not kept.
            if (auto cleared = lease.exec("DELETE FROM exam_stages WHERE exam_id = $1", {int_param(exam_id)});
                !cleared)
                return fail(cleared.error());
            int position = 0;
            for (ExamStage& stage : stages) {
                // The defaults are written into the caller's vector. They stay there, together
                // with the ExamID set below, even when a later insert fails and the transaction
                // rolls back.
                apply_stage_defaults(stage, ++position);
                auto inserted = lease.exec(
                    "INSERT INTO exam_stages (exam_id, stage_order, stage_name, stage_type, bank_id, "
                    "duration_minutes, min_duration_minutes, break_duration_minutes, created_at) "
                    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, clock_text())",
                    {int_param(exam_id), int_param(stage.StageOrder), stage.StageName, stage.StageType,
                     int_param(stage.BankID), int_param(stage.DurationMinutes), int_param(stage.MinDurationMinutes),
                     int_param(stage.BreakDurationMinutes)});
                if (!inserted) return fail(inserted.error());  // a missing bank; the transaction rolls back
                stage.ExamID = exam_id;
            }
            return {};
        });
        // Both a failed step and a failed commit reach the caller here, under one prefix.
        if (!saved) return fail(wrapped("failed to save exam stages", saved.error()));
        return {};
    });
}

Result<std::vector<ExamStage>> postgresExamRepository::GetExamStages(const Context& ctx, int64_t exam_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<ExamStage>> {
        static const std::string sql =
            std::string("SELECT ") + kStageColumns + " WHERE s.exam_id = $1 ORDER BY s.stage_order ASC, s.id ASC";
        auto rows = lease.exec(sql, {int_param(exam_id)});
        if (!rows) return fail(wrapped("failed to query exam stages", rows.error()));
        std::vector<ExamStage> stages;
        for (int r = 0; r < rows->size(); ++r) stages.push_back(read_stage(*rows, r));
        return stages;
    });
}

Result<std::optional<ExamStage>> postgresExamRepository::GetExamStageByOrder(const Context& ctx, int64_t exam_id,
                                                                             int order) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::optional<ExamStage>> {
        // Two stages with one order: the first SQLite finds, the lower id.
        static const std::string sql = std::string("SELECT ") + kStageColumns +
                                       " WHERE s.exam_id = $1 AND s.stage_order = $2 ORDER BY s.id LIMIT 1";
        // Matches GetExamStages's tie rule, so the stage returned for an order is the first of
        // that order in the full list.
        auto rows = lease.exec(sql, {int_param(exam_id), int_param(order)});
        if (!rows) return fail(wrapped("failed to query exam stage", rows.error()));
        if (rows->size() == 0) return std::optional<ExamStage>();
        return std::optional<ExamStage>(read_stage(*rows, 0));
    });
}

}  // namespace taruvo::storage::postgres
