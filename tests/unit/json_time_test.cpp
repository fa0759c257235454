/*
 * Pins exact output text across several areas: to_json_text's escaping and key order, the one-line
 * JSON error envelope, parse_json on empty bodies, RFC 3339 formatting of a Timestamp (seconds,
 * nanoseconds, zone offset in seconds), parsing of stored time texts, and the local-time log
 * prefix. Expectations are whole strings, so any change in escaping, ordering or format shows
 * here.
 */
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "http/envelope.hpp"

using namespace taruvo;

TEST(JsonText, EscapesHtmlCharactersAndLineSeparators) {
    ordered_json v;
    v["b"] = "<script>a && b</script>";
    v["a"] = "x\xE2\x80\xA8y";
    EXPECT_EQ(to_json_text(v), R"({"b":"\u003cscript\u003ea \u0026\u0026 b\u003c/script\u003e","a":"x\u2028y"})");
}

TEST(JsonText, MapsInKeyOrderRecordsInFieldOrder) {
    // json writes keys sorted, while ordered_json keeps insertion order.
    json map;
    map["zeta"] = 1;
    map["alpha"] = 2;
    EXPECT_EQ(to_json_text(map), R"({"alpha":2,"zeta":1})");
    ordered_json record;
    record["zeta"] = 1;
    record["alpha"] = 2;
    EXPECT_EQ(to_json_text(record), R"({"zeta":1,"alpha":2})");
}

TEST(JsonText, InvalidUtf8IsReplacedNotFatal) {
    ordered_json v;
    v["s"] = std::string("a\xFF" "b");
    // The stray 0xFF byte becomes U+FFFD (EF BF BD) instead of an exception.
    EXPECT_EQ(to_json_text(v), "{\"s\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Envelope, ErrorIsOneExactLine) {
    auto w = http::JSONError(400, "token <salah> & kosong");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.headers.value("Content-Type"), "application/json");
    // The message comes before the status, and the body ends with one newline.
    EXPECT_EQ(w.body, "{\"message\":\"token \\u003csalah\\u003e \\u0026 kosong\",\"status\":\"error\"}\n");
}

TEST(ParseJson, EmptyBodyIsEOFAndGarbageFails) {
    // An empty or whitespace-only body gives the message "EOF", distinct from the failures for
    // garbage or a truncated object.
    EXPECT_EQ(parse_json("").error().message, "EOF");
    EXPECT_EQ(parse_json("  \n").error().message, "EOF");
    EXPECT_FALSE(parse_json("{\"a\":1} x").has_value());
    EXPECT_FALSE(parse_json("{").has_value());
    EXPECT_TRUE(parse_json("null").has_value());
}

TEST(Rfc3339, FractionOnlyWhenNonZeroAndZoneKept) {
    struct Case {
        Timestamp t;
        const char* expected;
    } cases[] = {
        {{1772414100, 0, 0}, "2026-03-02T01:15:00Z"},
        {{1772414100, 0, 7 * 3600}, "2026-03-02T08:15:00+07:00"},
        {{1772414100, 500000000, 7 * 3600}, "2026-03-02T08:15:00.5+07:00"},
        {{1772414100, 123456789, -(5 * 3600 + 30 * 60)}, "2026-03-01T19:45:00.123456789-05:30"},
        {{0, 0, 0}, "1970-01-01T00:00:00Z"},
        {{-1, 0, 0}, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.t), c.expected);
    // The seconds form drops nanoseconds even when they are non-zero.
    EXPECT_EQ(format_rfc3339_seconds({1772414100, 999, 7 * 3600}), "2026-03-02T08:15:00+07:00");
}

// Text without a zone reads as UTC. Offsets are accepted as ±HH:MM or, after a space, ±HHMM. A
// bare date is midnight UTC, 4500 s before 01:15. Month 13, words and trailing text give nullopt.
TEST(ParseDbTime, ReadsTheFormsSqliteHolds) {
    struct Case {
        const char* text;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"2026-03-02 01:15:00", Timestamp{1772414100, 0, 0}},
        {"2026-03-02T01:15:00Z", Timestamp{1772414100, 0, 0}},
        {"2026-03-02 08:15:00+07:00", Timestamp{1772414100, 0, 25200}},
        {"2026-03-02T08:15:00.25+07:00", Timestamp{1772414100, 250000000, 25200}},
        {"2026-03-02 08:15:00 +0700", Timestamp{1772414100, 0, 25200}},
        {"2026-03-02", Timestamp{1772409600, 0, 0}},
        {"2026-13-02 01:15:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-03-02 01:15:00junk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_db_time(c.text), c.expected) << c.text;
}

TEST(LogPrefix, LocalDateAndTime) {
    // TZ is set and then cleared around the call because the prefix is local time: 01:15Z is 08:15
    // in a +07 zone.
    setenv("TZ", "Asia/Jakarta", 1);
    tzset();
    EXPECT_EQ(log::prefix_for(1772414100), "2026/03/02 08:15:00 ");
    unsetenv("TZ");
    tzset();
}
