/*
 * SaveAnswers runs one transaction that checks the session's status and upserts each answer,
 * reporting a missing or completed session as an outcome rather than an error.
 * LockSessionForGrading takes the same row exclusively inside a transaction its caller opens.
 */
#include "storage/postgres/answer_saves.hpp"

#include <algorithm>
#include <string>

#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {

using repository::AnswerSave;
using repository::StudentAnswerItem;

// A repeated save of one question replaces its answer and updated_at but keeps the first
// answered_at.
constexpr const char* kUpsertAnswer =
    "INSERT INTO student_answers (session_id, question_id, selected_answer, answered_at, updated_at) "
    "VALUES ($1, $2, $3, clock_text(), clock_text()) "
    "ON CONFLICT (session_id, question_id) DO UPDATE SET selected_answer = excluded.selected_answer, "
    "updated_at = clock_text()";

// A batch may name a question twice; the later answer wins, as it does when
// the statements run in the order given.
std::vector<StudentAnswerItem> in_question_order(std::vector<StudentAnswerItem> items) {
    // Use stable_sort, not sort: equal ids keep their batch order, so the later duplicate's upsert
    // runs last.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.QuestionID < b.QuestionID; });
    return items;
}

}  // namespace

Result<AnswerSave> SaveAnswers(Lease& lease, int64_t session_id, std::vector<StudentAnswerItem> items) {
    AnswerSave found = AnswerSave::Saved;
    auto saved = in_transaction(lease, [&]() -> Status {
        // Whatever the server's setting: an acknowledged answer is on disk.
        if (auto durable = lease.exec("SET LOCAL synchronous_commit = on"); !durable) return fail(durable.error());
        auto session = lease.exec("SELECT status FROM exam_sessions WHERE id = $1 FOR SHARE", {std::to_string(session_id)});
        if (!session) return fail(Error::wrap("failed to read session", session.error()));
        // No such session: found records it and the transaction ends with nothing written.
        if (session->size() == 0) {
            found = AnswerSave::SessionMissing;
            return {};
        }
        // Only the status "completed" refuses the save; any other status lets the answers through.
        if (session->text(0, 0) == "completed") {
            found = AnswerSave::SessionCompleted;
            return {};
        }
        for (const StudentAnswerItem& item : in_question_order(std::move(items))) {
            auto upserted =
                lease.exec(kUpsertAnswer, {std::to_string(session_id), std::to_string(item.QuestionID), item.SelectedAnswer});
            if (!upserted) return fail(Error::wrap("failed to upsert answer", upserted.error()));
        }
        return {};
    });
    // found is returned only when the transaction succeeded; a failed upsert or commit returns its
    // error instead.
    if (!saved) return fail(saved.error());
    return found;
}

Result<std::string> LockSessionForGrading(Lease& lease, int64_t session_id) {
    auto session = lease.exec("SELECT status FROM exam_sessions WHERE id = $1 FOR UPDATE", {std::to_string(session_id)});
    if (!session) return fail(Error::wrap("failed to lock session", session.error()));
    // A missing row is an error here, unlike in SaveAnswers, where it is an outcome.
    if (session->size() == 0) return fail(Error::not_found());
    return session->text(0, 0);
}

}  // namespace taruvo::storage::postgres
