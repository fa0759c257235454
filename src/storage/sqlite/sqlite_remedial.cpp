/*
 * Creates a remedial exam by copying an existing exam through rules::RemedialCopy and storing the
 * copy with CreateExam; a missing source exam gives an invalid-request error, and the copy is
 * returned only when it was stored.
 */
#include "rules/remedial_copy.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"

namespace taruvo::storage::sqlite {

Result<Exam> sqliteExamRepository::CreateRemedialExam(const Context& ctx, const RemedialCreationRequest& request) {
    auto source = GetExamByID(ctx, request.SourceExamID);
    if (!source || !*source) return fail(Error::invalid("jadwal ujian sumber tidak ditemukan"));
    Exam copy = rules::RemedialCopy(**source, request);
    if (auto created = CreateExam(ctx, copy); !created) return fail(created.error());
    return copy;
}

}  // namespace taruvo::storage::sqlite
