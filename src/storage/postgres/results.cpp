// The result list and one session's answer sheet.
#include <algorithm>

#include "rules/answer_match.hpp"
#include "rules/region_filter.hpp"
#include "rules/result_format.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/report_reads.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

using report::clock_time_at;

// Per line sub-queries, each on an index: answers by session, questions by
// bank. Without a result a line shows zeros and the question count as the
// maximum.
constexpr const char* kResultListSQL =
    "SELECT COALESCE(r.id, 0), s.id, s.user_id, u.username, u.full_name, COALESCE(u.class_name, ''), "
    "COALESCE(u.school, ''), COALESCE(u.cabang, ''), e.title, COALESCE(r.total_score, 0), "
    "COALESCE(r.max_score, q.total), COALESCE(r.percentage, 0), COALESCE(r.passed, 0), "
    "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), q.total, "
    "s.start_time, COALESCE(s.end_time, s.updated_at), e.duration_minutes, "
    "COALESCE(r.graded_at, s.end_time, s.updated_at) "
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
    "CROSS JOIN LATERAL (SELECT COUNT(*) AS total FROM questions c WHERE c.bank_id = e.bank_id) q "
    "LEFT JOIN results r ON r.session_id = s.id "
    "WHERE s.status = 'completed'";

// SQLite compares these texts byte by byte and puts NULL first; the "C"
// collation and NULLS FIRST say the same here. The session id orders the
// lines of one student in several exams (the list of all exams), which
// SQLite leaves to its plan.
constexpr const char* kResultListOrder =
    " ORDER BY u.cabang COLLATE \"C\" ASC NULLS FIRST, u.school COLLATE \"C\" ASC NULLS FIRST, "
    "u.class_name COLLATE \"C\" ASC NULLS FIRST, u.username COLLATE \"C\" ASC, s.id ASC";

// Reads one line of kResultListSQL by column position, so the indexes 0 to 18 here must follow
// that SELECT's column order; a session with no results row comes back with ResultID 0 from
// COALESCE(r.id, 0).
ExamResultRow read_result_row(const Rows& rows, int i) {
    ExamResultRow row;
    row.ResultID = cell_int64(rows, i, 0);
    row.SessionID = cell_int64(rows, i, 1);
    row.UserID = cell_int64(rows, i, 2);
    row.Username = rows.text(i, 3);
    row.FullName = rows.text(i, 4);
    row.ClassName = rows.text(i, 5);
    row.School = rows.text(i, 6);
    row.Cabang = rows.text(i, 7);
    row.ExamTitle = rows.text(i, 8);
    row.TotalScore = cell_double(rows, i, 9);
    row.MaxScore = cell_double(rows, i, 10);
    row.Percentage = cell_double(rows, i, 11);
    row.Passed = cell_int(rows, i, 12);
    row.CorrectCount = cell_int(rows, i, 13);
    row.TotalQuestions = cell_int(rows, i, 14);
    // Everything not counted correct is incorrect, unanswered questions included: 20 questions
    // with 14 correct give 6. The clamp keeps the count at 0 when the correct count exceeds the
    // bank's current question count, e.g. 12 correct of 10 gives 0 rather than -2.
    row.IncorrectCount = std::max(0, row.TotalQuestions - row.CorrectCount);
    // Every one of these times was written by the database clock and is read
    // the same way, so a fallback shows the very instant its column holds.
    row.StartTime = clock_time_at(rows, i, 15);
    // Column 16 already falls back from end_time to updated_at, so it is NULL only when both are;
    // the end then takes the start time, making the elapsed span start to start.
    row.EndTime = rows.is_null(i, 16) ? row.StartTime : clock_time_at(rows, i, 16);
    row.DurationMinutes = cell_int(rows, i, 17);
    // Column 18 is NULL only when graded_at, end_time and updated_at all are; GradedAt then takes
    // EndTime, which may itself be the start time.
    row.GradedAt = rows.is_null(i, 18) ? row.EndTime : clock_time_at(rows, i, 18);
    row.DurationSpent = rules::formatDuration(rules::Elapsed(row.StartTime, row.EndTime));
    return row;
}

// The four stored score values, from the results row or from fresh grading; a default StoredScore
// leaves the answer sheet showing zeros when neither gives one.
struct StoredScore {
    double total = 0, max = 0, percentage = 0;
    int passed = 0;
};

// What the answer sheet reads, in one snapshot.
struct SheetReading {
    // Set by read_sheet_head and turned into not-found errors by GetSessionAnswerDetails only
    // after the lease is given back.
    bool session_found = false, exam_found = false;
    int64_t bank_id = 0;
    std::optional<StoredScore> score;
    std::map<int64_t, std::string> given;  // question → saved answer (not NULL)
};

