// Grading and essay scores on PostgreSQL: the same marks and results as
// sqlite_grading.cpp. A grading holds the session's row lock for its whole
// transaction (LockSessionForGrading), so the answers it reads are exactly
// the saves that landed before it, whichever process made them.
#include <set>

#include "common/strings.hpp"
#include "rules/answer_match.hpp"
#include "storage/postgres/answer_saves.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

struct GradedQuestion {
    int64_t id;
    std::string type;
    std::string key;
    double weight;
};

// The questions that count: the "main" stages' banks of a multi-stage exam
// (all stages' banks when none is "main", keys required), else the exam's
// own bank.
Result<std::vector<GradedQuestion>> grading_set(Lease& lease, const Exam& exam) {
    std::vector<int64_t> banks;
    bool keyed_only = false;
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) {
        keyed_only = true;
        for (const auto& stage : exam.Stages)
            if (stage.StageType == "main") banks.push_back(stage.BankID);
        if (banks.empty())
            for (const auto& stage : exam.Stages) banks.push_back(stage.BankID);
    } else {
        banks.push_back(exam.BankID);
    }
    std::vector<GradedQuestion> questions;
    std::set<int64_t> seen_banks;
    for (int64_t bank : banks) {
        if (!seen_banks.insert(bank).second) continue;  // a bank named by two stages counts once
        auto rows = lease.exec(
            "SELECT id, question_type, correct_answer, score_weight FROM questions WHERE bank_id = $1 ORDER BY id",
            {int_param(bank)});
        if (!rows) return fail(rows.error());
        for (int r = 0; r < rows->size(); ++r) {
            GradedQuestion q{cell_int64(*rows, r, 0), cell_text(*rows, r, 1), cell_text(*rows, r, 2),
                             cell_double(*rows, r, 3)};
            if (keyed_only && text::trim(q.key).empty()) continue;
            if (q.weight <= 0) q.weight = 1;
            questions.push_back(std::move(q));
        }
    }
    return questions;
}

// question → (text, stored score)
using StoredAnswers = std::map<int64_t, std::pair<std::string, double>>;

Result<StoredAnswers> stored_answers(Lease& lease, int64_t session_id) {
    auto rows = lease.exec(
        "SELECT question_id, COALESCE(selected_answer, ''), COALESCE(score, 0) FROM student_answers "
        "WHERE session_id = $1",
        {int_param(session_id)});
    if (!rows) return fail(rows.error());
    StoredAnswers answers;
    for (int r = 0; r < rows->size(); ++r)
        answers[cell_int64(*rows, r, 0)] = {cell_text(*rows, r, 1), cell_double(*rows, r, 2)};
    return answers;
}

// Marks each answered question and adds up the result, as on SQLite.
Status mark_answers(Lease& lease, int64_t session_id, const std::vector<GradedQuestion>& questions,
                    const StoredAnswers& answers, ResultRecord& result) {
    double total = 0, max = 0;
    for (const GradedQuestion& q : questions) {
        max += q.weight;
        auto it = answers.find(q.id);
        if (rules::IsEssayType(q.type)) {
            if (it != answers.end()) total += it->second.second;  // the teacher's score stands
            continue;
        }
        bool correct = it != answers.end() && !text::trim(it->second.first).empty() &&
                       rules::checkAnswerMatch(it->second.first, q.key);
        if (correct) total += q.weight;
        if (it == answers.end()) continue;  // no row to mark
        auto marked = lease.exec(
            "UPDATE student_answers SET is_correct = $1, score = $2 WHERE session_id = $3 AND question_id = $4",
            {int_param(correct ? 1 : 0), double_param(correct ? q.weight : 0.0), int_param(session_id),
             int_param(q.id)});
        if (!marked) return fail(marked.error());
    }
    result.TotalScore = total;
    result.MaxScore = max;
    result.Percentage = max > 0 ? total / max * 100 : 0;  // kept unrounded
    result.Passed = result.Percentage >= kPassPercentage ? 1 : 0;
    return {};
}

Status save_result(Lease& lease, const ResultRecord& result) {
    auto saved = lease.exec(
        "INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed, graded_at, "
        "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, clock_text(), clock_text()) "
        "ON CONFLICT (session_id) DO UPDATE SET total_score = excluded.total_score, max_score = excluded.max_score, "
        "percentage = excluded.percentage, passed = excluded.passed, graded_at = clock_text()",
        {int_param(result.SessionID), int_param(result.UserID), int_param(result.ExamID),
         double_param(result.TotalScore), double_param(result.MaxScore), double_param(result.Percentage),
         int_param(result.Passed)});
    if (!saved) return fail(saved.error());
    return {};
}

}  // namespace

