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































}  // namespace taruvo::storage::postgres
