// Durations, stored times and answers as the result views show them.
#include <gtest/gtest.h>

#include <ctime>

#include <SQLiteCpp/SQLiteCpp.h>

#include "rules/result_format.hpp"
#include "storage/sqlite/column_time.hpp"
#include "tz_fixture.hpp"

using namespace taruvo;
using namespace taruvo::rules;
using taruvo::storage::sqlite::parseAnyTime;
using namespace std::chrono_literals;

// Each case is checked in both forms. The long form counts whole minutes and truncated seconds, so
// 3725 s is 62 minutes 5 seconds and 59.9 s shows as 59 Detik. The compact form splits hours out,
// giving 1h2m5s. Any negative duration, even one nanosecond, shows as zero.
TEST(FormatDuration, MinutesAndSeconds) {
    struct Case {
        std::chrono::nanoseconds d;
        const char* text;
        const char* compact;
    } cases[] = {
        {125s, "2 Menit 5 Detik", "2m5s"},
        {59900ms, "59 Detik", "59s"},
        {3700s, "61 Menit 40 Detik", "1h1m40s"},  // the long form never folds minutes into hours
        {-5s, "0 Detik", "0s"},
        {0s, "0 Detik", "0s"},
        {60s, "1 Menit 0 Detik", "1m0s"},
        {61s, "1 Menit 1 Detik", "1m1s"},
        {3600s, "60 Menit 0 Detik", "1h0m0s"},
        {3725s, "62 Menit 5 Detik", "1h2m5s"},
        {-1ns, "0 Detik", "0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.d), c.text) << c.d.count();
        EXPECT_EQ(formatCompactDuration(c.d), c.compact) << c.d.count();
    }
}

TEST(FormatDuration, ElapsedBetweenTimes) {
    Timestamp start{1772414100, 900'000'000, 0};
    // Nanoseconds count and offsets do not. The end is 60 s later in seconds but 100 ms earlier in
    // nanos, which gives 59.9 s, shown as 59 Detik. The end's 25200 s offset does not change this.
    EXPECT_EQ(formatDuration(Elapsed(start, Timestamp{1772414100 + 60, 800'000'000, 25200})), "59 Detik");
    // An end before the start clamps to zero.
    EXPECT_EQ(formatDuration(Elapsed(start, Timestamp{1772414100 - 10, 0, 0})), "0 Detik");
    // A time that was never set lies two thousand years back: no overflow.
    EXPECT_TRUE(formatDuration(Elapsed(Timestamp{}, start)).ends_with(" Detik"));
    // An unset end lies far before any start, so the negative gap clamps to zero as well.
    EXPECT_EQ(formatDuration(Elapsed(start, Timestamp{})), "0 Detik");
}

// The server runs in WIB (UTC+7); the database clock writes UTC. One stored
// instant reads as the same UTC time in every form it may be stored in.
TEST_F(InJakarta, DatabaseClockTextsAreUTC) {
    const int64_t instant = 1772414100;  // 2026-03-02 01:15:00 UTC = 08:15 WIB
    for (const char* text : {"2026-03-02 01:15:00", "2026-03-02T01:15:00", "2026-03-02 01:15", "2026-03-02T01:15",
                             " 2026-03-02 01:15:00 ", "2026-03-02 01:15:00Z", "2026-03-02T01:15:00.000Z",
                             "2026-03-02 08:15:00+07:00", "2026-03-02T08:15:00+07:00", "2026-03-02 03:15:00+02:00"}) {
        // Every form reads as the one instant and comes back with offset zero, so formatting gives
        // the same UTC text. The forms vary in the T separator, seconds, fraction, Z and numeric
        // offset.
        Timestamp t = ReadDatabaseClockTime(text);
        EXPECT_EQ(t.unix_seconds, instant) << text;
        EXPECT_EQ(t.offset_seconds, 0) << text;
        EXPECT_EQ(format_rfc3339(t), "2026-03-02T01:15:00Z") << text;
    }
    // A date alone reads as midnight UTC: 1772414100 less 1 h 15 min is 1772409600.
    EXPECT_EQ(ReadDatabaseClockTime("2026-03-02").unix_seconds, instant - (1 * 3600 + 15 * 60));
}

TEST_F(InJakarta, DatabaseClockColumnsAndFallbacksAgree) {
    // The same instant through a DATETIME column, through COALESCE
    // fallbacks (whose result has no declared type), as an integer and in
    // zoned form: one reading.
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    db.exec("CREATE TABLE s (start_time DATETIME, end_time DATETIME, updated_at DATETIME, at_unix INTEGER, "
            "zoned DATETIME)");
    db.exec("INSERT INTO s VALUES ('2026-03-02 01:15:00', NULL, '2026-03-02 01:15:00', 1772414100, "
            "'2026-03-02 08:15:00+07:00')");
    // Columns 1, 2 and 5 are COALESCE results, column 3 is an INTEGER read as Unix seconds, and
    // column 4 holds a +07:00 text. All six must give the same UTC instant.
    SQLite::Statement stmt(db,
                           "SELECT start_time, COALESCE(end_time, updated_at), COALESCE(NULL, end_time, start_time), "
                           "at_unix, zoned, COALESCE(end_time, zoned) FROM s");
    ASSERT_TRUE(stmt.executeStep());
    for (int i = 0; i < stmt.getColumnCount(); ++i) {
        Timestamp t = parseAnyTime(stmt.getColumn(i));
        EXPECT_EQ(t.unix_seconds, 1772414100) << i;
        EXPECT_EQ(t.offset_seconds, 0) << i;
        // Only text columns are compared through ReadDatabaseClockTime, which takes a string; the
        // integer column's text would be digits, not a date.
        if (!stmt.getColumn(i).isInteger()) {
            EXPECT_EQ(ReadDatabaseClockTime(stmt.getColumn(i).getString()), t) << i;
        }
    }
}

// NULL, an empty text, a word and an impossible date with junk after the seconds all fall back to
// the current time, in whole seconds and UTC.
TEST_F(InJakarta, UnreadableTimesAreNow) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    SQLite::Statement stmt(db, "SELECT NULL, '', 'kemarin', '2026-02-30 01:00:00.5x'");
    ASSERT_TRUE(stmt.executeStep());
    for (int i = 0; i < stmt.getColumnCount(); ++i) {
        // The reading is bracketed by clock reads before and after, so a second ticking over
        // mid-call does not fail the check.
        int64_t before = std::time(nullptr);
        Timestamp t = parseAnyTime(stmt.getColumn(i));
        EXPECT_GE(t.unix_seconds, before) << i;
        EXPECT_LE(t.unix_seconds, std::time(nullptr)) << i;
        EXPECT_EQ(t.offset_seconds, 0) << i;
        EXPECT_EQ(t.nanos, 0) << i;
    }
    // ReadDatabaseClockTime falls back to now too; one second of slack covers a tick between the
    // call and the comparison.
    Timestamp t = ReadDatabaseClockTime("bukan waktu");
    EXPECT_LE(std::abs(t.unix_seconds - std::time(nullptr)), 1);
    EXPECT_EQ(t.offset_seconds, 0);
}

// Only a JSON array made entirely of strings is joined with a comma and a space, empty strings
// included. Objects, numbers, nulls and unclosed arrays are shown as stored, and outside
// whitespace is trimmed either way.
TEST(CleanAnswerForDisplay, ArraysOfTextsAreJoined) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {R"(["A","C"])", "A, C"},
        {R"( ["Jakarta", "Bandung"] )", "Jakarta, Bandung"},
        {R"(["","B"])", ", B"},
        {"[]", ""},
        {"A,C", "A,C"},
        {R"({"0":"Y","1":"N"})", R"({"0":"Y","1":"N"})"},
        {R"([1,2])", R"([1,2])"},
        {R"(["A",null])", R"(["A",null])"},
        {R"(["A")", R"(["A")"},
        {"  jawaban  ", "jawaban"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanAnswerForDisplay(c.stored), c.shown) << c.stored;
}
