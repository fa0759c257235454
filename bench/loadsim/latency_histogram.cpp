#include "latency_histogram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace taruvo::loadsim {

size_t LatencyHistogram::bucket_of(uint64_t micros) {
    if (micros < 64) return static_cast<size_t>(micros);
    const int top_bit = std::bit_width(micros) - 1;  // 6 or more
    const int shift = top_bit - 5;                   // keep the six leading bits
    const uint64_t leading = micros >> shift;        // 32..63
    return 64 + static_cast<size_t>(top_bit - 6) * 32 + static_cast<size_t>(leading - 32);
}

uint64_t LatencyHistogram::bucket_upper(size_t bucket) {
    if (bucket < 64) return bucket;
    const size_t group = (bucket - 64) / 32;  // which power of two, from 2^6
    const uint64_t leading = 32 + (bucket - 64) % 32;
    const int shift = static_cast<int>(group) + 1;
    const uint64_t next = (leading + 1) << shift;
    return next == 0 ? UINT64_MAX : next - 1;  // the very last bucket ends at 2^64 - 1
}

void LatencyHistogram::record(uint64_t micros) {
    ++buckets_[bucket_of(micros)];
    ++count_;
    max_ = std::max(max_, micros);
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (size_t i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
}

uint64_t LatencyHistogram::percentile(double percent) const {
    if (count_ == 0) return 0;
    // The rank of the value asked for, counted from 1: the smallest rank
    // that has at least `percent` of the values at or below it.
    double wanted = std::ceil(percent / 100.0 * static_cast<double>(count_));
    uint64_t rank = static_cast<uint64_t>(std::clamp(wanted, 1.0, static_cast<double>(count_)));
    uint64_t seen = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
        seen += buckets_[i];
        if (seen >= rank) return std::min(bucket_upper(i), max_);
    }
    return max_;
}

}  // namespace taruvo::loadsim
