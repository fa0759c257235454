/*
 * Accumulates per-route counts and latencies and renders them as a fixed-width table.
 */
#include "route_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace taruvo::loadsim {

// Every request's latency is recorded, whether it failed or not. An error counts as busy only when
// the caller marks it so, and a success marked busy adds to neither count.
void RouteStats::record(uint64_t micros, uint64_t received, const std::string& error, bool was_resent, bool was_busy) {
    ++requests;
    resent += was_resent ? 1 : 0;
    bytes += received;
    latency.record(micros);
    if (!error.empty() && was_busy) {
        ++busy;
        ++busy_kinds[error];
    } else if (!error.empty()) {
        ++errors;
        ++error_kinds[error];
    }
}

namespace {

std::string millis(uint64_t micros) { return fmt::format("{:.1f}", static_cast<double>(micros) / 1000.0); }

}  // namespace

std::string format_table(const std::vector<RouteRow>& rows, double seconds) {
    // The route column is at least 4 wide, which is the length of its header.
    size_t width = 4;
    for (const auto& row : rows) width = std::max(width, row.route.size());
    std::string out = fmt::format("{:<{}}  {:>10} {:>8} {:>7} {:>9} {:>9} {:>9} {:>9} {:>10}\n", "Rute", width,
                                  "permintaan", "per dtk", "galat", "p50 ms", "p95 ms", "p99 ms", "maks ms", "KB");
    for (const auto& row : rows) {
        const RouteStats& s = *row.stats;
        double rate = seconds > 0 ? static_cast<double>(s.requests) / seconds : 0;
        // Kilobytes are rounded to the nearest whole number: 1536 bytes gives (1536 + 512) / 1024
        // = 2. The busy and resent counts are not shown in the table.
        out += fmt::format("{:<{}}  {:>10} {:>8.1f} {:>7} {:>9} {:>9} {:>9} {:>9} {:>10}\n", row.route, width,
                           s.requests, rate, s.errors, millis(s.latency.percentile(50)),
                           millis(s.latency.percentile(95)), millis(s.latency.percentile(99)),
                           millis(s.latency.max()), (s.bytes + 512) / 1024);
    }
    return out;
}

}  // namespace taruvo::loadsim