// Both joins are LEFT, so the session row still comes back when its user or exam row is gone. With
// no session row it returns success and leaves session_found false for the caller to report.
Status read_sheet_head(Lease& lease, int64_t session_id, StudentExamDetailResponse& sheet, SheetReading& reading) {
    auto head = lease.exec(
        "SELECT s.id, s.user_id, s.start_time, COALESCE(s.end_time, s.updated_at), u.id, u.username, u.full_name, "
        "COALESCE(u.class_name, ''), e.id, e.title, e.bank_id FROM exam_sessions s "
        "LEFT JOIN users u ON u.id = s.user_id LEFT JOIN exams e ON e.id = s.exam_id WHERE s.id = $1",
        {std::to_string(session_id)});
    if (!head) return fail(Error::wrap("failed to query exam session", head.error()));
    if (head->size() == 0) return {};
    reading.session_found = true;
    sheet.SessionID = cell_int64(*head, 0, 0);
    sheet.UserID = cell_int64(*head, 0, 1);
    // The times are read here as the result list reads them, so both show
    // the same duration for the session.
    sheet.StartTime = clock_time_at(*head, 0, 2);
    sheet.EndTime = clock_time_at(*head, 0, 3);
    // A NULL user id means no users row matched; the name and class fields then keep their
    // defaults.
    if (!head->is_null(0, 4)) {
        sheet.Username = head->text(0, 5);
        sheet.FullName = head->text(0, 6);
        sheet.ClassName = head->text(0, 7);
    }
    // No exam row: exam_found stays false and bank_id 0, and the caller reads no scores or
    // questions.
    if (head->is_null(0, 8)) return {};
    reading.exam_found = true;
    sheet.ExamID = cell_int64(*head, 0, 8);
    sheet.ExamTitle = head->text(0, 9);
    reading.bank_id = cell_int64(*head, 0, 10);
    return {};
}

// Needs a session found by read_sheet_head. Fills reading.score only when a results row exists and
// reading.given with every non-NULL saved answer, which read_sheet_items then looks up by question
// id.
Status read_sheet_scores(Lease& lease, int64_t session_id, SheetReading& reading) {
    const std::string id = std::to_string(session_id);
    auto result =
        lease.exec("SELECT total_score, max_score, percentage, passed FROM results WHERE session_id = $1", {id});
    if (!result) return fail(Error::wrap("failed to query result", result.error()));
    if (result->size() > 0)
        reading.score = StoredScore{cell_double(*result, 0, 0), cell_double(*result, 0, 1), cell_double(*result, 0, 2),
                                    cell_int(*result, 0, 3)};
    auto answers = lease.exec(
        "SELECT question_id, selected_answer FROM student_answers WHERE session_id = $1 AND selected_answer IS NOT NULL",
        {id});
    if (!answers) return fail(Error::wrap("failed to query answers", answers.error()));
    for (int i = 0; i < answers->size(); ++i) reading.given[cell_int64(*answers, i, 0)] = answers->text(i, 1);
    return {};
}

