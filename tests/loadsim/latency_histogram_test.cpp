// The simulator's latency histogram: exact below 64 µs, within one bucket
// (about 3 %) above, percentiles by rank, never below the true value nor
// above the largest one.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "latency_histogram.hpp"

using taruvo::loadsim::LatencyHistogram;

// An empty histogram reports 0 for count, every percentile and max, not an error.
TEST(LatencyHistogram, EmptyReportsZero) {
    LatencyHistogram h;
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(h.percentile(50), 0u);
    EXPECT_EQ(h.percentile(99), 0u);
    EXPECT_EQ(h.max(), 0u);
}

TEST(LatencyHistogram, EveryValueLiesInItsBucketAndBucketsAreNarrow) {
    // Around each power of two, where the bucket layout changes.
    std::vector<uint64_t> values = {0, 1, 63, 64, 65, 127, 128, 129, 1000, 4095, 4096, 999'999, 1'000'000,
                                    (uint64_t{1} << 40) + 12345, UINT64_MAX};
    for (uint64_t v : values) {
        size_t bucket = LatencyHistogram::bucket_of(v);
        uint64_t upper = LatencyHistogram::bucket_upper(bucket);
        // A bucket starts one past the previous bucket's upper edge; bucket 0 starts at 0.
        uint64_t lower = bucket == 0 ? 0 : LatencyHistogram::bucket_upper(bucket - 1) + 1;
        EXPECT_LE(lower, v) << v;
        EXPECT_GE(upper, v) << v;
        // Below 64 the allowed width is at most 1, and the values there must be exact. From 64 up
        // the width may reach lower / 16; for a lower edge of 1'000'000 that is 62'500.
        EXPECT_LE(upper - lower, std::max<uint64_t>(lower / 32, 1) + (lower < 64 ? 0 : lower / 32)) << v;
        if (v < 64) {
            EXPECT_EQ(upper, v) << "values below 64 µs are exact";
        }
    }
}

TEST(LatencyHistogram, BucketsFollowEachOtherWithoutGapsOrOverlaps) {
    uint64_t previous_upper = LatencyHistogram::bucket_upper(0);
    // The loop stops after the bucket whose upper edge is UINT64_MAX, so the buckets must cover
    // the whole 64-bit range.
    for (size_t b = 1; LatencyHistogram::bucket_upper(b - 1) != UINT64_MAX; ++b) {
        uint64_t upper = LatencyHistogram::bucket_upper(b);
        ASSERT_GT(upper, previous_upper) << "bucket " << b;
        // The value just past the previous edge and the bucket's own edge both map to b, which
        // leaves no gap and no overlap.
        ASSERT_EQ(LatencyHistogram::bucket_of(previous_upper + 1), b) << "bucket " << b;
        ASSERT_EQ(LatencyHistogram::bucket_of(upper), b) << "bucket " << b;
        previous_upper = upper;
    }
}

TEST(LatencyHistogram, PercentilesOfSmallValuesAreExactRanks) {
    LatencyHistogram h;
    for (uint64_t v = 1; v <= 20; ++v) h.record(v);  // 1..20 µs
    // The expected values match rank = ceil(percent × count / 100). 50 % of 20 is rank 10, 95 % is
    // exactly 19, 99 % is 19.8 and rounds up to rank 20, and 5 % is rank 1.
    EXPECT_EQ(h.percentile(50), 10u);
    EXPECT_EQ(h.percentile(95), 19u);
    EXPECT_EQ(h.percentile(99), 20u);
    EXPECT_EQ(h.percentile(100), 20u);
    EXPECT_EQ(h.percentile(5), 1u);
    EXPECT_EQ(h.count(), 20u);
}

TEST(LatencyHistogram, PercentilesOfLargeValuesStayWithinABucketAboveTheTruth) {
    LatencyHistogram h;
    // 1 ms .. 1000 ms in steps of 1 ms, recorded out of order.
    for (uint64_t i = 1000; i >= 1; --i) h.record(i * 1000);
    struct Case {
        double percent;
        uint64_t truth;
    };
    for (auto c : {Case{50, 500'000}, Case{95, 950'000}, Case{99, 990'000}, Case{99.9, 999'000}}) {
        uint64_t p = h.percentile(c.percent);
        EXPECT_GE(p, c.truth) << c.percent;
        // A result may exceed the truth by at most truth / 32; for 500'000 µs, anything up to
        // 515'625 passes.
        EXPECT_LE(p, c.truth + c.truth / 32) << c.percent;
    }
    EXPECT_EQ(h.max(), 1'000'000u);
    // Percentile 100 must return the recorded maximum itself, not the upper edge of its bucket.
    EXPECT_EQ(h.percentile(100), 1'000'000u) << "the top percentile is the largest value, not its bucket's edge";
}

TEST(LatencyHistogram, ASingleSlowRequestShowsInTheTailOnly) {
    LatencyHistogram h;
    for (int i = 0; i < 999; ++i) h.record(2'000);
    h.record(5'000'000);
    // Rank 990 of 1'000 falls among the 2'000 µs values, so at most one bucket above them is
    // allowed, which is 2'062.
    EXPECT_LE(h.percentile(99), 2'000u + 2'000u / 32);
    // 99.95 % of 1'000 is 999.5, which rounds up to rank 1'000: the single slow request.
    EXPECT_EQ(h.percentile(99.95), 5'000'000u);
    EXPECT_EQ(h.max(), 5'000'000u);
}

TEST(LatencyHistogram, MergeEqualsRecordingEverythingInOne) {
    LatencyHistogram a, b, all;
    for (uint64_t v = 0; v < 5000; v += 7) {
        (v % 2 ? a : b).record(v * 13);
        all.record(v * 13);
    }
    a.merge(b);
    EXPECT_EQ(a.count(), all.count());
    EXPECT_EQ(a.max(), all.max());
    // After merging, the percentiles must equal those of one histogram that saw every value, not
    // just come close.
    for (double p : {1.0, 50.0, 90.0, 99.0, 100.0}) EXPECT_EQ(a.percentile(p), all.percentile(p)) << p;
}
