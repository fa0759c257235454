/*
 * Tests for several small helpers: building a region condition from a branch name, deciding which
 * officer regions are unrestricted, parsing positive IDs from path segments, taking the credential
 * from a cookie or bearer header, and sizing the SQLite pool. Most tests walk a table or list of
 * inputs and stream the failing input after the assertion, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "http/access.hpp"
#include "http/call.hpp"
#include "rules/region_filter.hpp"

using namespace taruvo;

// Each row gives the input, whether a condition is expected and, if so, the trimmed exact value
// and the lowercased LIKE pattern. "Kab. Banyumas" and "Kabupaten Banyumas" both give
// "%banyumas%", and "Kota" alone leaves "%%".
TEST(RegionFilter, ConditionTable) {
    struct Case {
        const char* input;
        bool has_condition;
        const char* exact;
        const char* pattern;
    } cases[] = {
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"SEMUA", false, "", ""},
        {"Semua Cabang", false, "", ""},
        {"Kab. Banyumas", true, "Kab. Banyumas", "%banyumas%"},
        {"Kabupaten Banyumas", true, "Kabupaten Banyumas", "%banyumas%"},
        {" banyumas ", true, "banyumas", "%banyumas%"},
        {"Kota Semarang", true, "Kota Semarang", "%semarang%"},
        {"Kota", true, "Kota", "%%"},
        // the province itself covers every region in it
        {"Jawa Tengah", false, "", ""},
        {"  jawa TENGAH ", false, "", ""},
        {"Jawa Tengah Selatan", true, "Jawa Tengah Selatan", "%jawa tengah selatan%"},
    };
    for (const auto& c : cases) {
        auto condition = rules::BuildRegionCondition(c.input);
        // ASSERT stops the test on a mismatch, so the dereferences below never reach an empty
        // optional.
        ASSERT_EQ(condition.has_value(), c.has_condition) << c.input;
        if (!condition) continue;
        EXPECT_EQ(condition->exact, c.exact);
        EXPECT_EQ(condition->pattern, c.pattern);
        // Every condition carries the same SQL with two placeholders, the exact value first and
        // the pattern second.
        EXPECT_EQ(condition->sql, "(LOWER(u.cabang) = LOWER(?) OR LOWER(u.cabang) LIKE ?)");
    }
}

TEST(OfficerScope, UnrestrictedRegions) {
    for (const char* region : {"", "  ", "Semua Kabupaten / Kota", "KORWIL Jateng", "Pusat", " pusat ", "Jawa Tengah",
                               " JAWA TENGAH ", "jawa tengah", "\tJawa Tengah\n"})
        EXPECT_TRUE(http::IsUnrestrictedOfficer(region)) << region;
    // These share words with unrestricted names but do not match them whole, so "Pusat Kota" and
    // "Jawa Tengah Utara" stay restricted.
    for (const char* region : {"Kota Semarang", "Kab. Pati", "Pusat Kota", "Jawa Tengah Utara", "Jawa", "Jawa Timur"})
        EXPECT_FALSE(http::IsUnrestrictedOfficer(region)) << region;
}

TEST(PathIds, OnlyPositiveDecimalIntegers) {
    EXPECT_EQ(http::ParsePositiveID("42"), 42);
    EXPECT_EQ(http::ParsePositiveID("9223372036854775807"), INT64_MAX);
    // A leading space, a sign, zero, a fraction, trailing letters and INT64_MAX + 1 are each
    // rejected.
    for (const char* bad : {"", "0", "-3", "abc", "1.5", "12a", " 7", "9223372036854775808"})
        EXPECT_FALSE(http::ParsePositiveID(bad).has_value()) << bad;
}

TEST(Credential, CookieOrBearer) {
    http::Request r;
    r.headers.add("Cookie", "theme=dark; taruvo_session=abc123; other=1");
    EXPECT_EQ(http::CredentialFrom(r), "abc123");
    http::Request bearer;
    // The doubled space after "Bearer" and the trailing space are trimmed, which leaves "tok".
    bearer.headers.add("Authorization", "Bearer  tok ");
    EXPECT_EQ(http::CredentialFrom(bearer), "tok");
    http::Request none;
    none.headers.add("Cookie", "xtaruvo_session=nope");
    EXPECT_EQ(http::CredentialFrom(none), "");
}

#include "storage/sqlite/pool.hpp"

// The expected values are twice the processor count with a floor of four: 1 and 2 give 4, 3 gives
// 6, 8 gives 16.
TEST(PoolSize, TwiceTheProcessorsAtLeastFour) {
    EXPECT_EQ(storage::sqlite::DefaultPoolSize(1), 4);
    EXPECT_EQ(storage::sqlite::DefaultPoolSize(2), 4);
    EXPECT_EQ(storage::sqlite::DefaultPoolSize(3), 6);
    EXPECT_EQ(storage::sqlite::DefaultPoolSize(8), 16);
}
