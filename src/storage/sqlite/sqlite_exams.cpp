/*
 * Stores exams and their stages in SQLite for sqliteExamRepository. Exam rows are read by position
 * through kExamColumns and read_exam, and written through bind_exam_fields, whose positions match
 * both the INSERT and the UPDATE. Schedule times pass through format_db_time on the way in and
 * schedule_time on the way out. For multistage exams, stages live in their own table: CreateExam
 * and UpdateExam save them after the exam row in a separate call, and every exam read attaches
 * them afterwards on a fresh lease. SaveExamStages replaces an exam's stages wholesale inside one
 * transaction.
 */
#include <fmt/format.h>

#include "common/strings.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Eighteen columns, read by index 0 to 17 in read_exam; a NULL enable_lockdown reads as 1. Adding
// a column here means updating kExamColumnCount, because list_exams reads its extra columns from
// that index.
constexpr const char* kExamColumns =
    "e.id, e.bank_id, e.title, COALESCE(e.description, ''), e.token, e.duration_minutes, e.min_duration_minutes, "
    "e.is_multistage, e.enable_webcam, COALESCE(e.enable_lockdown, 1), e.start_time, e.end_time, e.is_active, "
    "e.randomize_questions, e.randomize_options, COALESCE(e.target_classes, ''), e.created_at, e.updated_at";
// Index of the first column appended after kExamColumns in list_exams.
constexpr int kExamColumnCount = 18;

// A stored schedule time: blank or NULL is none. The program stores its own
// times with their offset; other texts (older files, hand edits) are read
// like typed schedule times.
std::optional<Timestamp> schedule_time(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    std::string text = text::trim(column.getString());
    if (text.empty()) return std::nullopt;
    // A zone is assumed only for texts over 19 characters that end in Z or have a + or - six
    // characters from the end, where an offset like +07:00 starts; the length test also keeps
    // text.size() - 6 in range.
    bool has_zone = text.size() > 19 && (text.back() == 'Z' || text[text.size() - 6] == '+' ||
                                         text[text.size() - 6] == '-');
    if (has_zone)
        if (auto stored = parse_db_time(text)) return stored;
    return ParseFlexibleTime(text);
}

// Columns 10 and 11 go through schedule_time, so blank or NULL start and end times become empty
// optionals.
Exam read_exam(SQLite::Statement& stmt) {
    Exam e;
    e.ID = stmt.getColumn(0).getInt64();
    e.BankID = stmt.getColumn(1).getInt64();
    e.Title = column_text(stmt.getColumn(2));
    e.Description = column_text(stmt.getColumn(3));
    e.Token = column_text(stmt.getColumn(4));
    e.DurationMinutes = stmt.getColumn(5).getInt();
    e.MinDurationMinutes = stmt.getColumn(6).getInt();
    e.IsMultistage = stmt.getColumn(7).getInt();
    e.EnableWebcam = stmt.getColumn(8).getInt();
    e.EnableLockdown = stmt.getColumn(9).getInt();
    e.StartTime = schedule_time(stmt.getColumn(10));
    e.EndTime = schedule_time(stmt.getColumn(11));
    e.IsActive = stmt.getColumn(12).getInt();
    e.RandomizeQuestions = stmt.getColumn(13).getInt();
    e.RandomizeOptions = stmt.getColumn(14).getInt();
    e.TargetClasses = column_text(stmt.getColumn(15));
    e.CreatedAt = column_time(stmt.getColumn(16));
    e.UpdatedAt = column_time(stmt.getColumn(17));
    return e;
}

// An empty optional is stored as NULL, which schedule_time reads back as none, so an absent time
// survives a round trip.
void bind_time(SQLite::Statement& stmt, int index, const std::optional<Timestamp>& t) {
    if (t) {
        stmt.bind(index, format_db_time(*t));
    } else {
        stmt.bind(index);  // NULL
    }
}

