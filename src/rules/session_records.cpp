/*
 * Reads a session's records in three steps. It stops with what it has when the session or its exam
 * does not exist, and it fails only when one of those two reads fails.
 */
#include "rules/session_records.hpp"

namespace taruvo::rules {

Result<repository::SessionRecords> ReadSessionRecords(repository::ExamRepository& exams, const Context& ctx,
                                                      int64_t session_id) {
    repository::SessionRecords records;
    auto session = exams.GetSessionByID(ctx, session_id);
    if (!session) return fail(session.error());
    if (!*session) return records;
    records.Session = std::move(*session);
    auto exam = exams.GetExamByID(ctx, records.Session->ExamID);
    if (!exam) return fail(exam.error());
    if (!*exam) return records;
    records.SessionExam = std::move(*exam);
    // An error from the answers read leaves Answers empty.
    if (auto answers = exams.GetSessionAnswers(ctx, session_id)) records.Answers = std::move(*answers);
    return records;
}

}  // namespace taruvo::rules
