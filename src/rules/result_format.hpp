#pragma once
// How the result views read stored times and show durations and answers.
#include <chrono>
#include <string>
#include <string_view>

#include "common/time.hpp"

namespace taruvo::rules {

// The time from `from` to `to` (negative when `to` comes first).
std::chrono::nanoseconds Elapsed(const Timestamp& from, const Timestamp& to);

// "2 Menit 5 Detik", or "59 Detik" under a minute. Negative counts as 0;
// fractions of a second are dropped; minutes are not folded into hours.
std::string formatDuration(std::chrono::nanoseconds d);

// "1h2m5s", "1m1s", "59s". Negative counts as 0; fractions are dropped.
std::string formatCompactDuration(std::chrono::nanoseconds d);

// A session or result time as the database clock wrote it. CURRENT_TIMESTAMP
// writes UTC without a zone, so a zone-less text is UTC here (not the
// server's zone, as a schedule typed by a person would be); a text with a
// zone is that instant. Either way the instant comes back in UTC, so one
// stored instant reads the same whichever column or fallback it came
// through. An empty or unreadable text gives the current time.
Timestamp ReadDatabaseClockTime(std::string_view text);

// A stored answer as a person reads it: a JSON array of texts becomes its
// elements joined by ", "; anything else stays as stored (trimmed).
std::string cleanAnswerForDisplay(std::string_view answer);

}  // namespace taruvo::rules