// Binds the columns every write of an exam sets, from position 1 on.
void bind_exam_fields(SQLite::Statement& stmt, const Exam& e) {
    // Positions 1 to 15 follow the column order of both the INSERT in CreateExam and the UPDATE in
    // UpdateExam; the UPDATE binds the id at 16.
    stmt.bind(1, e.BankID);
    stmt.bind(2, e.Title);
    stmt.bind(3, e.Description);
    stmt.bind(4, e.Token);
    stmt.bind(5, e.DurationMinutes);
    stmt.bind(6, e.MinDurationMinutes);
    stmt.bind(7, e.IsMultistage);
    stmt.bind(8, e.EnableWebcam);
    stmt.bind(9, e.EnableLockdown);
    bind_time(stmt, 10, e.StartTime);
    bind_time(stmt, 11, e.EndTime);
    stmt.bind(12, e.IsActive);
    stmt.bind(13, e.RandomizeQuestions);
    stmt.bind(14, e.RandomizeOptions);
    stmt.bind(15, e.TargetClasses);
}

// The LEFT JOIN keeps a stage whose bank row is missing, with empty title and code; column 11
// counts the questions in the stage's bank.
constexpr const char* kStageColumns =
    "s.id, s.exam_id, s.stage_order, s.stage_name, s.stage_type, s.bank_id, COALESCE(b.title, ''), "
    "COALESCE(b.code, ''), s.duration_minutes, s.min_duration_minutes, s.break_duration_minutes, "
    "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = s.bank_id), s.created_at "
    "FROM exam_stages s LEFT JOIN question_banks b ON b.id = s.bank_id";

ExamStage read_stage(SQLite::Statement& stmt) {
    ExamStage s;
    s.ID = stmt.getColumn(0).getInt64();
    s.ExamID = stmt.getColumn(1).getInt64();
    s.StageOrder = stmt.getColumn(2).getInt();
    s.StageName = column_text(stmt.getColumn(3));
    s.StageType = column_text(stmt.getColumn(4));
    s.BankID = stmt.getColumn(5).getInt64();
    s.BankTitle = column_text(stmt.getColumn(6));
    s.BankCode = column_text(stmt.getColumn(7));
    s.DurationMinutes = stmt.getColumn(8).getInt();
    s.MinDurationMinutes = stmt.getColumn(9).getInt();
    s.BreakDurationMinutes = stmt.getColumn(10).getInt();
    s.QuestionsCount = stmt.getColumn(11).getInt();
    s.CreatedAt = column_time(stmt.getColumn(12));
    return s;
}

// Defaults for stages handed over with empty fields (position from 1).
void apply_stage_defaults(ExamStage& stage, int position) {
    // A missing order takes the stage's 1-based place in the list, e.g. the third stage with order
    // 0 becomes order 3.
    if (stage.StageOrder <= 0) stage.StageOrder = position;
    if (stage.StageType.empty()) {
        // The type follows the order: 1 is practice, 3 is survey, and anything else is main, so
        // order 2 and order 4 both give main.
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
            // Reached only for a non-empty type other than the three known ones, e.g. a type bonus
            // with order 5 gets Tahap 5.
            stage.StageName = fmt::format("Tahap {}", stage.StageOrder);
        }
    }
}

}  // namespace

// Inserts the exam row on one lease and, if that succeeded, saves stages through SaveExamStages on
// another. The two writes are separate transactions, and only the exam insert decides the returned
// status.
Status sqliteExamRepository::CreateExam(const Context& ctx, Exam& exam) {
    auto inserted = with_connection(*pool_, ctx, "failed to insert exam", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "INSERT INTO exams (bank_id, title, description, token, duration_minutes, min_duration_minutes, "
            "is_multistage, enable_webcam, enable_lockdown, start_time, end_time, is_active, randomize_questions, "
            "randomize_options, target_classes, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
        bind_exam_fields(stmt, exam);
        stmt.exec();
        // The new ID is set before the stage save, which needs it as exam_id.
        exam.ID = lease.db().getLastInsertRowid();
        return {};
    });
    if (!inserted) return inserted;
    // Stages that cannot be stored (a bank that does not exist) leave the
    // exam without stages; it then runs on its own bank and time.
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) (void)SaveExamStages(ctx, exam.ID, exam.Stages);
    return {};
}

