#include "storage/postgres/exam_repository.hpp"

// Not yet written for PostgreSQL: each of these fails plainly until its SQL
// lands in the file of its concern, and then leaves this file.
namespace taruvo::storage::postgres {

namespace {
Error not_yet(const char* method) { return Error::internal(std::string(method) + " belum tersedia di PostgreSQL"); }
}  // namespace


Result<PrintAttendanceData> postgresExamRepository::GetExamAttendancePrintData(const Context&, int64_t, const std::string&, const std::string&, const Letterhead&) {
    return fail(not_yet("GetExamAttendancePrintData"));
}

Result<PrintOfficialReportData> postgresExamRepository::GetExamOfficialReportPrintData(const Context&, int64_t, const Letterhead&) {
    return fail(not_yet("GetExamOfficialReportPrintData"));
}

Result<PrintQuestionBankData> postgresExamRepository::GetQuestionBankPrintData(const Context&, int64_t, const Letterhead&) {
    return fail(not_yet("GetQuestionBankPrintData"));
}






}  // namespace taruvo::storage::postgres
