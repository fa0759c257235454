/*
 * Grades a finished exam session and stores its result, lists essay answers for marking, and
 * regrades after a teacher scores an essay or when completed sessions still lack a result.
 * grading_set chooses the questions that count. GradeAndSaveResult reads the session's stored
 * answers, marks each non-essay row right or wrong with its weight, keeps essay scores as stored,
 * and upserts one results row per session, all in one immediate transaction. UpdateEssayScore
 * writes a score and then regrades that session. grade_pending_sessions first collects the ids of
 * completed sessions without a result, then grades each one.
 */
#include <set>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/answer_match.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// One question as grading needs it: the type decides between essay and key matching, key is the
// stored correct answer, and weight is positive once grading_set has read it.
struct GradedQuestion {
    int64_t id;
    std::string type;
    std::string key;
    double weight;
};

// The questions that count: the "main" stages' banks of a multi-stage exam
// (all stages' banks when none is "main", keys required), else the exam's
// own bank.
std::vector<GradedQuestion> grading_set(Lease& lease, const Exam& exam) {
    std::vector<int64_t> banks;
    bool keyed_only = false;
    // Only a multistage exam that has stages reads stage banks; a multistage exam with no stages
    // falls back to its own BankID.
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) {
        keyed_only = true;
        for (const auto& stage : exam.Stages)
            if (stage.StageType == "main") banks.push_back(stage.BankID);
        // With no "main" stage, every stage's bank counts. For example, stages "warmup" and
        // "final" give both banks.
        if (banks.empty())
            for (const auto& stage : exam.Stages) banks.push_back(stage.BankID);
    } else {
        banks.push_back(exam.BankID);
    }
    std::vector<GradedQuestion> questions;
    // One statement serves every bank; tryReset before each bind clears the previous bank's run.
    auto& stmt = lease.prepare(
        "SELECT id, question_type, correct_answer, score_weight FROM questions WHERE bank_id = ? ORDER BY id");
    std::set<int64_t> seen_banks;
    for (int64_t bank : banks) {
        if (!seen_banks.insert(bank).second) continue;  // a bank named by two stages counts once
        stmt.tryReset();
        stmt.bind(1, bank);
        while (stmt.executeStep()) {
            GradedQuestion q{stmt.getColumn(0).getInt64(), column_text(stmt.getColumn(1)),
                             column_text(stmt.getColumn(2)), stmt.getColumn(3).getDouble()};
            // In a multistage exam, a question with a blank key is left out entirely. It adds
            // nothing to max and its answer row is never marked. For example, a stage bank of 10
            // questions with 2 unkeyed gives 8.
            if (keyed_only && text::trim(q.key).empty()) continue;
            // A zero or negative stored weight counts as 1, so each question adds at least 1 to
            // the maximum.
            if (q.weight <= 0) q.weight = 1;
            questions.push_back(std::move(q));
        }
    }
    // Ordered by bank in stage order, then by question id within each bank.
    return questions;
}

}  // namespace