// Every exam column is overwritten from the record, so a partly filled record replaces the stored
// values with its own.
Status sqliteExamRepository::UpdateExam(const Context& ctx, Exam& exam) {
    auto updated = with_connection(*pool_, ctx, "failed to update exam", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare(
            "UPDATE exams SET bank_id = ?, title = ?, description = ?, token = ?, duration_minutes = ?, "
            "min_duration_minutes = ?, is_multistage = ?, enable_webcam = ?, enable_lockdown = ?, start_time = ?, "
            "end_time = ?, is_active = ?, randomize_questions = ?, randomize_options = ?, target_classes = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        bind_exam_fields(stmt, exam);
        stmt.bind(16, exam.ID);
        stmt.exec();
        return {};
    });
    if (!updated) return updated;
    // Failing stages keep the previous ones (the replacement is one transaction).
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) (void)SaveExamStages(ctx, exam.ID, exam.Stages);
    return {};
}

// Fills Stages only for multistage exams; a failed stage query leaves Stages as it was, and its
// error is dropped.
void sqliteExamRepository::attach_stages(const Context& ctx, Exam& exam) {
    if (exam.IsMultistage != 1) return;
    auto stages = GetExamStages(ctx, exam.ID);
    if (stages) exam.Stages = std::move(*stages);
}

// where is pasted into the SQL text and bind fills its placeholders; the first matching row wins.
// The exam read completes and releases its lease before attach_stages takes another, and stages
// are attached only when a row was found.
Result<std::optional<Exam>> sqliteExamRepository::get_exam_where(
    const Context& ctx, const std::string& where, const std::function<void(SQLite::Statement&)>& bind) {
    auto exam = with_connection(*pool_, ctx, "failed to query exam",
                                [&](Lease& lease) -> Result<std::optional<Exam>> {
                                    auto& stmt = lease.prepare(std::string("SELECT ") + kExamColumns +
                                                               " FROM exams e WHERE " + where + " LIMIT 1");
                                    bind(stmt);
                                    if (!stmt.executeStep()) return std::optional<Exam>();
                                    return std::optional<Exam>(read_exam(stmt));
                                });
    if (exam && *exam) attach_stages(ctx, **exam);
    return exam;
}

Result<std::optional<Exam>> sqliteExamRepository::GetExamByID(const Context& ctx, int64_t id) {
    return get_exam_where(ctx, "e.id = ?", [id](SQLite::Statement& stmt) { stmt.bind(1, id); });
}

Result<std::optional<Exam>> sqliteExamRepository::GetExamByToken(const Context& ctx, const std::string& token) {
    // An empty token returns no exam without running a query.
    if (token.empty()) return std::optional<Exam>();
    // Matching is case-insensitive through UPPER, which in SQLite folds only ASCII letters, and
    // inactive exams never match.
    return get_exam_where(ctx, "UPPER(e.token) = UPPER(?) AND e.is_active = 1",
                          [&token](SQLite::Statement& stmt) { stmt.bind(1, token); });
}

// Builds one row per exam with the bank code, title and question count from columns 18 to 20. It
// then attaches stages to each multistage exam, each on its own lease after the list query has
// finished.
Result<std::vector<ExamWithBank>> sqliteExamRepository::list_exams(const Context& ctx, bool active_only) {
    auto list = with_connection(
        *pool_, ctx, "failed to query exams", [&](Lease& lease) -> Result<std::vector<ExamWithBank>> {
            // The LEFT JOIN keeps exams whose bank row is gone, with empty code and title; these
            // strings are built once on first use.
            static const std::string all = std::string("SELECT ") + kExamColumns +
                                           ", COALESCE(b.code, ''), COALESCE(b.title, ''), "
                                           "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id) "
                                           "FROM exams e LEFT JOIN question_banks b ON b.id = e.bank_id";
            static const std::string all_sql = all + " ORDER BY e.id DESC";
            static const std::string active_sql = all + " WHERE e.is_active = 1 ORDER BY e.id DESC";
            auto& stmt = lease.prepare(active_only ? active_sql : all_sql);
            std::vector<ExamWithBank> rows;
            while (stmt.executeStep()) {
                ExamWithBank row;
                row.exam = read_exam(stmt);
                row.BankCode = column_text(stmt.getColumn(kExamColumnCount));
                row.BankTitle = column_text(stmt.getColumn(kExamColumnCount + 1));
                row.QuestionsCount = stmt.getColumn(kExamColumnCount + 2).getInt();
                rows.push_back(std::move(row));
            }
            return rows;
        });
    if (list)
        for (auto& row : *list) attach_stages(ctx, row.exam);
    return list;
}

