#pragma once
// Figures per route, and the table printed at the end of a run.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "latency_histogram.hpp"

namespace taruvo::loadsim {

struct RouteStats {
    uint64_t requests = 0;
    uint64_t errors = 0;  // no answer, or an answer other than 2xx
    uint64_t bytes = 0;   // received, headers included
    LatencyHistogram latency;
    std::map<std::string, uint64_t> error_kinds;  // description -> how often
    uint64_t resent = 0;  // requests sent again after a closed keep-alive connection
    // Failures the client rides out ("busy" answers it sends again later),
    // counted apart from the errors.
    uint64_t busy = 0;
    std::map<std::string, uint64_t> busy_kinds;

    void record(uint64_t micros, uint64_t received, const std::string& error, bool was_resent = false,
                bool was_busy = false);
};

struct RouteRow {
    std::string route;
    const RouteStats* stats;
};

// One line per route: requests, requests per second over `seconds`, errors,
// p50/p95/p99/max in milliseconds and kilobytes received.
std::string format_table(const std::vector<RouteRow>& rows, double seconds);

}  // namespace taruvo::loadsim
