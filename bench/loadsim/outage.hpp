#pragma once
// How long the students went without service, as they saw it: an outage
// begins with a failed request that follows a success (or the first request
// of the run) and ends with the next request that succeeds. Answers are fed in
// the order they arrive; times are wall-clock, so a script can set them
// beside an event it caused (a database stopped at a known moment).
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace taruvo::loadsim {

class OutageClock {
public:
    using Time = std::chrono::system_clock::time_point;

    void record(bool succeeded, Time at);

    struct Span {
        Time first_failure;
        Time first_success_after;
        std::chrono::system_clock::duration length() const { return first_success_after - first_failure; }
    };
    // The longest outage that ended; nullopt when none did.
    std::optional<Span> longest() const { return longest_; }
    // How many outages ended, and the first kShownOutages of them in order.
    uint64_t outages() const { return outages_; }
    static constexpr size_t kShownOutages = 20;
    const std::vector<Span>& first_outages() const { return first_; }
    // An outage still going on when the run ended: its first failure.
    std::optional<Time> unresolved() const { return began_; }

private:
    std::optional<Time> began_;
    std::optional<Span> longest_;
    std::vector<Span> first_;
    uint64_t outages_ = 0;
};

}  // namespace taruvo::loadsim
