#pragma once
// Students' answers on PostgreSQL, where several processes save into one
// database at once.
//
// The rule SQLite's single writer gives for free must hold across
// processes: a save either lands wholly before a session's grading (which
// then counts it) or is refused because the session is completed. A save
// takes the session's row lock in SHARE mode, so saves of one session run
// side by side; grading takes it FOR UPDATE, so it waits for the saves in
// flight to commit and the saves after it wait for it and then find the
// session completed. Answers are upserted in question order, one consistent
// lock order, so two saves of one session never deadlock. Each save commits
// with synchronous_commit on: it is acknowledged once on PostgreSQL's disk.
#include <cstdint>
#include <vector>

#include "common/error.hpp"
#include "repository/session.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres {

// One save in its own transaction on the lease's connection.
Result<repository::AnswerSave> SaveAnswers(Lease& lease, int64_t session_id,
                                           std::vector<repository::StudentAnswerItem> items);

// Inside the caller's transaction: waits for the saves of the session in
// flight and keeps new ones out until the transaction ends. Returns the
// session's status; NotFound when there is no such session.
Result<std::string> LockSessionForGrading(Lease& lease, int64_t session_id);

}  // namespace taruvo::storage::postgres
