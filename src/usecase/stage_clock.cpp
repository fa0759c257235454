/*
 * Works out the timing of a session's current stage from the exam, the session and the current
 * time. ComputeStageClock takes the durations and bank either from the matching stage of a
 * multi-stage exam or from the exam itself. It then derives the elapsed, remaining, minimum and
 * break seconds from a single base time. UsesStages decides which of the two sources applies, and
 * ElapsedSeconds supplies the whole-second difference behind every figure.
 */
#include "usecase/stage_clock.hpp"

#include <algorithm>

namespace taruvo::usecase {

bool UsesStages(const repository::Exam& exam) { return exam.IsMultistage == 1 && !exam.Stages.empty(); }

int64_t ElapsedSeconds(const Timestamp& from, const Timestamp& to) {
    // Example: from 100 s + 900,000,000 ns to 102 s + 100,000,000 ns gives 2,000,000,000 −
    // 800,000,000 = 1,200,000,000 ns, which is 1 second.
    int64_t nanos = (to.unix_seconds - from.unix_seconds) * 1000000000LL + (to.nanos - from.nanos);
    // Truncate toward zero, as a duration's whole seconds are.
    return nanos / 1000000000LL;
}

StageClock ComputeStageClock(const repository::Exam& exam, const repository::ExamSession& session,
                             const Timestamp& now) {
    StageClock clock;
    // A stored order of zero or below counts as stage 1.
    clock.StageOrder = std::max(1, session.CurrentStageOrder);
    // The stage's own start time wins; without one, the session start is the base for every figure
    // below.
    clock.Base = session.StageStartTime.value_or(session.StartTime);
    if (UsesStages(exam)) {
        // When no stage carries the session's order, the first stage in the list governs.
        const repository::ExamStage* stage = &exam.Stages.front();
        for (const auto& s : exam.Stages)
            if (s.StageOrder == clock.StageOrder) {
                stage = &s;
                break;
            }
        clock.WorkingMinutes = session.ExtraTimeMinutes + int64_t{stage->DurationMinutes};
        clock.BankID = stage->BankID;
        clock.MinMinutes = stage->MinDurationMinutes;
        clock.StageName = stage->StageName;
        clock.StageType = stage->StageType;
        clock.TotalStages = static_cast<int>(exam.Stages.size());
    } else {
        clock.WorkingMinutes = int64_t{exam.DurationMinutes} + session.ExtraTimeMinutes;
        clock.BankID = exam.BankID;
        clock.MinMinutes = exam.MinDurationMinutes;
        clock.StageName = exam.Title;
        clock.StageType = "standard";
        clock.TotalStages = 1;
    }
    clock.Elapsed = ElapsedSeconds(clock.Base, now);
    // Example: 90 working minutes with 5,450 s elapsed leave 5,400 − 5,450 = −50 s; the value is
    // not clamped.
    clock.Remaining = clock.WorkingMinutes * 60 - clock.Elapsed;
    clock.MinRemaining = std::max<int64_t>(0, static_cast<int64_t>(clock.MinMinutes) * 60 - clock.Elapsed);
    if (UsesStages(exam) && session.StageStatus == "break") {
        // The break follows the stage just finished: the one before this one.
        int break_minutes = 1;
        for (const auto& s : exam.Stages)
            if (s.StageOrder == clock.StageOrder - 1) {
                break_minutes = s.BreakDurationMinutes;
                break;
            }
        // The break is counted from the same base as the stage time.
        clock.BreakRemaining = std::max<int64_t>(0, static_cast<int64_t>(break_minutes) * 60 - clock.Elapsed);
    }
    return clock;
}

}  // namespace taruvo::usecase
