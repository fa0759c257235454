// The result list and one session's answer sheet.
#include <algorithm>

#include "rules/answer_match.hpp"
#include "rules/region_filter.hpp"
#include "rules/result_format.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Per line sub-queries, each on an index: answers by session, questions by
// bank. Without a result a line shows zeros and the question count as the
// maximum. Null regions sort first, as the database orders them.
constexpr const char* kResultListSQL =
    "SELECT COALESCE(r.id, 0), s.id, s.user_id, u.username, u.full_name, COALESCE(u.class_name, ''), "
    "COALESCE(u.school, ''), COALESCE(u.cabang, ''), e.title, COALESCE(r.total_score, 0), "
    "COALESCE(r.max_score, q.total), COALESCE(r.percentage, 0), COALESCE(r.passed, 0), "
    "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), q.total, "
    "s.start_time, COALESCE(s.end_time, s.updated_at), e.duration_minutes, "
    "COALESCE(r.graded_at, s.end_time, s.updated_at) "
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
    "JOIN (SELECT x.id AS exam_id, (SELECT COUNT(*) FROM questions c WHERE c.bank_id = x.bank_id) AS total "
    "      FROM exams x) q ON q.exam_id = e.id "
    "LEFT JOIN results r ON r.session_id = s.id "
    "WHERE s.status = 'completed'";

ExamResultRow read_result_row(SQLite::Statement& stmt) {
    ExamResultRow row;
    row.ResultID = stmt.getColumn(0).getInt64();
    row.SessionID = stmt.getColumn(1).getInt64();
    row.UserID = stmt.getColumn(2).getInt64();
    row.Username = column_text(stmt.getColumn(3));
    row.FullName = column_text(stmt.getColumn(4));
    row.ClassName = column_text(stmt.getColumn(5));
    row.School = column_text(stmt.getColumn(6));
    row.Cabang = column_text(stmt.getColumn(7));
    row.ExamTitle = column_text(stmt.getColumn(8));
    row.TotalScore = stmt.getColumn(9).getDouble();
    row.MaxScore = stmt.getColumn(10).getDouble();
    row.Percentage = stmt.getColumn(11).getDouble();
    row.Passed = stmt.getColumn(12).getInt();
    row.CorrectCount = stmt.getColumn(13).getInt();
    row.TotalQuestions = stmt.getColumn(14).getInt();
    row.IncorrectCount = std::max(0, row.TotalQuestions - row.CorrectCount);
    // Every one of these times was written by the database clock and is read
    // the same way, so a fallback shows the very instant its column holds.
    const SQLite::Column start = stmt.getColumn(15);
    row.StartTime = rules::ReadDatabaseClockTime(column_text(start));
    const SQLite::Column end = stmt.getColumn(16);
    // The end column is already COALESCE(end_time, updated_at), so it is null only when both are
    // null; the end then falls back to the start and the elapsed time comes out as zero.
    row.EndTime = end.isNull() ? row.StartTime : rules::ReadDatabaseClockTime(end.getString());
    row.DurationMinutes = stmt.getColumn(17).getInt();
    const SQLite::Column graded = stmt.getColumn(18);
    // A graded time that is missing falls back to the end just computed, which may itself be the
    // start.
    row.GradedAt = graded.isNull() ? row.EndTime : rules::ReadDatabaseClockTime(graded.getString());
    // The duration spans start to end only; the graded time plays no part in it.
    row.DurationSpent = rules::formatDuration(rules::Elapsed(row.StartTime, row.EndTime));
    return row;
}

// Holds the score columns of one results row; it stays all zeros when no row is stored and grading
// yields nothing.
struct StoredScore {
    double total = 0, max = 0, percentage = 0;
    int passed = 0;
};

}  // namespace

