// The time without service as the students saw it: from the first failure
// after a success to the next success, the longest such stretch kept.
#include <gtest/gtest.h>

#include "outage.hpp"

using namespace taruvo::loadsim;
using namespace std::chrono_literals;

namespace {
OutageClock::Time at(std::chrono::milliseconds ms) { return OutageClock::Time(ms); }
}  // namespace

TEST(OutageClock, KeepsTheLongestStretchFromFirstFailureToNextSuccess) {
    OutageClock clock;
    clock.record(true, at(0ms));
    clock.record(false, at(100ms));  // a short blip
    clock.record(true, at(150ms));
    clock.record(false, at(1000ms));  // the database goes away
    clock.record(false, at(4000ms));
    clock.record(false, at(6000ms));
    clock.record(true, at(8500ms));
    clock.record(true, at(9000ms));
    clock.record(false, at(9100ms));
    clock.record(true, at(9200ms));
    ASSERT_TRUE(clock.longest());
    EXPECT_EQ(clock.longest()->first_failure, at(1000ms));
    EXPECT_EQ(clock.longest()->first_success_after, at(8500ms));
    EXPECT_EQ(clock.longest()->length(), 7500ms);
    EXPECT_EQ(clock.outages(), 3u);
    ASSERT_EQ(clock.first_outages().size(), 3u);
    EXPECT_EQ(clock.first_outages()[0].first_failure, at(100ms));
    EXPECT_EQ(clock.first_outages()[2].first_success_after, at(9200ms));
    EXPECT_FALSE(clock.unresolved());
}

TEST(OutageClock, AnOutageStillGoingOnIsReportedAsSuch) {
    OutageClock clock;
    clock.record(true, at(0ms));
    EXPECT_FALSE(clock.longest());
    clock.record(false, at(500ms));
    clock.record(false, at(900ms));
    EXPECT_FALSE(clock.longest());
    ASSERT_TRUE(clock.unresolved());
    EXPECT_EQ(*clock.unresolved(), at(500ms));
}
