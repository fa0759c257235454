// The repositories' contracts, held by both storage engines: the same calls
// give the same answers on SQLite and on PostgreSQL. Each repository the
// PostgreSQL engine gains adds its suite here.
#include <gtest/gtest.h>

#include <string>

#include "support/both_engines.hpp"

using namespace taruvo;

namespace {

using SettingsStore = test::BothEngines;

// A missing key is a NotFound error, unlike bank and question reads, which return an empty
// optional.
TEST_P(SettingsStore, AMissingKeyIsNotFoundAndASeededOneIsThere) {
    auto settings = Settings();
    auto missing = settings->Get({}, "tidak_ada");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    auto seeded = settings->Get({}, "max_violations");
    ASSERT_TRUE(seeded.has_value());
    EXPECT_EQ(*seeded, "5");
}

TEST_P(SettingsStore, ValuesAreStoredAsGivenAndOverwritten) {
    auto settings = Settings();
    // Tabs, newlines, a backslash, markup, quotes and non-ASCII letters must all come back byte
    // for byte.
    const std::string awkward = "Baris\tsatu\nbaris dua \\ <b>'kutip'</b> Ünsal";
    ASSERT_TRUE(settings->Set({}, "announcement", awkward).has_value());
    // SetMultiple writes several keys in one call, and an empty value is stored as an empty
    // string, not dropped.
    ASSERT_TRUE(settings->SetMultiple({}, {{"school_name", "SMA N 1"}, {"warna", ""}}).has_value());
    ASSERT_TRUE(settings->Set({}, "school_name", "SMA N 2").has_value());

    auto all = settings->GetAll({});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->at("announcement"), awkward);
    EXPECT_EQ(all->at("school_name"), "SMA N 2");
    EXPECT_EQ(all->at("warna"), "");
    EXPECT_EQ(all->at("max_violations"), "5");
    // The total pins that overwriting school_name replaced its row instead of adding a second one.
    EXPECT_EQ(all->size(), 12u);
}

using HealthStore = test::BothEngines;

// On a fresh store the counts are those of the seed, and with no query running every open
// connection is idle.
TEST_P(HealthStore, CountsTheSeededDataAndDescribesTheIdlePool) {
    auto health = Health();
    EXPECT_TRUE(health->CheckDB({}).has_value());
    const json stats = health->GetStats({});
    EXPECT_EQ(stats.at("users_total"), 13);
    EXPECT_EQ(stats.at("exams_total"), 0);
    EXPECT_EQ(stats.at("sessions_total"), 0);
    // At least one connection is open, since CheckDB has just used the pool.
    EXPECT_GE(stats.at("open_connections").get<int>(), 1);
    EXPECT_EQ(stats.at("in_use_connections"), 0);
    EXPECT_EQ(stats.at("idle_connections"), stats.at("open_connections"));
    EXPECT_TRUE(stats.contains("timestamp"));
}

using WholeStore = test::BothEngines;

// The backup archive's database is a SQLite file whichever engine serves:
// a snapshot written from either engine reads back with SQLite, and putting
// it back replaces what was written since.
TEST_P(WholeStore, ASnapshotIsASQLiteFileThatPutsTheContentBack) {
    auto settings = Settings();
    auto whole = Whole();
    ASSERT_TRUE(settings->Set({}, "school_name", "SMA N 1 Ungaran").has_value());
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/taruvo-whole-XXXXXX";
    const std::string folder = ::mkdtemp(tmpl);
    const std::string snapshot = folder + "/cbt.db";
    ASSERT_TRUE(whole->SnapshotInto(snapshot).has_value());
    {
        // The snapshot opens with SQLite read-only on either engine, inside its own scope so the
        // file is closed before ReplaceWith.
        SQLite::Database copy(snapshot, SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("SELECT value FROM settings WHERE key = 'school_name'").getString(), "SMA N 1 Ungaran");
        EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM users").getInt(), 13);
    }
    ASSERT_TRUE(settings->Set({}, "school_name", "Ditulis sesudahnya").has_value());
    // ReplaceWith restores the snapshot, undoing the write made after it.
    ASSERT_TRUE(whole->ReplaceWith(snapshot).has_value());
    EXPECT_EQ(*settings->Get({}, "school_name"), "SMA N 1 Ungaran");
    // The folder is removed only when every assertion before it has passed.
    test::RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Engines, SettingsStore, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, HealthStore, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, WholeStore, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
