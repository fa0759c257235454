// The slowing down of repeated failed logins, on a clock the test moves.
#include <gtest/gtest.h>

#include "usecase/login_throttle.hpp"

using taruvo::usecase::LoginThrottle;
using namespace std::chrono_literals;

namespace {

const LoginThrottle::Clock::time_point kStart{std::chrono::hours(1000)};

std::optional<long long> wait_seconds(LoginThrottle& throttle, const std::string& key, LoginThrottle::Clock::time_point now) {
    auto wait = throttle.WaitFor(key, now);
    if (!wait) return std::nullopt;
    return wait->count();
}

}  // namespace

// Five failures are free; each failure after waiting doubles the wait, from
// 2 s up to 5 min.
TEST(LoginThrottle, WaitDoublesAfterTheFreeFailures) {
    LoginThrottle throttle;
    const std::string key = LoginThrottle::KeyFor("guru01", "10.0.0.5");
    auto now = kStart;
    for (int failure = 1; failure <= 4; ++failure) {
        throttle.RecordFailure(key, now);
        EXPECT_EQ(wait_seconds(throttle, key, now), std::nullopt) << "after failure " << failure;
    }
    const long long expected_waits[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
    for (long long expected : expected_waits) {
        throttle.RecordFailure(key, now);
        EXPECT_EQ(wait_seconds(throttle, key, now), expected);
        EXPECT_EQ(wait_seconds(throttle, key, now + std::chrono::seconds(expected) - 500ms), 1);
        now += std::chrono::seconds(expected);
        EXPECT_EQ(wait_seconds(throttle, key, now), std::nullopt) << "the wait is over";
    }
}

TEST(LoginThrottle, SuccessAndQuietTimeStartTheCountAfresh) {
    LoginThrottle throttle;
    const std::string key = LoginThrottle::KeyFor("siswa01", "10.0.0.5");
    for (int i = 0; i < 4; ++i) throttle.RecordFailure(key, kStart);
    throttle.Clear(key);
    for (int i = 0; i < 4; ++i) throttle.RecordFailure(key, kStart);
    EXPECT_EQ(wait_seconds(throttle, key, kStart), std::nullopt);
    throttle.RecordFailure(key, kStart);
    EXPECT_EQ(wait_seconds(throttle, key, kStart), 2);

    // Fifteen quiet minutes later five failures are free again.
    auto later = kStart + 15min;
    for (int i = 0; i < 4; ++i) throttle.RecordFailure(key, later);
    EXPECT_EQ(wait_seconds(throttle, key, later), std::nullopt);
}

TEST(LoginThrottle, KeyIsTheNameAsMatchedAndTheAddress) {
    const std::string key = LoginThrottle::KeyFor("Guru01", "10.0.0.5");
    EXPECT_EQ(LoginThrottle::KeyFor("  guru01 ", "10.0.0.5"), key);
    EXPECT_EQ(LoginThrottle::KeyFor("GURU01", "10.0.0.5"), key);
    EXPECT_NE(LoginThrottle::KeyFor("guru02", "10.0.0.5"), key);
    EXPECT_NE(LoginThrottle::KeyFor("guru01", "10.0.0.6"), key);
    // The two parts cannot run into each other.
    EXPECT_NE(LoginThrottle::KeyFor("a", "b10.0.0.5"), LoginThrottle::KeyFor("ab", "10.0.0.5"));
    // Fixed size whatever was typed.
    EXPECT_EQ(LoginThrottle::KeyFor(std::string(100000, 'x'), "10.0.0.5").size(), key.size());
}

// The table never grows past its bound: the key whose last failure is oldest
// makes room.
TEST(LoginThrottle, TableIsBoundedOldestGoesFirst) {
    LoginThrottle throttle({.max_entries = 3});
    auto now = kStart;
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i) keys.push_back(LoginThrottle::KeyFor("guru01", "10.0.0." + std::to_string(i)));
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 3; ++i) throttle.RecordFailure(keys[i], now += 1ms);
    // Key 0 failed again most recently, so key 1 is now the oldest.
    throttle.RecordFailure(keys[0], now += 1ms);
    throttle.RecordFailure(keys[3], now += 1ms);
    EXPECT_EQ(throttle.size(), 3u);
    EXPECT_NE(wait_seconds(throttle, keys[0], now), std::nullopt);
    EXPECT_EQ(wait_seconds(throttle, keys[1], now), std::nullopt) << "evicted";
    EXPECT_NE(wait_seconds(throttle, keys[2], now), std::nullopt);
}
