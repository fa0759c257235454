#pragma once
// Latencies in microseconds, kept in buckets of about 3 % width so that a
// run of millions of requests costs a few kilobytes and percentiles stay
// honest: a percentile is the upper edge of its bucket (never lower than the
// true value), and never above the largest value seen.
#include <array>
#include <cstddef>
#include <cstdint>

namespace taruvo::loadsim {

class LatencyHistogram {
public:
    void record(uint64_t micros);
    void merge(const LatencyHistogram& other);

    uint64_t count() const { return count_; }
    uint64_t max() const { return max_; }
    // The value below or at which `percent` of the recorded values lie
    // (0 < percent <= 100); 0 when nothing was recorded.
    uint64_t percentile(double percent) const;

    // Which bucket holds a value, and the largest value that bucket holds.
    static size_t bucket_of(uint64_t micros);
    static uint64_t bucket_upper(size_t bucket);

private:
    // Values below 64 get a bucket each; above, every power of two is split
    // into 32 buckets. 64 + 58 * 32 buckets reach 2^64.
    static constexpr size_t kBuckets = 64 + 58 * 32;
    std::array<uint64_t, kBuckets> buckets_{};
    uint64_t count_ = 0;
    uint64_t max_ = 0;
};

}  // namespace taruvo::loadsim
