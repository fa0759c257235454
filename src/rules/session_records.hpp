#pragma once
// The player's state read as every engine makes it: the session, then its
// exam, then its answers. Each engine runs it inside its own way of holding
// one connection for the whole reading.
#include <cstdint>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/exam_repository.hpp"

namespace taruvo::rules {

// No session: records without one. No exam: the session alone. A failed
// read of the answers shows none, as the player always had it.
Result<repository::SessionRecords> ReadSessionRecords(repository::ExamRepository& exams, const Context& ctx,
                                                      int64_t session_id);

}  // namespace taruvo::rules
