/*
 * Tests ParseFlexibleTime over the layouts it accepts, its fallback to the current time for
 * unreadable text, the round trip through the stored database form, and the exam token generator.
 * Text without an offset is read as local time, so the expected offset is 25200 seconds (+07:00).
 * Text with an offset keeps that offset while naming the same instant.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "common/time.hpp"
#include "usecase/exam_usecase.hpp"
#include "tz_fixture.hpp"

using namespace taruvo;


TEST_F(InJakarta, ParseFlexibleTimeLayouts) {
    // Every case except the date-only one names this same instant, whatever its offset.
    const int64_t eight_fifteen_wib = 1772414100;  // 2026-03-02 08:15:00 +07:00
    struct Case {
        const char* text;
        int64_t unix_seconds;
        int32_t nanos;
        int32_t offset;
    } cases[] = {
        {"2026-03-02T08:15:00+07:00", eight_fifteen_wib, 0, 25200},
        {"2026-03-02T01:15:00Z", eight_fifteen_wib, 0, 0},
        {"2026-03-02T03:15:00+02:00", eight_fifteen_wib, 0, 7200},
        {"2026-03-02T08:15:00.25+07:00", eight_fifteen_wib, 250000000, 25200},
        {"2026-03-02T08:15:00", eight_fifteen_wib, 0, 25200},
        {"2026-03-02T08:15:00.123456", eight_fifteen_wib, 123456000, 25200},
        {"2026-03-02T08:15", eight_fifteen_wib, 0, 25200},
        {"2026-03-02 08:15:00", eight_fifteen_wib, 0, 25200},
        {"2026-03-02 08:15", eight_fifteen_wib, 0, 25200},
        {"  2026-03-02 08:15  ", eight_fifteen_wib, 0, 25200},
        {"2026-03-02", eight_fifteen_wib - (8 * 3600 + 15 * 60), 0, 25200},
    };
    // Fractions become nanoseconds, so .25 gives 250000000 and .123456 gives 123456000.
    // Surrounding spaces are ignored. A bare date means local midnight, 8h15m before
    // eight_fifteen_wib.
    for (const auto& c : cases) {
        Timestamp t = ParseFlexibleTime(c.text);
        EXPECT_EQ(t.unix_seconds, c.unix_seconds) << c.text;
        EXPECT_EQ(t.nanos, c.nanos) << c.text;
        EXPECT_EQ(t.offset_seconds, c.offset) << c.text;
    }
}

// Each text is rejected: empty or blank text, words, 30 February, day-first order and hour 25. The
// result falls back to now, so it is bracketed by time() before and after the call, still carrying
// the +07:00 offset.
TEST_F(InJakarta, UnreadableOrEmptyTextIsNow) {
    for (const char* text : {"", "   ", "besok pagi", "2026-02-30 08:00", "02-03-2026", "2026-03-02T25:00"}) {
        int64_t before = std::time(nullptr);
        Timestamp t = ParseFlexibleTime(text);
        EXPECT_GE(t.unix_seconds, before) << text;
        EXPECT_LE(t.unix_seconds, std::time(nullptr)) << text;
        EXPECT_EQ(t.offset_seconds, 25200) << text;
    }
}

// format_db_time writes a space-separated date with seconds and the timestamp's own offset, and
// parse_db_time reads it back to an equal Timestamp. With offset 0 the UTC wall time is printed
// with +00:00.
TEST_F(InJakarta, StoredFormKeepsTheOffset) {
    Timestamp t = ParseFlexibleTime("2026-03-02T08:15");
    EXPECT_EQ(format_db_time(t), "2026-03-02 08:15:00+07:00");
    EXPECT_EQ(parse_db_time(format_db_time(t)), t);
    EXPECT_EQ(format_rfc3339(t), "2026-03-02T08:15:00+07:00");
    EXPECT_EQ(format_db_time(Timestamp{1772414100, 0, 0}), "2026-03-02 01:15:00+00:00");
}

// The alphabet leaves out I, O, 0 and 1.
TEST(ExamToken, SixCharactersFromTheUnambiguousAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string token = usecase::generateRandomToken();
        ASSERT_EQ(token.size(), 6u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_GT(seen.size(), 490u);  // 32^6 possibilities: repeats are rare
}