Result<ResultRecord> postgresExamRepository::GradeAndSaveResult(const Context& ctx, int64_t session_id) {
    auto session = GetSessionByID(ctx, session_id);
    if (!session || !*session) return fail(Error::invalid("sesi tidak ditemukan"));
    auto exam = GetExamByID(ctx, (*session)->ExamID);
    if (!exam || !*exam) return fail(Error::invalid("ujian tidak ditemukan"));

    ResultRecord result;
    result.SessionID = session_id;
    result.UserID = (*session)->UserID;
    result.ExamID = (*session)->ExamID;
    auto graded = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // Everything read and written in one transaction: marks and result
        // change together or not at all. The session's lock comes first, as
        // in every save and proctor action, so no two of them deadlock; two
        // gradings of one session run one after the other.
        return in_transaction(lease, [&]() -> Status {
            auto locked = LockSessionForGrading(lease, session_id);
            if (!locked) {
                if (locked.error().kind == ErrorKind::NotFound) return fail(Error::invalid("sesi tidak ditemukan"));
                return fail(locked.error());
            }
            auto questions = grading_set(lease, **exam);
            if (!questions) return fail(questions.error());
            auto answers = stored_answers(lease, session_id);
            if (!answers) return fail(answers.error());
            if (auto marked = mark_answers(lease, session_id, *questions, *answers, result); !marked) return marked;
            return save_result(lease, result);
        });
    });
    if (!graded) return fail(graded.error());
    result.GradedAt = now_local();
    return result;
}

Result<std::vector<EssayAnswerItem>> postgresExamRepository::ListEssayAnswers(const Context& ctx, int64_t exam_id) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<EssayAnswerItem>> {
        // SQLite sorts texts by their bytes: the "C" collation does too.
        // Its order among answers equal in all three keys is the answer's
        // id here.
        auto rows = lease.exec(
            "SELECT a.id, a.session_id, u.id, u.username, u.full_name, COALESCE(u.class_name, ''), q.id, "
            "q.question_text, q.correct_answer, COALESCE(a.selected_answer, ''), q.score_weight, "
            "COALESCE(a.score, 0) FROM student_answers a "
            "JOIN exam_sessions s ON s.id = a.session_id JOIN questions q ON q.id = a.question_id "
            "JOIN users u ON u.id = s.user_id "
            "WHERE s.exam_id = $1 AND " + FoldedAscii("q.question_type") + " IN ('esy', 'essay') "
            "ORDER BY COALESCE(u.class_name, '') COLLATE \"C\" ASC, u.full_name COLLATE \"C\" ASC, q.id ASC, a.id ASC",
            {int_param(exam_id)});
        if (!rows) return fail(Error::wrap("failed to query essay answers", rows.error()));
        std::vector<EssayAnswerItem> items;
        for (int r = 0; r < rows->size(); ++r) {
            EssayAnswerItem item;
            item.AnswerID = cell_int64(*rows, r, 0);
            item.SessionID = cell_int64(*rows, r, 1);
            item.StudentID = cell_int64(*rows, r, 2);
            item.StudentNIS = cell_text(*rows, r, 3);
            item.StudentName = cell_text(*rows, r, 4);
            item.ClassName = cell_text(*rows, r, 5);
            item.QuestionID = cell_int64(*rows, r, 6);
            item.QuestionText = cell_text(*rows, r, 7);
            item.CorrectAnswer = cell_text(*rows, r, 8);
            item.StudentAnswer = cell_text(*rows, r, 9);
            item.ScoreWeight = cell_double(*rows, r, 10);
            item.ScoreGiven = cell_double(*rows, r, 11);
            item.IsGraded = item.ScoreGiven > 0;
            items.push_back(std::move(item));
        }
        return items;
    });
}

Status postgresExamRepository::UpdateEssayScore(const Context& ctx, int64_t answer_id, double score) {
    auto session_id = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<int64_t> {
        // One statement finds and scores the answer.
        auto rows = lease.exec(
            "UPDATE student_answers a SET score = $1, is_correct = $2, updated_at = clock_text() "
            "FROM questions q WHERE q.id = a.question_id AND a.id = $3 RETURNING a.session_id",
            {double_param(score), int_param(score > 0 ? 1 : 0), int_param(answer_id)});
        if (!rows) return fail(rows.error());
        if (rows->size() == 0) return fail(Error::invalid("jawaban essay tidak ditemukan: no rows"));
        return cell_int64(*rows, 0, 0);
    });
    if (!session_id) return fail(session_id.error());
    // The result follows the new score; a failure here is repaired by the
    // next grading of the session.
    (void)GradeAndSaveResult(ctx, *session_id);
    return {};
}

void postgresExamRepository::grade_pending_sessions(const Context& ctx, int64_t exam_id) {
    // All ids are read before any grading starts, each grading then in a
    // transaction of its own.
    auto pending = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<std::vector<int64_t>> {
        static const std::string all_sql =
            "SELECT s.id FROM exam_sessions s WHERE s.status = 'completed' "
            "AND NOT EXISTS (SELECT 1 FROM results r WHERE r.session_id = s.id) ORDER BY s.id";
        static const std::string one_sql =
            "SELECT s.id FROM exam_sessions s WHERE s.status = 'completed' AND s.exam_id = $1 "
            "AND NOT EXISTS (SELECT 1 FROM results r WHERE r.session_id = s.id) ORDER BY s.id";
        auto rows = exam_id > 0 ? lease.exec(one_sql, {int_param(exam_id)}) : lease.exec(all_sql);
        if (!rows) return fail(rows.error());
        std::vector<int64_t> ids;
        for (int r = 0; r < rows->size(); ++r) ids.push_back(cell_int64(*rows, r, 0));
        return ids;
    });
    if (!pending) return;
    for (int64_t session_id : *pending) (void)GradeAndSaveResult(ctx, session_id);
}

}  // namespace taruvo::storage::postgres
