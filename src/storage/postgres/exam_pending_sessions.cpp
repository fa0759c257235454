#include "storage/postgres/exam_repository.hpp"

// Not yet written for PostgreSQL: each of these fails plainly until its SQL
// lands in the file of its concern, and then leaves this file.
namespace taruvo::storage::postgres {

namespace {
Error not_yet(const char* method) { return Error::internal(std::string(method) + " belum tersedia di PostgreSQL"); }
}  // namespace

















Result<Exam> postgresExamRepository::CreateRemedialExam(const Context&, const RemedialCreationRequest&) {
    return fail(not_yet("CreateRemedialExam"));
}





























Result<SessionOwner> postgresExamRepository::GetSessionOwner(const Context&, int64_t) {
    return fail(not_yet("GetSessionOwner"));
}

Result<bool> postgresExamRepository::SessionInRegion(const Context&, int64_t, const std::string&) {
    return fail(not_yet("SessionInRegion"));
}

}  // namespace taruvo::storage::postgres
