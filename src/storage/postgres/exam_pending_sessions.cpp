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













Result<int> postgresExamRepository::RecordViolation(const Context&, int64_t, const std::string&, const std::string&) {
    return fail(not_yet("RecordViolation"));
}

Result<std::vector<MonitoringSessionItem>> postgresExamRepository::GetMonitoringSessions(const Context&, int64_t, const std::string&) {
    return fail(not_yet("GetMonitoringSessions"));
}

Result<std::vector<ViolationAuditItem>> postgresExamRepository::GetRecentViolations(const Context&, int64_t, const std::string&) {
    return fail(not_yet("GetRecentViolations"));
}

Status postgresExamRepository::ResetSession(const Context&, int64_t) {
    return fail(not_yet("ResetSession"));
}

Status postgresExamRepository::LockSession(const Context&, int64_t) {
    return fail(not_yet("LockSession"));
}

Status postgresExamRepository::UnlockSession(const Context&, int64_t) {
    return fail(not_yet("UnlockSession"));
}

Status postgresExamRepository::ForceFinishSession(const Context&, int64_t) {
    return fail(not_yet("ForceFinishSession"));
}

Result<bool> postgresExamRepository::ExtendTime(const Context&, int64_t, int, int) {
    return fail(not_yet("ExtendTime"));
}

Result<bool> postgresExamRepository::BatchExtendTime(const Context&, const std::vector<int64_t>&, int, int) {
    return fail(not_yet("BatchExtendTime"));
}

Status postgresExamRepository::BroadcastMessage(const Context&, int64_t, const std::vector<int64_t>&, const std::string&) {
    return fail(not_yet("BroadcastMessage"));
}

Status postgresExamRepository::BatchLockSessions(const Context&, const std::vector<int64_t>&) {
    return fail(not_yet("BatchLockSessions"));
}

Status postgresExamRepository::BatchUnlockSessions(const Context&, const std::vector<int64_t>&) {
    return fail(not_yet("BatchUnlockSessions"));
}

Status postgresExamRepository::BatchResetSessions(const Context&, const std::vector<int64_t>&) {
    return fail(not_yet("BatchResetSessions"));
}

Status postgresExamRepository::SaveSessionSnapshot(const Context&, SessionSnapshot&) {
    return fail(not_yet("SaveSessionSnapshot"));
}

Result<std::vector<SessionSnapshot>> postgresExamRepository::GetSessionSnapshots(const Context&, int64_t) {
    return fail(not_yet("GetSessionSnapshots"));
}

Result<int64_t> postgresExamRepository::CountRecentSnapshots(const Context&, int64_t, std::chrono::seconds) {
    return fail(not_yet("CountRecentSnapshots"));
}

Result<SessionOwner> postgresExamRepository::GetSessionOwner(const Context&, int64_t) {
    return fail(not_yet("GetSessionOwner"));
}

Result<bool> postgresExamRepository::SessionInRegion(const Context&, int64_t, const std::string&) {
    return fail(not_yet("SessionInRegion"));
}

}  // namespace taruvo::storage::postgres
