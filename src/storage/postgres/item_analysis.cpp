// What the item analysis of one exam reads: the exam and its bank, the
// completed sessions with their results, the bank's questions and the
// answers of those sessions.
#include "common/strings.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/report_reads.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {


constexpr const char* kExamNotFound = "jadwal ujian tidak ditemukan";

// Title, bank id and bank code; false when the exam or its bank is gone.
Result<bool> read_exam(Lease& lease, int64_t exam_id, ItemAnalysisData& data, int64_t& bank_id) {
    auto found = lease.exec(
        "SELECT e.title, e.bank_id, b.code FROM exams e JOIN question_banks b ON b.id = e.bank_id WHERE e.id = $1",
        {std::to_string(exam_id)});
    if (!found) return fail(found.error());
    if (found->size() == 0) return false;
    data.ExamTitle = found->text(0, 0);
    bank_id = cell_int64(*found, 0, 1);
    data.BankCode = found->text(0, 2);
    return true;
}

// Best first; sessions without a result sort last, where SQLite's NULL
// (below every value) goes when descending. The session id settles ties,
// so the groups are the same on every reading.
Result<std::vector<ParticipantScore>> read_participants(Lease& lease, int64_t exam_id) {
    auto rows = lease.exec(
        "SELECT s.id, s.user_id, COALESCE(r.total_score, 0), COALESCE(r.max_score, 0), COALESCE(r.percentage, 0) "
        "FROM exam_sessions s LEFT JOIN results r ON r.session_id = s.id "
        "WHERE s.exam_id = $1 AND s.status = 'completed' "
        "ORDER BY r.percentage DESC NULLS LAST, r.total_score DESC NULLS LAST, s.id ASC",
        {std::to_string(exam_id)});
    if (!rows) return fail(rows.error());
    std::vector<ParticipantScore> participants;
    for (int i = 0; i < rows->size(); ++i) {
        participants.push_back({cell_int64(*rows, i, 0), cell_int64(*rows, i, 1), cell_double(*rows, i, 2),
                                cell_double(*rows, i, 3), cell_double(*rows, i, 4)});
    }
    return participants;
}

Result<std::vector<AnalysisQuestion>> read_questions(Lease& lease, int64_t bank_id) {
    auto rows = lease.exec(
        "SELECT id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight "
        "FROM questions WHERE bank_id = $1 ORDER BY id ASC",
        {std::to_string(bank_id)});
    if (!rows) return fail(rows.error());
    std::vector<AnalysisQuestion> questions;
    for (int i = 0; i < rows->size(); ++i) {
        AnalysisQuestion q;
        q.ID = cell_int64(*rows, i, 0);
        q.Text = rows->text(i, 1);
        q.Type = rows->text(i, 2);
        q.Options = rows->text(i, 3);
        q.Key = rows->text(i, 4);
        q.Weight = cell_double(*rows, i, 5);
        if (q.Weight <= 0) q.Weight = 1;
        questions.push_back(std::move(q));
    }
    return questions;
}

Result<std::vector<StoredAnswer>> read_answers(Lease& lease, int64_t exam_id) {
    auto rows = lease.exec(
        "SELECT a.session_id, a.question_id, a.selected_answer FROM student_answers a "
        "JOIN exam_sessions s ON s.id = a.session_id "
        "WHERE s.exam_id = $1 AND s.status = 'completed' AND a.selected_answer IS NOT NULL",
        {std::to_string(exam_id)});
    if (!rows) return fail(rows.error());
    std::vector<StoredAnswer> answers;
    for (int i = 0; i < rows->size(); ++i) {
        std::string text = text::trim(rows->text(i, 2));
        if (text.empty()) continue;  // blank is unanswered
        answers.push_back({cell_int64(*rows, i, 0), cell_int64(*rows, i, 1), std::move(text)});
    }
    return answers;
}

}  // namespace

Result<ItemAnalysisData> postgresExamRepository::GetItemAnalysisData(const Context& ctx, int64_t exam_id) {
    ItemAnalysisData data;
    data.ExamID = exam_id;
    int64_t bank_id = 0;
    auto found = with_lease(*pool_, ctx, [&](Lease& lease) -> Result<bool> {
        return read_exam(lease, exam_id, data, bank_id);
    });
    if (!found) return fail(found.error());
    if (!*found) return fail(Error::not_found(kExamNotFound));

    grade_pending_sessions(ctx, exam_id);

    auto read = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        // One snapshot: the sessions, questions and answers are one
        // consistent picture even while students finish meanwhile.
        return report::in_snapshot(lease, [&]() -> Status {
            auto participants = read_participants(lease, exam_id);
            if (!participants) return fail(participants.error());
            data.Participants = std::move(*participants);
            auto questions = read_questions(lease, bank_id);
            if (!questions) return fail(questions.error());
            data.Questions = std::move(*questions);
            // Without the answers everyone counts as unanswered.
            (void)report::optional_part(lease, [&]() -> bool {
                auto answers = read_answers(lease, exam_id);
                if (answers) data.Answers = std::move(*answers);
                return answers.has_value();
            });
            return {};
        });
    });
    if (!read) return fail(read.error());
    return data;
}

}  // namespace taruvo::storage::postgres
