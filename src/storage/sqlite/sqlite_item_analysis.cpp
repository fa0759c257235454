// What the item analysis of one exam reads: the exam and its bank, the
// completed sessions with their results, the bank's questions and the
// answers of those sessions.
#include "common/strings.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

constexpr const char* kExamNotFound = "jadwal ujian tidak ditemukan";

// Title, bank id and bank code; false when the exam or its bank is gone.
bool read_exam(Lease& lease, int64_t exam_id, ItemAnalysisData& data, int64_t& bank_id) {
    auto& stmt = lease.prepare(
        "SELECT e.title, e.bank_id, b.code FROM exams e JOIN question_banks b ON b.id = e.bank_id WHERE e.id = ?");
    stmt.bind(1, exam_id);
    if (!stmt.executeStep()) return false;
    data.ExamTitle = column_text(stmt.getColumn(0));
    bank_id = stmt.getColumn(1).getInt64();
    data.BankCode = column_text(stmt.getColumn(2));
    stmt.tryReset();
    return true;
}

// Best first; sessions without a result sort last (NULLs last when
// descending). The session id settles ties, so the groups are the same on
// every reading.
std::vector<ParticipantScore> read_participants(Lease& lease, int64_t exam_id) {
    auto& stmt = lease.prepare(
        "SELECT s.id, s.user_id, COALESCE(r.total_score, 0), COALESCE(r.max_score, 0), COALESCE(r.percentage, 0) "
        "FROM exam_sessions s LEFT JOIN results r ON r.session_id = s.id "
        "WHERE s.exam_id = ? AND s.status = 'completed' "
        "ORDER BY r.percentage DESC, r.total_score DESC, s.id ASC");
    stmt.bind(1, exam_id);
    std::vector<ParticipantScore> participants;
    while (stmt.executeStep()) {
        participants.push_back({stmt.getColumn(0).getInt64(), stmt.getColumn(1).getInt64(),
                                stmt.getColumn(2).getDouble(), stmt.getColumn(3).getDouble(),
                                stmt.getColumn(4).getDouble()});
    }
    return participants;
}

std::vector<AnalysisQuestion> read_questions(Lease& lease, int64_t bank_id) {
    auto& stmt = lease.prepare(
        "SELECT id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight "
        "FROM questions WHERE bank_id = ? ORDER BY id ASC");
    stmt.bind(1, bank_id);
    std::vector<AnalysisQuestion> questions;
    while (stmt.executeStep()) {
        AnalysisQuestion q;
        q.ID = stmt.getColumn(0).getInt64();
        q.Text = column_text(stmt.getColumn(1));
        q.Type = column_text(stmt.getColumn(2));
        q.Options = column_text(stmt.getColumn(3));
        q.Key = column_text(stmt.getColumn(4));
        q.Weight = stmt.getColumn(5).getDouble();
        if (q.Weight <= 0) q.Weight = 1;
        questions.push_back(std::move(q));
    }
    return questions;
}

std::vector<StoredAnswer> read_answers(Lease& lease, int64_t exam_id) {
    auto& stmt = lease.prepare(
        "SELECT a.session_id, a.question_id, a.selected_answer FROM student_answers a "
        "JOIN exam_sessions s ON s.id = a.session_id "
        "WHERE s.exam_id = ? AND s.status = 'completed' AND a.selected_answer IS NOT NULL");
    stmt.bind(1, exam_id);
    std::vector<StoredAnswer> answers;
    while (stmt.executeStep()) {
        std::string text = text::trim(stmt.getColumn(2).getString());
        if (text.empty()) continue;  // blank is unanswered
        answers.push_back({stmt.getColumn(0).getInt64(), stmt.getColumn(1).getInt64(), std::move(text)});
    }
    return answers;
}

}  // namespace

Result<ItemAnalysisData> sqliteExamRepository::GetItemAnalysisData(const Context& ctx, int64_t exam_id) {
    ItemAnalysisData data;
    data.ExamID = exam_id;
    int64_t bank_id = 0;
    auto found = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<bool> {
        return read_exam(lease, exam_id, data, bank_id);
    });
    if (!found) return fail(found.error());
    if (!*found) return fail(Error::not_found(kExamNotFound));

    grade_pending_sessions(ctx, exam_id);

    auto read = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        // One read transaction: the sessions, questions and answers are one
        // consistent picture even while students finish meanwhile.
        SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::DEFERRED);
        data.Participants = read_participants(lease, exam_id);
        data.Questions = read_questions(lease, bank_id);
        try {
            data.Answers = read_answers(lease, exam_id);
        } catch (const std::exception&) {
            data.Answers.clear();  // everyone counts as unanswered
        }
        tx.commit();
        return {};
    });
    if (!read) return fail(read.error());
    return data;
}

}  // namespace taruvo::storage::sqlite