// Runs grade_pending_sessions for the exam before the query, so the list is read after it. An
// exam_id of zero or below adds no exam filter and lists completed sessions of every exam. A
// region that BuildRegionCondition turns into no condition adds no region filter.
Result<std::vector<ExamResultRow>> sqliteExamRepository::GetExamResults(const Context& ctx, int64_t exam_id,
                                                                        const std::string& region) {
    grade_pending_sessions(ctx, exam_id);

    std::string sql = kResultListSQL;
    if (exam_id > 0) sql += " AND s.exam_id = ?";
    std::optional<rules::RegionCondition> condition = rules::BuildRegionCondition(region);
    if (condition) sql += " AND " + condition->sql;
    // The sort keys are the raw user columns, not the COALESCE'd ones, so users with null regions
    // come first.
    sql += " ORDER BY u.cabang ASC, u.school ASC, u.class_name ASC, u.username ASC";

    return with_connection(*pool_, ctx, "failed to query exam results",
                           [&](Lease& lease) -> Result<std::vector<ExamResultRow>> {
                               auto& stmt = lease.prepare(sql);
                               // Placeholders are appended to the SQL in the same order as they
                               // are bound here: the exam id first, then the region's exact value
                               // and then its pattern. The region fragment therefore has to carry
                               // exactly two placeholders, in that order.
                               int index = 0;
                               if (exam_id > 0) stmt.bind(++index, exam_id);
                               if (condition) {
                                   stmt.bind(++index, condition->exact);
                                   stmt.bind(++index, condition->pattern);
                               }
                               std::vector<ExamResultRow> rows;
                               while (stmt.executeStep()) rows.push_back(read_result_row(stmt));
                               return rows;
                           });
}

