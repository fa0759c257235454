#pragma once
// The clock of a session's current stage: working time, what is left of it,
// the minimum time and the break.
#include <cstdint>
#include <string>

#include "repository/exam.hpp"
#include "repository/session.hpp"

namespace taruvo::usecase {

struct StageClock {
    int StageOrder = 1;              // o
    Timestamp Base;                  // t0
    int64_t WorkingMinutes = 0;      // W, extra time included (64-bit: a sum)
    int MinMinutes = 0;              // M
    int64_t BankID = 0;
    std::string StageName;
    std::string StageType;
    int TotalStages = 1;
    int64_t Elapsed = 0;             // e, whole seconds since t0
    int64_t Remaining = 0;           // W×60 − e, may be negative
    int64_t MinRemaining = 0;        // max(0, M×60 − e)
    int64_t BreakRemaining = 0;      // during a break: max(0, B×60 − e)
};

// Whether the stages govern the exam (multi-stage with at least one stage).
bool UsesStages(const repository::Exam& exam);

StageClock ComputeStageClock(const repository::Exam& exam, const repository::ExamSession& session,
                             const Timestamp& now);

// Whole seconds from `from` to `to`, the fraction dropped.
int64_t ElapsedSeconds(const Timestamp& from, const Timestamp& to);

}  // namespace taruvo::usecase
