// The plan of each simulated student: a start inside the ramp, reads and
// saves at the player's intervals until the common end, at most one
// violation, the same plan for the same seed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "cadence.hpp"

using namespace taruvo::loadsim;

namespace {

// Calls next until it returns Done and advances after each step. The cadence is taken by value,
// and the callers still read start_ms and violation_ms from their own object afterwards.
std::vector<Step> all_steps(StudentCadence cadence) {
    std::vector<Step> steps;
    for (Step s = cadence.next(); s.action != Action::Done; s = cadence.next()) {
        steps.push_back(s);
        cadence.advance();
    }
    return steps;
}

// The violation share defaults to 0.2 and the seed to 7, so tests that omit them share one
// setting.
CadenceSettings settings(int64_t ramp_ms, int64_t duration_ms, double violation_share = 0.2, uint64_t seed = 7) {
    CadenceSettings s;
    s.ramp_ms = ramp_ms;
    s.duration_ms = duration_ms;
    s.violation_share = violation_share;
    s.seed = seed;
    return s;
}

}  // namespace

TEST(StudentCadence, StartsSpreadOverTheWholeRamp) {
    const int students = 1000;
    auto s = settings(60'000, 10'000);
    std::vector<int> per_tenth(10, 0);
    for (int i = 0; i < students; ++i) {
        StudentCadence c(s, i, students);
        ASSERT_GE(c.start_ms(), 0);
        ASSERT_LT(c.start_ms(), 60'000);
        // start_ms / 6'000 puts the 60 s ramp into ten bins; for example, a start at 17'500 ms
        // lands in bin 2. Allowing only ±1 around 100 per bin demands an even spread, which a
        // random draw would rarely meet.
        ++per_tenth[static_cast<size_t>(c.start_ms() / 6'000)];
    }
    // Even spread: every tenth of the ramp gets its tenth of the students.
    for (int count : per_tenth) EXPECT_NEAR(count, 100, 1);
}

TEST(StudentCadence, WithoutARampEveryoneStartsAtOnce) {
    // With a ramp of 0, every start is at 0.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(StudentCadence(settings(0, 10'000), i, 50).start_ms(), 0);
}

TEST(StudentCadence, ReadsEverySixSecondsAndSavesEveryFiveUntilTheEnd) {
    // Ramp 30 s plus duration 60 s gives a common end at 90'000 ms, whatever the start. No
    // violations are planned because the share is 0.
    auto s = settings(30'000, 60'000, 0);
    for (int i = 0; i < 200; i += 13) {
        StudentCadence cadence(s, i, 200);
        std::map<Action, std::vector<int64_t>> times;
        int64_t previous = cadence.start_ms();
        for (const Step& step : all_steps(cadence)) {
            EXPECT_GE(step.at_ms, previous) << "steps come in time order";
            // Steps come strictly after the start, never at it.
            EXPECT_GT(step.at_ms, cadence.start_ms());
            EXPECT_LT(step.at_ms, 90'000) << "nothing after the common end";
            previous = step.at_ms;
            times[step.action].push_back(step.at_ms);
        }
        // A student starting at 12'000 ms plays 78'000 ms, which allows 15 or 16 saves (78'000 /
        // 5'000) and 13 or 14 reads (78'000 / 6'000).
        const int64_t playing = 90'000 - cadence.start_ms();
        for (auto [action, every] : {std::pair{Action::Read, int64_t{6'000}}, std::pair{Action::Save, int64_t{5'000}}}) {
            const auto& t = times[action];
            ASSERT_FALSE(t.empty());
            EXPECT_LE(t.front() - cadence.start_ms(), every) << "the first one within one interval of the start";
            // After the first step, each read or save follows the previous one by exactly its
            // interval.
            for (size_t k = 1; k < t.size(); ++k) EXPECT_EQ(t[k] - t[k - 1], every);
            EXPECT_GE(static_cast<int64_t>(t.size()), playing / every);
            EXPECT_LE(static_cast<int64_t>(t.size()), playing / every + 1);
        }
        EXPECT_TRUE(times[Action::Violation].empty());
    }
}

TEST(StudentCadence, NextIsRepeatedUntilTaken) {
    StudentCadence cadence(settings(1'000, 20'000), 3, 10);
    Step first = cadence.next();
    Step again = cadence.next();
    EXPECT_EQ(first.action, again.action);
    EXPECT_EQ(first.at_ms, again.at_ms);
    cadence.advance();
    // Two steps may share a time, so advancing only has to change the time or the action.
    EXPECT_TRUE(cadence.next().at_ms != first.at_ms || cadence.next().action != first.action);
}

TEST(StudentCadence, ViolationsGoToTheirShareOfStudentsOnceEach) {
    struct Case {
        double share;
        int low, high;  // of 1,000 students
    };
    // The share of students with a violation is bounded out of 1'000. Share 0 and share 1 are
    // exact, and 0.2 is allowed from 150 to 250.
    for (auto c : {Case{0, 0, 0}, Case{0.2, 150, 250}, Case{1, 1000, 1000}}) {
        int reporting = 0;
        for (int i = 0; i < 1000; ++i) {
            StudentCadence cadence(settings(10'000, 60'000, c.share), i, 1000);
            int violations = 0;
            for (const Step& step : all_steps(cadence)) {
                if (step.action != Action::Violation) continue;
                ++violations;
                // A student's violation step happens at the time violation_ms reports, so
                // violation_ms must be set whenever such a step occurs.
                EXPECT_EQ(step.at_ms, *cadence.violation_ms());
            }
            EXPECT_LE(violations, 1);
            reporting += violations;
        }
        EXPECT_GE(reporting, c.low) << c.share;
        EXPECT_LE(reporting, c.high) << c.share;
    }
}

TEST(StudentCadence, SameSeedSamePlanOtherSeedOtherPlan) {
    // The plan is recorded as pairs, with -1 standing for the start time and each step stored as
    // its action cast to int plus its time.
    auto plan = [](uint64_t seed, int student) {
        std::vector<std::pair<int, int64_t>> out;
        StudentCadence c(settings(30'000, 30'000, 0.5, seed), student, 100);
        out.push_back({-1, c.start_ms()});
        for (const Step& s : all_steps(c)) out.push_back({static_cast<int>(s.action), s.at_ms});
        return out;
    };
    EXPECT_EQ(plan(7, 5), plan(7, 5));
    // Changing either the seed or the student index must change the plan.
    EXPECT_NE(plan(7, 5), plan(8, 5));
    EXPECT_NE(plan(7, 5), plan(7, 6));
}

TEST(StudentCadence, StudentsDoNotTickTogether) {
    // Everyone starts at once; the first saves still spread over the interval.
    std::set<int64_t> first_saves;
    for (int i = 0; i < 100; ++i) {
        // With no ramp, everyone starts at 0, so any spread in the first saves comes from the
        // cadence itself.
        StudentCadence c(settings(0, 30'000, 0), i, 100);
        for (Step s = c.next(); s.action != Action::Done; c.advance(), s = c.next())
            if (s.action == Action::Save) {
                // Dividing by 500 sorts first saves into half-second slots. The 5 s save interval
                // has ten such slots, and at least eight must be used.
                first_saves.insert(s.at_ms / 500);
                break;
            }
    }
    EXPECT_GE(first_saves.size(), 8u) << "first saves fall into most half-seconds of the interval";
}