// Each question of the bank with the saved answer, re-checked by the
// matching rule alone.
Result<std::vector<StudentAnswerDetailItem>> read_sheet_items(Lease& lease, const SheetReading& reading) {
    // Only the exam's own bank_id is read, ordered by id, so Number runs 1..n over that bank
    // alone, unlike the stage banks the detailed report collects.
    auto questions = lease.exec(
        "SELECT id, question_text, question_type, COALESCE(options, '[]'), correct_answer, score_weight "
        "FROM questions WHERE bank_id = $1 ORDER BY id ASC",
        {std::to_string(reading.bank_id)});
    if (!questions) return fail(Error::wrap("failed to query questions", questions.error()));
    std::vector<StudentAnswerDetailItem> items;
    for (int i = 0; i < questions->size(); ++i) {
        StudentAnswerDetailItem item;
        item.Number = i + 1;
        item.QuestionID = cell_int64(*questions, i, 0);
        item.QuestionText = questions->text(i, 1);
        item.QuestionType = questions->text(i, 2);
        item.Options = questions->text(i, 3);
        item.CorrectAnswer = questions->text(i, 4);
        item.ScoreWeight = cell_double(*questions, i, 5);
        // A zero or negative weight counts as 1, so a correct answer to a question weighted 0
        // scores 1.
        if (item.ScoreWeight <= 0) item.ScoreWeight = 1;
        if (auto it = reading.given.find(item.QuestionID); it != reading.given.end()) {
            item.StudentAnswer = it->second;
            // Correctness comes from checkAnswerMatch alone, not from the stored is_correct; a
            // blank or non-matching answer leaves IsCorrect and Score as the item was created.
            if (rules::checkAnswerMatch(item.StudentAnswer, item.CorrectAnswer)) {
                item.IsCorrect = 1;
                item.Score = item.ScoreWeight;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// An exam_id of 0 or less lists completed sessions of every exam. Parameters are numbered as they
// are pushed: with exam 7 and a region, 7 is $1 and the region's exact and pattern are $2 and $3;
// with no exam they become $1 and $2.
Result<std::vector<ExamResultRow>> postgresExamRepository::GetExamResults(const Context& ctx, int64_t exam_id,
                                                                          const std::string& region) {
    // Called before the query is built and before the lease for the list is taken, so it runs
    // outside that lease.
    grade_pending_sessions(ctx, exam_id);

    std::string sql = kResultListSQL;
    std::vector<Param> params;
    if (exam_id > 0) {
        params.push_back(std::to_string(exam_id));
        sql += " AND s.exam_id = $" + std::to_string(params.size());
    }
    if (std::optional<rules::RegionCondition> condition = rules::BuildRegionCondition(region)) {
        // RegionConditionSql is given the number of the next parameter, so exact and pattern must
        // be pushed in this order right after.
        sql += " AND " + RegionConditionSql(static_cast<int>(params.size()) + 1);
        params.push_back(condition->exact);
        params.push_back(condition->pattern);
    }
    // The ORDER BY goes on last, after every condition has been appended.
    sql += kResultListOrder;

    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<ExamResultRow>> {
        auto found = lease.exec(sql, params);
        if (!found) return fail(Error::wrap("failed to query exam results", found.error()));
        std::vector<ExamResultRow> rows;
        rows.reserve(found->size());
        for (int i = 0; i < found->size(); ++i) rows.push_back(read_result_row(*found, i));
        return rows;
    });
}

// The head, score and item reads share one snapshot; grading, when needed, runs after that lease
// is done.
Result<std::optional<StudentExamDetailResponse>> postgresExamRepository::GetSessionAnswerDetails(const Context& ctx,
                                                                                                  int64_t session_id) {
    StudentExamDetailResponse sheet;
    SheetReading reading;
    auto read = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return report::in_snapshot(lease, [&]() -> Status {
            if (Status head = read_sheet_head(lease, session_id, sheet, reading); !head) return head;
            // A missing session or exam ends the reading with success; the not-found errors come
            // from the flags once the lease is returned.
            if (!reading.session_found || !reading.exam_found) return {};
            if (Status scores = read_sheet_scores(lease, session_id, reading); !scores) return scores;
            auto items = read_sheet_items(lease, reading);
            if (!items) return fail(items.error());
            sheet.Answers = std::move(*items);
            return {};
        });
    });
    if (!reading.session_found) return fail(Error::not_found("sesi ujian tidak ditemukan"));
    if (!reading.exam_found) return fail(Error::not_found("ujian tidak ditemukan"));
    if (!read) return fail(read.error());

    // Starts at zeros, kept when there is no stored result and grading gives none.
    StoredScore score;
    if (reading.score) {
        score = *reading.score;
    } else if (auto graded = GradeAndSaveResult(ctx, session_id)) {
        // Not graded yet: grade it now, whatever its status. Grading marks
        // the saved answers but never changes them, so the items read above
        // still hold.
        score = {graded->TotalScore, graded->MaxScore, graded->Percentage, graded->Passed};
    }
    sheet.TotalScore = score.total;
    sheet.MaxScore = score.max;
    sheet.Percentage = score.percentage;
    sheet.Passed = score.passed;

    // Built from the same clock reads as the result list, so both show one duration for a session.
    sheet.DurationSpent = rules::formatDuration(rules::Elapsed(sheet.StartTime, sheet.EndTime));
    // Totals come from the items just built, not from the results row: 10 questions with 6 matches
    // and one blank give 6 correct and 4 incorrect.
    sheet.TotalQuestions = static_cast<int>(sheet.Answers.size());
    sheet.CorrectCount = static_cast<int>(
        std::count_if(sheet.Answers.begin(), sheet.Answers.end(), [](const auto& item) { return item.IsCorrect == 1; }));
    sheet.IncorrectCount = sheet.TotalQuestions - sheet.CorrectCount;
    return std::optional<StudentExamDetailResponse>(std::move(sheet));
}

}  // namespace taruvo::storage::postgres