Result<std::vector<ExamWithBank>> sqliteExamRepository::ListExams(const Context& ctx) { return list_exams(ctx, false); }
Result<std::vector<ExamWithBank>> sqliteExamRepository::ListActiveExams(const Context& ctx) {
    return list_exams(ctx, true);
}

// Flips is_active: 1 becomes 0, and any other value, including 0, becomes 1. It returns the new
// state, read back on the same lease.
Result<bool> sqliteExamRepository::ToggleExamStatus(const Context& ctx, int64_t id) {
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<bool> {
        auto& flip = lease.prepare(
            "UPDATE exams SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, updated_at = CURRENT_TIMESTAMP "
            "WHERE id = ?");
        flip.bind(1, id);
        // exec returns the changed-row count, so 0 means no exam has this id.
        if (flip.exec() == 0) return fail(Error::not_found(fmt::format("exam with ID {} not found", id)));
        auto& read = lease.prepare("SELECT is_active FROM exams WHERE id = ?");
        read.bind(1, id);
        return read.executeStep() && read.getColumn(0).getInt() == 1;
    });
}

// An id with no row changes nothing and still returns success.
Status sqliteExamRepository::UpdateExamToken(const Context& ctx, int64_t id, const std::string& token) {
    return with_connection(*pool_, ctx, "failed to update exam token", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare("UPDATE exams SET token = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        stmt.bind(1, token);
        stmt.bind(2, id);
        stmt.exec();
        return {};
    });
}

// An id with no row deletes nothing and still returns success.
Status sqliteExamRepository::DeleteExam(const Context& ctx, int64_t id) {
    return with_connection(*pool_, ctx, "failed to delete exam", [&](Lease& lease) -> Status {
        auto& stmt = lease.prepare("DELETE FROM exams WHERE id = ?");
        stmt.bind(1, id);
        stmt.exec();
        return {};
    });
}

Result<ExamUsageStats> sqliteExamRepository::GetExamUsageStats(const Context& ctx, int64_t id) {
    return with_connection(*pool_, ctx, "failed to read exam usage", [&](Lease& lease) -> Result<ExamUsageStats> {
        ExamUsageStats stats;
        auto& sessions = lease.prepare("SELECT COUNT(*) FROM exam_sessions WHERE exam_id = ?");
        sessions.bind(1, id);
        if (sessions.executeStep()) stats.SessionCount = sessions.getColumn(0).getInt64();
        // Counts only answers whose selected_answer is non-blank after trimming, so NULL, empty
        // and all-space answers are left out.
        auto& answers = lease.prepare(
            "SELECT COUNT(*) FROM student_answers a JOIN exam_sessions s ON s.id = a.session_id "
            "WHERE s.exam_id = ? AND TRIM(COALESCE(a.selected_answer, '')) <> ''");
        answers.bind(1, id);
        if (answers.executeStep()) stats.AnswerCount = answers.getColumn(0).getInt64();
        return stats;
    });
}

namespace {

// Runs a query expected to yield one row with one integer column; COUNT(*) always returns exactly
// one row, so the unchecked executeStep holds for both callers here.
Result<int64_t> count_rows(Pool& pool, const Context& ctx, const std::string& sql) {
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<int64_t> {
        auto& stmt = lease.prepare(sql);
        stmt.executeStep();
        return stmt.getColumn(0).getInt64();
    });
}

}  // namespace

