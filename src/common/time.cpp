/*
 * Converts between Unix instants, calendar dates and the text forms used for storage, display and
 * administrator input. days_from_civil and civil_from_unix do the calendar arithmetic in UTC;
 * formatting shifts the instant by its stored offset before splitting it into fields and then
 * appends that offset, while parsing subtracts the written offset to get back the instant.
 * Local-zone values come from the C library (localtime_r, mktime), so they follow the process's
 * zone settings. parse_db_time is lenient about separators and zone forms, whereas
 * ParseFlexibleTime tries a fixed list of layouts through parse_layout and falls back to the
 * current time.
 */
#include "common/time.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo {

// Counts in 400-year eras whose years start on 1 March, so the leap day falls at the end of a
// year; January and February count in the previous year. Example 1970-01-01: y becomes 1969, era
// 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilTime civil_from_unix(int64_t unix_seconds) {
    // Floor division, so instants before 1970 land on the earlier day: -1 gives days = -1 and secs
    // = 86399, which is 1969-12-31 23:59:59.
    int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
    int64_t secs = unix_seconds - days * 86400;
    // Moves the day count to the March-based epoch the era arithmetic uses; mp counts months from
    // March, and months 1 and 2 are moved into the following year when y is returned.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilTime{y + (m <= 2), m, d, static_cast<unsigned>(secs / 3600),
                     static_cast<unsigned>(secs % 3600 / 60), static_cast<unsigned>(secs % 60)};
}

int32_t local_offset_at(int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // tm_gmtoff is the offset in seconds east of UTC, including any daylight-saving shift in force
    // at that instant.
    localtime_r(&t, &local);
    return static_cast<int32_t>(local.tm_gmtoff);
}

Timestamp now_local() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
    Timestamp t;
    t.unix_seconds = secs.count();
    t.nanos = static_cast<int32_t>(nanos.count());
    t.offset_seconds = local_offset_at(t.unix_seconds);
    return t;
}

namespace {
std::string format_base(const Timestamp& t) {
    // Adding the offset before the calendar split makes the fields show wall-clock time in the
    // stored zone: 01:15 UTC with +07:00 prints 08:15.
    CivilTime c = civil_from_unix(t.unix_seconds + t.offset_seconds);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}
std::string format_zone(int32_t offset) {
    if (offset == 0) return "Z";
    char sign = offset < 0 ? '-' : '+';
    int32_t abs = offset < 0 ? -offset : offset;
    // Seconds of an offset below a whole minute are dropped: 25200 prints +07:00.
    return fmt::format("{}{:02}:{:02}", sign, abs / 3600, abs % 3600 / 60);
}
}  // namespace

std::string format_rfc3339_seconds(const Timestamp& t) { return format_base(t) + format_zone(t.offset_seconds); }

std::string format_rfc3339(const Timestamp& t) {
    std::string out = format_base(t);
    if (t.nanos != 0) {
        // Zero-padded to nine digits, then trailing zeros removed: 500000000 gives .5 and 1500
        // gives .0000015.
        std::string fraction = fmt::format("{:09}", t.nanos);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        out += '.';
        out += fraction;
    }
    out += format_zone(t.offset_seconds);
    return out;
}

Timestamp local_time(int year, int month, int day, int hour, int minute, int second, int32_t nanos) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // let the zone rules decide
    std::time_t t = std::mktime(&tm);
    Timestamp out;
    out.unix_seconds = static_cast<int64_t>(t);
    out.nanos = nanos;
    out.offset_seconds = local_offset_at(out.unix_seconds);
    return out;
}

std::string format_db_time(const Timestamp& t) {
    std::string out = format_rfc3339(t);
    // Position 10 is the 'T' of the fixed-width date part; a space there gives the SQLite form. A
    // zero offset is spelled +00:00 instead of Z so every stored text has the same shape.
    out[10] = ' ';
    if (out.ends_with('Z')) {
        out.pop_back();
        out += "+00:00";
    }
    return out;
}

namespace {
// Reads exactly count digits starting at pos; false when the text is too short or any of them is
// not a digit.
bool read_digits(std::string_view s, size_t pos, size_t count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}
// Reads ".123" (the separator at pos) into nanoseconds; at least one digit,
// digits past the ninth are dropped. Moves pos past the fraction.
bool read_fraction(std::string_view s, size_t& pos, int32_t& nanos) {
    ++pos;
    int digits = 0;
    nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Example: .5 reads 5 and is scaled by 10^8 to 500000000; .1234567891 keeps 123456789 and
        // drops the tenth digit.
        if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
        ++pos;
    }
    for (int i = digits; i < 9; ++i) nanos *= 10;
    return digits > 0;
}
}  // namespace

