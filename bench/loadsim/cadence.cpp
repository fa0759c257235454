/*
 * Implements the seeded plan generator and each student's schedule. The constructor draws, in a
 * fixed order, the start jitter, the first read and save offsets, then the violation decision and
 * its time, so reordering those draws changes every plan for a given seed. next() picks the
 * earliest pending event, and advance() moves past exactly that one.
 */
#include "cadence.hpp"

#include <algorithm>

namespace taruvo::loadsim {

uint64_t PlanRandom::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits of next() and scales them by 2^-53, so the result is a multiple of 2^-53
// in [0, 1) and never reaches 1.
double PlanRandom::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

int64_t PlanRandom::below(int64_t bound) {
    if (bound <= 0) return 0;
    return static_cast<int64_t>(unit() * static_cast<double>(bound));
}

StudentCadence::StudentCadence(const CadenceSettings& settings, int student, int students)
    : read_every_ms_(std::max<int64_t>(settings.read_every_ms, 1)),
      save_every_ms_(std::max<int64_t>(settings.save_every_ms, 1)) {
    // Each student draws from its own stream, so adding students does not
    // change the plans of the others.
    PlanRandom random(settings.seed * 0x100000001B3ULL + static_cast<uint64_t>(student));
    const int64_t ramp = std::max<int64_t>(settings.ramp_ms, 0);
    const int count = std::max(students, 1);
    // An even spread over the ramp, each student somewhere in its own slot.
    const double slot = static_cast<double>(ramp) / count;
    // Example: a 30000 ms ramp and 10 students give 3000 ms slots, so student 2 with a draw of 0.5
    // starts at 3000 * 2.5 = 7500. The min keeps every start inside the ramp.
    start_ms_ = std::min<int64_t>(static_cast<int64_t>(slot * (student + random.unit())), std::max<int64_t>(ramp - 1, 0));
    end_ms_ = ramp + std::max<int64_t>(settings.duration_ms, 0);
    next_read_ms_ = start_ms_ + random.below(read_every_ms_) + 1;
    next_save_ms_ = start_ms_ + random.below(save_every_ms_) + 1;
    if (random.unit() < settings.violation_share && end_ms_ > start_ms_ + 1)
        violation_ms_ = start_ms_ + 1 + random.below(end_ms_ - start_ms_ - 1);
}

Step StudentCadence::next() const {
    Step step{Action::Read, next_read_ms_};
    if (next_save_ms_ < step.at_ms) step = {Action::Save, next_save_ms_};
    if (violation_ms_ && !violation_done_ && *violation_ms_ < step.at_ms) step = {Action::Violation, *violation_ms_};
    if (step.at_ms >= end_ms_) return {Action::Done, end_ms_};
    return step;
}

void StudentCadence::advance() {
    switch (next().action) {
        case Action::Read: next_read_ms_ += read_every_ms_; break;
        case Action::Save: next_save_ms_ += save_every_ms_; break;
        case Action::Violation: violation_done_ = true; break;
        case Action::Done: break;
    }
}

}  // namespace taruvo::loadsim