// A failed lookup and a missing record both end in the same invalid error, so the cause of a
// lookup failure is not passed on.
Result<ResultRecord> sqliteExamRepository::GradeAndSaveResult(const Context& ctx, int64_t session_id) {
    auto session = GetSessionByID(ctx, session_id);
    if (!session || !*session) return fail(Error::invalid("sesi tidak ditemukan"));
    auto exam = GetExamByID(ctx, (*session)->ExamID);
    if (!exam || !*exam) return fail(Error::invalid("ujian tidak ditemukan"));

    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<ResultRecord> {
        // Everything read and written in one transaction: marks and result
        // change together or not at all.
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
        // Read inside the transaction, so the question set and the marks below belong to the same
        // state.
        std::vector<GradedQuestion> questions = grading_set(lease, **exam);

        // A NULL answer reads as blank and a NULL score as 0. If two rows share a question, the
        // later row overwrites the earlier.
        std::map<int64_t, std::pair<std::string, double>> answers;  // question → (text, stored score)
        auto& read = lease.prepare("SELECT question_id, COALESCE(selected_answer, ''), COALESCE(score, 0) "
                                   "FROM student_answers WHERE session_id = ?");
        read.bind(1, session_id);
        while (read.executeStep())
            answers[read.getColumn(0).getInt64()] = {read.getColumn(1).getString(), read.getColumn(2).getDouble()};

        double total = 0, max = 0;
        auto& mark = lease.prepare(
            "UPDATE student_answers SET is_correct = ?, score = ? WHERE session_id = ? AND question_id = ?");
        for (const GradedQuestion& q : questions) {
            // Every counted question adds its weight to the maximum, whether or not it was
            // answered, essays included.
            max += q.weight;
            auto it = answers.find(q.id);
            // An essay's stored score is added as it is, not capped at the weight, and its row is
            // left untouched.
            if (rules::IsEssayType(q.type)) {
                if (it != answers.end()) total += it->second.second;  // the teacher's score stands
                continue;
            }
            // Right only with a row, non-blank text after trimming, and a match against the key. A
            // blank answer row is still marked wrong with score 0.
            bool correct = it != answers.end() && !text::trim(it->second.first).empty() &&
                           rules::checkAnswerMatch(it->second.first, q.key);
            if (correct) total += q.weight;
            if (it == answers.end()) continue;  // no row to mark
            mark.tryReset();
            mark.bind(1, correct ? 1 : 0);
            // The stored score becomes the full weight or 0, replacing any earlier score on the
            // row.
            mark.bind(2, correct ? q.weight : 0.0);
            mark.bind(3, session_id);
            mark.bind(4, q.id);
            mark.exec();
        }

        ResultRecord result;
        result.SessionID = session_id;
        result.UserID = (*session)->UserID;
        result.ExamID = (*session)->ExamID;
        result.TotalScore = total;
        result.MaxScore = max;
        // Example: total 7 over max 10 gives 70. With no counted questions, max is 0 and the
        // percentage is 0 rather than a division by zero.
        result.Percentage = max > 0 ? total / max * 100 : 0;  // kept unrounded
        // Compared unrounded, so a percentage just under the threshold fails even if it would
        // round up to it.
        result.Passed = result.Percentage >= kPassPercentage ? 1 : 0;

        // Upsert keyed on session_id: regrading replaces the totals, pass flag and graded_at, and
        // keeps created_at and the original user and exam ids.
        auto& save = lease.prepare(
            "INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, passed, graded_at, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
            "ON CONFLICT(session_id) DO UPDATE SET total_score = excluded.total_score, max_score = excluded.max_score, "
            "percentage = excluded.percentage, passed = excluded.passed, graded_at = CURRENT_TIMESTAMP");
        save.bind(1, result.SessionID);
        save.bind(2, result.UserID);
        save.bind(3, result.ExamID);
        save.bind(4, result.TotalScore);
        save.bind(5, result.MaxScore);
        save.bind(6, result.Percentage);
        save.bind(7, result.Passed);
        save.exec();
        // If anything above throws, the uncommitted transaction rolls back and no marks or result
        // are kept.
        tx.commit();
        // GradedAt is the process's local time, not the CURRENT_TIMESTAMP stored in the row, which
        // SQLite gives in UTC.
        result.GradedAt = now_local();
        return result;
    });
}