std::optional<Timestamp> parse_db_time(std::string_view s) {
    int year, month, day, hour = 0, minute = 0, second = 0;
    // read_digits checks the length before s[4] is read, and s.size() < 10 guards the indexes up
    // to 9.
    if (!read_digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !read_digits(s, 5, 2, month) ||
        s[7] != '-' || !read_digits(s, 8, 2, day))
        return std::nullopt;
    size_t pos = 10;
    int32_t nanos = 0;
    int32_t offset = 0;
    // Without a time part the text stands for midnight UTC of that date.
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) {
        if (!read_digits(s, pos + 1, 2, hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !read_digits(s, pos + 4, 2, minute))
            return std::nullopt;
        pos += 6;
        if (pos < s.size() && s[pos] == ':') {
            if (!read_digits(s, pos + 1, 2, second)) return std::nullopt;
            pos += 3;
        }
        if (pos < s.size() && s[pos] == '.' && !read_fraction(s, pos, nanos)) return std::nullopt;
        if (pos < s.size() && s[pos] == ' ') ++pos;  // "2026-01-02 03:04:05 +07:00"
        if (pos < s.size()) {
            if (s[pos] == 'Z') {
                ++pos;
            } else if (s[pos] == '+' || s[pos] == '-') {
                int oh, om;
                if (!read_digits(s, pos + 1, 2, oh)) return std::nullopt;
                size_t mpos = pos + 3;
                // The colon in the offset is optional: both +0700 and +07:00 read as 25200
                // seconds.
                if (mpos < s.size() && s[mpos] == ':') ++mpos;
                if (!read_digits(s, mpos, 2, om)) return std::nullopt;
                offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
                pos = mpos + 2;
            }
        }
    }
    // Any text left unread makes the whole text fail.
    if (pos != s.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    Timestamp t;
    // The written offset is subtracted: 08:15 at +07:00 is 01:15 UTC.
    t.unix_seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                     hour * 3600 + minute * 60 + second - offset;
    t.nanos = nanos;
    t.offset_seconds = offset;
    return t;
}

namespace {

// One accepted shape of ParseFlexibleTime input; the flags select the time separator and which
// parts must be present.
struct FlexibleLayout {
    bool t_separator;   // 'T' (else ' ')
    bool has_time;
    bool has_seconds;
    bool needs_zone;
};

// Parses exactly one layout; nullopt when the text does not fit it.
std::optional<Timestamp> parse_layout(std::string_view s, const FlexibleLayout& layout) {
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (s.size() < 10 || !read_digits(s, 0, 4, year) || s[4] != '-' || !read_digits(s, 5, 2, month) || s[7] != '-' ||
        !read_digits(s, 8, 2, day))
        return std::nullopt;
    size_t pos = 10;
    int32_t nanos = 0;
    if (layout.has_time) {
        // The separator must match the layout, so a 'T' text never fits a space layout and the
        // other way round.
        if (pos >= s.size() || s[pos] != (layout.t_separator ? 'T' : ' ')) return std::nullopt;
        if (!read_digits(s, pos + 1, 2, hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !read_digits(s, pos + 4, 2, minute))
            return std::nullopt;
        pos += 6;
        if (layout.has_seconds) {
            if (pos >= s.size() || s[pos] != ':' || !read_digits(s, pos + 1, 2, second)) return std::nullopt;
            pos += 3;
        }
        // Fractional seconds may follow the last time field.
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',') && layout.has_seconds &&
            !read_fraction(s, pos, nanos))
            return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > 28) {
        // Reject dates such as 2026-02-30 instead of rolling them over.
        static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian leap rule: 2024 and 2000 are leap years, 2100 is not.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    }
    if (layout.needs_zone) {
        if (pos >= s.size()) return std::nullopt;
        int32_t offset = 0;
        // A lower-case z is accepted here, unlike in parse_db_time; the offset needs its colon and
        // may be at most 23:59.
        if (s[pos] == 'Z' || s[pos] == 'z') {
            ++pos;
        } else if (s[pos] == '+' || s[pos] == '-') {
            int oh, om;
            if (!read_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
                !read_digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
            pos += 6;
        } else {
            return std::nullopt;
        }
        if (pos != s.size()) return std::nullopt;
        Timestamp t;
        t.unix_seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                         hour * 3600 + minute * 60 + second - offset;
        t.nanos = nanos;
        t.offset_seconds = offset;
        return t;
    }
    if (pos != s.size()) return std::nullopt;
    // Zone-less texts become local wall-clock time through mktime, which picks the offset in force
    // on that date.
    return local_time(year, month, day, hour, minute, second, nanos);
}

}  // namespace

Timestamp ParseFlexibleTime(std::string_view text) {
    std::string_view s = text::trim_view(text);
    if (s.empty()) return now_local();
    static constexpr FlexibleLayout kLayouts[] = {
        {true, true, true, true},     // 2006-01-02T15:04:05Z07:00
        {true, true, true, false},    // 2006-01-02T15:04:05
        {true, true, false, false},   // 2006-01-02T15:04
        {false, true, true, false},   // 2006-01-02 15:04:05
        {false, true, false, false},  // 2006-01-02 15:04
        {false, false, false, false}, // 2006-01-02
    };
    // Each layout must consume the whole text, so a text fits at most one of them and the order
    // only decides which is tried first.
    for (const auto& layout : kLayouts)
        if (auto t = parse_layout(s, layout)) return *t;
    return now_local();
}

}  // namespace taruvo
