// The bounded pool that keeps password hashing off the request threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "common/work_pool.hpp"

using taruvo::WorkPool;

// When every place is taken a caller is refused at once instead of waiting;
// once the jobs end, places are free again.
TEST(WorkPool, RefusesAtOnceWhenFull) {
    WorkPool pool(2, 2);
    std::latch both_running(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto occupy = [&] {
        return pool.TryRun([&] {
            both_running.count_down();
            released.wait();
        });
    };
    auto first = std::async(std::launch::async, occupy);
    auto second = std::async(std::launch::async, occupy);
    both_running.wait();

    bool ran = false;
    EXPECT_FALSE(pool.TryRun([&] { ran = true; }));
    EXPECT_FALSE(ran);

    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(pool.TryRun([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

// Admitted jobs beyond the number of threads wait in line and all run; the
// caller sees the job's effects when TryRun returns.
TEST(WorkPool, QueuedJobsAllRunAndCallersSeeTheirResults) {
    WorkPool pool(1, 8);
    std::atomic<int> finished = 0;
    std::vector<std::future<int>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [&, i] {
            int result = -1;
            if (!pool.TryRun([&] {
                    result = i * i;
                    ++finished;
                }))
                return -2;
            return result;
        }));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(callers[i].get(), i * i);
    EXPECT_EQ(finished.load(), 8);
}

TEST(WorkPool, PostedStartUpWorkRunsOutsideTheBound) {
    std::promise<int> made;
    {
        WorkPool pool(1, 1);
        pool.Post([&] { made.set_value(42); });
        EXPECT_TRUE(pool.TryRun([] {}));
    }
    EXPECT_EQ(made.get_future().get(), 42);
}

// A patient caller gets the next free place; only two may wait so, and a
// caller whose patience runs out is refused without its job running.
TEST(WorkPool, PatientCallersWaitForAPlaceAndAreFew) {
    WorkPool pool(1, 1);
    std::latch running(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto occupier = std::async(std::launch::async, [&] {
        return pool.TryRun([&] {
            running.count_down();
            released.wait();
        });
    });
    running.wait();

    bool late_ran = false;
    EXPECT_FALSE(pool.TryRun([&] { late_ran = true; }, std::chrono::milliseconds(50)));
    EXPECT_FALSE(late_ran);

    std::atomic<int> waited_and_ran{0};
    auto patient = [&] { return pool.TryRun([&] { ++waited_and_ran; }, std::chrono::seconds(20)); };
    auto first = std::async(std::launch::async, patient);
    auto second = std::async(std::launch::async, patient);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A third patient caller finds the waiting room full.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.TryRun([] {}, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    release.set_value();
    EXPECT_TRUE(occupier.get());
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(waited_and_ran.load(), 2);
}
