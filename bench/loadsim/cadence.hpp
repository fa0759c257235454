#pragma once
// When each simulated student does what. All times are milliseconds from
// the moment the simulation starts. A student starts at a point of the ramp
// (students spread evenly over it, each a little jittered), then acts like
// the exam player until the common end (ramp + duration): it reads the
// session state every `read_every_ms`, saves a changed answer every
// `save_every_ms`, and some students report one violation. The first read and
// save of each student fall at a random point of their interval, so the
// whole room does not tick together.
//
// The plan is a pure function of the settings, the student's number and the
// seed: the same run can be repeated, and the plan can be tested without a
// clock.
#include <cstdint>
#include <optional>

namespace taruvo::loadsim {

struct CadenceSettings {
    int64_t ramp_ms = 30'000;
    int64_t duration_ms = 60'000;
    int64_t read_every_ms = 6'000;
    int64_t save_every_ms = 5'000;
    // The share of students (0..1) that report one violation during the run.
    // One each at most: the server locks a session after a few.
    double violation_share = 0.2;
    uint64_t seed = 1;
};

enum class Action { Read, Save, Violation, Done };

struct Step {
    Action action = Action::Done;
    int64_t at_ms = 0;
};

class StudentCadence {
public:
    StudentCadence(const CadenceSettings& settings, int student, int students);

    int64_t start_ms() const { return start_ms_; }
    int64_t end_ms() const { return end_ms_; }
    std::optional<int64_t> violation_ms() const { return violation_ms_; }

    // The next thing to do; Done once nothing is due before the end. The same
    // step is returned until it is taken with `advance`.
    Step next() const;
    void advance();

private:
    int64_t read_every_ms_, save_every_ms_;
    int64_t start_ms_ = 0, end_ms_ = 0;
    int64_t next_read_ms_ = 0, next_save_ms_ = 0;
    std::optional<int64_t> violation_ms_;
    bool violation_done_ = false;
};

// A small generator fully defined here (SplitMix64), so a seed gives the same
// plan on every machine and library.
class PlanRandom {
public:
    explicit PlanRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // Uniform in [0, 1).
    double unit();
    // Uniform in [0, bound); 0 when bound <= 0.
    int64_t below(int64_t bound);

private:
    uint64_t state_;
};

}  // namespace taruvo::loadsim