// Builds the sheet from the session, its user, the exam, the stored or freshly graded score, and
// one item per readable question in the exam's bank. A failed session or exam lookup is reported
// as not found, the same as a missing row.
Result<std::optional<StudentExamDetailResponse>> sqliteExamRepository::GetSessionAnswerDetails(const Context& ctx,
                                                                                                int64_t session_id) {
    auto session = GetSessionByID(ctx, session_id);
    if (!session || !*session) return fail(Error::not_found("sesi ujian tidak ditemukan"));
    const ExamSession& s = **session;

    StudentExamDetailResponse sheet;
    sheet.SessionID = s.ID;
    sheet.UserID = s.UserID;
    // The times are read here as the result list reads them, so both show
    // the same duration for the session. The student's names are a
    // courtesy: the sheet is shown without them when they cannot be read.
    sheet.StartTime = rules::ReadDatabaseClockTime(format_db_time(s.StartTime));
    // These values come from the session record and are formatted back to database text. They
    // stand only if the raw-column read below fails or finds no row.
    sheet.EndTime = rules::ReadDatabaseClockTime(format_db_time(s.EndTime ? *s.EndTime : s.UpdatedAt));
    (void)with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        auto& row = lease.prepare(
            "SELECT s.start_time, COALESCE(s.end_time, s.updated_at), u.username, u.full_name, "
            "COALESCE(u.class_name, ''), u.id FROM exam_sessions s LEFT JOIN users u ON u.id = s.user_id "
            "WHERE s.id = ?");
        row.bind(1, s.ID);
        if (row.executeStep()) {
            sheet.StartTime = rules::ReadDatabaseClockTime(column_text(row.getColumn(0)));
            // The end is replaced only when the COALESCE'd column holds a value, so a null keeps
            // the record's end or updated time.
            if (!row.getColumn(1).isNull()) sheet.EndTime = rules::ReadDatabaseClockTime(row.getColumn(1).getString());
            // A null u.id means the LEFT JOIN found no user; the names then stay empty.
            if (!row.getColumn(5).isNull()) {
                sheet.Username = column_text(row.getColumn(2));
                sheet.FullName = column_text(row.getColumn(3));
                sheet.ClassName = column_text(row.getColumn(4));
            }
        }
        row.tryReset();
        return {};
    });

    auto exam = GetExamByID(ctx, s.ExamID);
    if (!exam || !*exam) return fail(Error::not_found("ujian tidak ditemukan"));
    sheet.ExamID = (*exam)->ID;
    sheet.ExamTitle = (*exam)->Title;

    // The error message is empty and a failed read is handled like a missing row: both lead to
    // grading below.
    auto stored = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::optional<StoredScore>> {
        auto& result = lease.prepare(
            "SELECT total_score, max_score, percentage, passed FROM results WHERE session_id = ?");
        result.bind(1, s.ID);
        if (!result.executeStep()) return std::optional<StoredScore>();
        StoredScore score{result.getColumn(0).getDouble(), result.getColumn(1).getDouble(),
                          result.getColumn(2).getDouble(), result.getColumn(3).getInt()};
        result.tryReset();
        return std::optional<StoredScore>(score);
    });
    // This stays all zeros when the stored read misses and GradeAndSaveResult also returns no
    // value.
    StoredScore score;
    if (stored && *stored) {
        score = **stored;
    } else if (auto graded = GradeAndSaveResult(ctx, s.ID)) {
        // Not graded yet (or unreadable): grade it now, whatever its status.
        score = {graded->TotalScore, graded->MaxScore, graded->Percentage, graded->Passed};
    }
    sheet.TotalScore = score.total;
    sheet.MaxScore = score.max;
    sheet.Percentage = score.percentage;
    sheet.Passed = score.passed;

    // When the answers cannot be read, the map is empty and every question shows as unanswered.
    auto answers = GetSessionAnswers(ctx, s.ID);
    std::map<int64_t, std::string> given = answers ? std::move(*answers) : std::map<int64_t, std::string>();

    auto items = with_connection(
        *pool_, ctx, "failed to query questions",
        [&](Lease& lease) -> Result<std::vector<StudentAnswerDetailItem>> {
            auto& questions = lease.prepare(
                "SELECT id, question_text, question_type, COALESCE(options, '[]'), correct_answer, score_weight "
                "FROM questions WHERE bank_id = ? ORDER BY id ASC");
            questions.bind(1, (*exam)->BankID);
            std::vector<StudentAnswerDetailItem> list;
            // The number is counted before the row is read, so a skipped row leaves a gap. For
            // example, if the second of three rows fails, the items are numbered 1 and 3.
            int number = 0;
            while (questions.executeStep()) {
                ++number;
                StudentAnswerDetailItem item;
                item.Number = number;
                try {
                    item.QuestionID = questions.getColumn(0).getInt64();
                    item.QuestionText = column_text(questions.getColumn(1));
                    item.QuestionType = column_text(questions.getColumn(2));
                    item.Options = column_text(questions.getColumn(3));
                    item.CorrectAnswer = column_text(questions.getColumn(4));
                    item.ScoreWeight = questions.getColumn(5).getDouble();
                } catch (const std::exception&) {
                    continue;  // a row that cannot be read is left out
                }
                // A zero or negative weight counts as 1, so a correct answer always scores at
                // least 1.
                if (item.ScoreWeight <= 0) item.ScoreWeight = 1;
                if (auto it = given.find(item.QuestionID); it != given.end()) {
                    item.StudentAnswer = it->second;
                    // Correctness is decided here with checkAnswerMatch against the current
                    // correct answer. The stored is_correct flag is not used, unlike the result
                    // list's count.
                    if (rules::checkAnswerMatch(item.StudentAnswer, item.CorrectAnswer)) {
                        item.IsCorrect = 1;
                        item.Score = item.ScoreWeight;
                    }
                }
                list.push_back(std::move(item));
            }
            return list;
        });
    // Unlike the earlier reads, a failed question query fails the whole sheet.
    if (!items) return fail(items.error());
    sheet.Answers = std::move(*items);

    sheet.DurationSpent = rules::formatDuration(rules::Elapsed(sheet.StartTime, sheet.EndTime));
    // The totals count only the readable question rows, and the score fields above come from the
    // results row, not from these items.
    sheet.TotalQuestions = static_cast<int>(sheet.Answers.size());
    sheet.CorrectCount = static_cast<int>(
        std::count_if(sheet.Answers.begin(), sheet.Answers.end(), [](const auto& item) { return item.IsCorrect == 1; }));
    sheet.IncorrectCount = sheet.TotalQuestions - sheet.CorrectCount;
    return std::optional<StudentExamDetailResponse>(std::move(sheet));
}

}  // namespace taruvo::storage::sqlite
