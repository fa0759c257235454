#pragma once
// Instants with the zone offset they were written in, and their text forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace taruvo {

// 0001-01-01T00:00:00Z: the value of a time that was never set.
inline constexpr int64_t kZeroTimeUnix = -62135596800;

struct Timestamp {
    int64_t unix_seconds = kZeroTimeUnix;  // the instant, seconds since 1970-01-01 UTC
    int32_t nanos = 0;          // fraction of the second
    int32_t offset_seconds = 0; // zone offset the time is shown in (east positive)

    bool operator==(const Timestamp&) const = default;
};

// The current time in the server's local zone.
Timestamp now_local();
// The local zone's offset at a given instant.
int32_t local_offset_at(int64_t unix_seconds);

// RFC 3339 with the fraction only when non-zero (trailing zeros dropped) and
// "Z" for a zero offset, e.g. 2026-03-02T08:15:00+07:00.
std::string format_rfc3339(const Timestamp& t);
// RFC 3339 with whole seconds only.
std::string format_rfc3339_seconds(const Timestamp& t);

// Reads the texts SQLite holds in DATETIME columns: "YYYY-MM-DD HH:MM:SS"
// (UTC, as CURRENT_TIMESTAMP writes it), optionally with a fraction, a "T"
// separator and a zone ("Z" or ±HH:MM). Zone-less texts are UTC.
std::optional<Timestamp> parse_db_time(std::string_view text);

// The instant of a wall-clock time in the server's local zone, with the
// zone's offset at that instant.
Timestamp local_time(int year, int month, int day, int hour, int minute, int second, int32_t nanos = 0);

// Reads a schedule text typed by an administrator. Trimmed; tries RFC 3339
// with a zone, then YYYY-MM-DDTHH:MM:SS, YYYY-MM-DDTHH:MM,
// YYYY-MM-DD HH:MM:SS, YYYY-MM-DD HH:MM and YYYY-MM-DD, each with optional
// fractional seconds after the seconds; zone-less texts are local time.
// An empty or unreadable text gives the current time.
Timestamp ParseFlexibleTime(std::string_view text);

// The form in which the program stores the times it binds itself:
// "YYYY-MM-DD HH:MM:SS[.fraction]+hh:mm", so they read back as the same
// instant in the same zone.
std::string format_db_time(const Timestamp& t);

// Calendar helpers (proleptic Gregorian, UTC).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
struct CivilTime {
    int64_t year; unsigned month, day, hour, minute, second;
};
CivilTime civil_from_unix(int64_t unix_seconds);

}  // namespace taruvo