// Lists answers to questions typed 'esy' or 'essay' in any letter case, across every session of
// the exam whatever its status. Rows are sorted by class, then student name, then question id.
Result<std::vector<EssayAnswerItem>> sqliteExamRepository::ListEssayAnswers(const Context& ctx, int64_t exam_id) {
    return with_connection(
        *pool_, ctx, "failed to query essay answers", [&](Lease& lease) -> Result<std::vector<EssayAnswerItem>> {
            auto& stmt = lease.prepare(
                "SELECT a.id, a.session_id, u.id, u.username, u.full_name, COALESCE(u.class_name, ''), q.id, "
                "q.question_text, q.correct_answer, COALESCE(a.selected_answer, ''), q.score_weight, "
                "COALESCE(a.score, 0) FROM student_answers a "
                "JOIN exam_sessions s ON s.id = a.session_id JOIN questions q ON q.id = a.question_id "
                "JOIN users u ON u.id = s.user_id "
                "WHERE s.exam_id = ? AND LOWER(q.question_type) IN ('esy', 'essay') "
                "ORDER BY COALESCE(u.class_name, '') ASC, u.full_name ASC, q.id ASC");
            stmt.bind(1, exam_id);
            std::vector<EssayAnswerItem> items;
            while (stmt.executeStep()) {
                EssayAnswerItem item;
                item.AnswerID = stmt.getColumn(0).getInt64();
                item.SessionID = stmt.getColumn(1).getInt64();
                item.StudentID = stmt.getColumn(2).getInt64();
                // StudentNIS is filled from the username column.
                item.StudentNIS = column_text(stmt.getColumn(3));
                item.StudentName = column_text(stmt.getColumn(4));
                item.ClassName = column_text(stmt.getColumn(5));
                item.QuestionID = stmt.getColumn(6).getInt64();
                item.QuestionText = column_text(stmt.getColumn(7));
                item.CorrectAnswer = column_text(stmt.getColumn(8));
                item.StudentAnswer = column_text(stmt.getColumn(9));
                item.ScoreWeight = stmt.getColumn(10).getDouble();
                item.ScoreGiven = stmt.getColumn(11).getDouble();
                // Graded means a score above zero, so an essay a teacher scored 0 still shows as
                // not graded.
                item.IsGraded = item.ScoreGiven > 0;
                items.push_back(std::move(item));
            }
            return items;
        });
}

// Writes the score as given for any answer whose question exists, and sets is_correct to 1 when
// the score is positive. It then regrades the session so the result follows the new score.
Status sqliteExamRepository::UpdateEssayScore(const Context& ctx, int64_t answer_id, double score) {
    auto session_id = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<int64_t> {
        auto& find = lease.prepare(
            "SELECT a.session_id FROM student_answers a JOIN questions q ON q.id = a.question_id WHERE a.id = ?");
        find.bind(1, answer_id);
        // An unknown answer id, or an answer whose question row is gone, writes nothing and
        // returns an invalid error.
        if (!find.executeStep()) return fail(Error::invalid("jawaban essay tidak ditemukan: no rows"));
        int64_t session = find.getColumn(0).getInt64();
        auto& update = lease.prepare(
            "UPDATE student_answers SET score = ?, is_correct = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
        update.bind(1, score);
        update.bind(2, score > 0 ? 1 : 0);
        update.bind(3, answer_id);
        update.exec();
        return session;
    });
    if (!session_id) return fail(session_id.error());
    // The result follows the new score; a failure here is repaired by the
    // next grading of the session.
    (void)GradeAndSaveResult(ctx, *session_id);
    // Succeeds once the score is written, even if the regrade after it failed.
    return {};
}

// exam_id above 0 limits the search to that exam. Zero or a negative value grades pending sessions
// of every exam.
void sqliteExamRepository::grade_pending_sessions(const Context& ctx, int64_t exam_id) {
    // All ids are read before any grading starts: grading writes, and the
    // cursor must not stay open across those writes.
    auto pending = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<std::vector<int64_t>> {
        static const std::string all_sql =
            "SELECT s.id FROM exam_sessions s WHERE s.status = 'completed' "
            "AND NOT EXISTS (SELECT 1 FROM results r WHERE r.session_id = s.id) ORDER BY s.id";
        static const std::string one_sql =
            "SELECT s.id FROM exam_sessions s WHERE s.status = 'completed' AND s.exam_id = ? "
            "AND NOT EXISTS (SELECT 1 FROM results r WHERE r.session_id = s.id) ORDER BY s.id";
        auto& stmt = lease.prepare(exam_id > 0 ? one_sql : all_sql);
        if (exam_id > 0) stmt.bind(1, exam_id);
        std::vector<int64_t> ids;
        while (stmt.executeStep()) ids.push_back(stmt.getColumn(0).getInt64());
        return ids;
    });
    // If the ids cannot be read, nothing is graded and no error reaches the caller.
    if (!pending) return;
    // Each session is graded in its own transaction. A failure is ignored, the session still has
    // no result, and the next call picks it up again.
    for (int64_t session_id : *pending) (void)GradeAndSaveResult(ctx, session_id);
}

}  // namespace taruvo::storage::sqlite