Result<int64_t> sqliteExamRepository::CountExams(const Context& ctx) {
    return count_rows(*pool_, ctx, "SELECT COUNT(*) FROM exams");
}

Result<int64_t> sqliteExamRepository::CountActiveSessions(const Context& ctx) {
    // Only sessions with status in_progress count as active.
    return count_rows(*pool_, ctx, "SELECT COUNT(*) FROM exam_sessions WHERE status = 'in_progress'");
}

// Deletes all of the exam's stages and inserts the given list in one IMMEDIATE transaction, so
// readers see either the old set or the new one. An empty list simply clears the stages.
Status sqliteExamRepository::SaveExamStages(const Context& ctx, int64_t exam_id, std::vector<ExamStage>& stages) {
    return with_connection(*pool_, ctx, "failed to save exam stages", [&](Lease& lease) -> Status {
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        auto& clear = lease.prepare("DELETE FROM exam_stages WHERE exam_id = ?");
        clear.bind(1, exam_id);
        clear.exec();
        auto& insert = lease.prepare(
            "INSERT INTO exam_stages (exam_id, stage_order, stage_name, stage_type, bank_id, duration_minutes, "
            "min_duration_minutes, break_duration_minutes, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)");
        int position = 0;
        for (ExamStage& stage : stages) {
            // position counts from 1 in list order and is used only where StageOrder is unset.
            apply_stage_defaults(stage, ++position);
            // The statement is reset before binding each row because it has already been executed
            // for the previous stage.
            insert.reset();
            insert.bind(1, exam_id);
            insert.bind(2, stage.StageOrder);
            insert.bind(3, stage.StageName);
            insert.bind(4, stage.StageType);
            insert.bind(5, stage.BankID);
            insert.bind(6, stage.DurationMinutes);
            insert.bind(7, stage.MinDurationMinutes);
            insert.bind(8, stage.BreakDurationMinutes);
            insert.exec();  // a missing bank throws here; the transaction rolls back
            // Defaults and ExamID are written back into the caller's vector, which CreateExam and
            // UpdateExam pass from exam.Stages.
            stage.ExamID = exam_id;
        }
        tx.commit();
        return {};
    });
}

Result<std::vector<ExamStage>> sqliteExamRepository::GetExamStages(const Context& ctx, int64_t exam_id) {
    return with_connection(*pool_, ctx, "failed to query exam stages",
                           [&](Lease& lease) -> Result<std::vector<ExamStage>> {
                               // Sorted by stage_order, with id breaking ties between stages that
                               // share an order.
                               static const std::string sql = std::string("SELECT ") + kStageColumns +
                                                              " WHERE s.exam_id = ? ORDER BY s.stage_order ASC, s.id ASC";
                               auto& stmt = lease.prepare(sql);
                               stmt.bind(1, exam_id);
                               std::vector<ExamStage> stages;
                               while (stmt.executeStep()) stages.push_back(read_stage(stmt));
                               return stages;
                           });
}

Result<std::optional<ExamStage>> sqliteExamRepository::GetExamStageByOrder(const Context& ctx, int64_t exam_id,
                                                                           int order) {
    return with_connection(*pool_, ctx, "failed to query exam stage",
                           [&](Lease& lease) -> Result<std::optional<ExamStage>> {
                               static const std::string sql = std::string("SELECT ") + kStageColumns +
                                                              " WHERE s.exam_id = ? AND s.stage_order = ? LIMIT 1";
                               auto& stmt = lease.prepare(sql);
                               stmt.bind(1, exam_id);
                               stmt.bind(2, order);
                               // An order with no stage gives an empty optional rather than an
                               // error.
                               if (!stmt.executeStep()) return std::optional<ExamStage>();
                               return std::optional<ExamStage>(read_stage(stmt));
                           });
}

}  // namespace taruvo::storage::sqlite
