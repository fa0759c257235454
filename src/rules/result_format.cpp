#include "rules/result_format.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/strings.hpp"

namespace taruvo::rules {

namespace {

int64_t whole_seconds(std::chrono::nanoseconds d) {
    if (d.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

Timestamp now_utc() {
    Timestamp now = now_local();
    now.offset_seconds = 0;
    return now;
}

}  // namespace

std::chrono::nanoseconds Elapsed(const Timestamp& from, const Timestamp& to) {
    // A time never set lies two thousand years back: in nanoseconds that
    // would overflow, so the span is held to what they can count.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    int64_t seconds = std::clamp<int64_t>(to.unix_seconds - from.unix_seconds, -kLimit, kLimit);
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(to.nanos - from.nanos);
}

std::string formatDuration(std::chrono::nanoseconds d) {
    int64_t s = whole_seconds(d);
    int64_t minutes = s / 60, seconds = s % 60;
    if (minutes != 0) return fmt::format("{} Menit {} Detik", minutes, seconds);
    return fmt::format("{} Detik", seconds);
}

std::string formatCompactDuration(std::chrono::nanoseconds d) {
    int64_t s = whole_seconds(d);
    int64_t hours = s / 3600, minutes = s % 3600 / 60, seconds = s % 60;
    if (hours > 0) return fmt::format("{}h{}m{}s", hours, minutes, seconds);
    if (minutes > 0) return fmt::format("{}m{}s", minutes, seconds);
    return fmt::format("{}s", seconds);
}

Timestamp ReadDatabaseClockTime(std::string_view text) {
    // parse_db_time reads every layout a schedule may be typed in (date
    // alone, minutes, seconds, fraction, "T" or space) and zone-less texts
    // as UTC.
    auto parsed = parse_db_time(text::trim_view(text));
    if (!parsed) return now_utc();
    parsed->offset_seconds = 0;
    return *parsed;
}

std::string cleanAnswerForDisplay(std::string_view answer) {
    std::string trimmed = text::trim(answer);
    if (!trimmed.starts_with('[') || !trimmed.ends_with(']')) return trimmed;
    nlohmann::json parsed = nlohmann::json::parse(trimmed, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return trimmed;
    std::string joined;
    bool first = true;
    for (const auto& element : parsed) {
        if (!element.is_string()) return trimmed;
        if (!first) joined += ", ";
        joined += element.get<std::string>();
        first = false;
    }
    return joined;
}

}  // namespace taruvo::rules
