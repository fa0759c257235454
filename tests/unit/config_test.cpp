#include <gtest/gtest.h>

#include <map>

#include "config/config.hpp"

using taruvo::config::Config;
using taruvo::config::LoadConfig;

namespace {
Config load(std::map<std::string, std::string> env) {
    return LoadConfig([&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}
}  // namespace

TEST(LoadConfig, DefaultsWithEmptyEnvironment) {
    Config cfg = load({});
    EXPECT_EQ(cfg.Port, "8080");
    EXPECT_EQ(cfg.DBPath, "cbt.db");
    EXPECT_EQ(cfg.BusyTimeout, 5000);
    EXPECT_EQ(cfg.Environment, "production");
    EXPECT_EQ(cfg.Version, "2.5.6");
    EXPECT_EQ(cfg.Passwords.admin, "guava738");
    EXPECT_EQ(cfg.Passwords.officer, "palung640");
    EXPECT_EQ(cfg.Passwords.student, "907518");
}

TEST(LoadConfig, EmptyVariablesCountAsUnset) {
    Config cfg = load({{"APP_PORT", ""}, {"DB_PATH", ""}, {"APP_VERSION", ""}, {"ADMIN_DEFAULT_PASSWORD", ""}});
    EXPECT_EQ(cfg.Port, "8080");
    EXPECT_EQ(cfg.DBPath, "cbt.db");
    EXPECT_EQ(cfg.Version, "2.5.6");
    EXPECT_EQ(cfg.Passwords.admin, "guava738");
}

TEST(LoadConfig, BusyTimeoutParsing) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"250", 250}, {"+250", 250}, {"-7", -7}, {"abc", 5000}, {"12x", 5000}, {" 250", 5000}, {"99999999999", 5000},
    };
    for (const auto& c : cases) EXPECT_EQ(load({{"DB_BUSY_TIMEOUT", c.text}}).BusyTimeout, c.expected) << c.text;
}

// Waiting for the disk is given up only when asked for in so many words.
TEST(LoadConfig, AnswersAreSyncedUnlessTurnedOff) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {{"off", false}, {" OFF ", false}, {"0", false}, {"false", false},
                 {"no", false},  {"on", true},     {"1", true},  {"yes", true}};
    EXPECT_TRUE(load({}).SyncAnswers);
    for (const auto& c : cases) EXPECT_EQ(load({{"DB_SYNC_ANSWERS", c.text}}).SyncAnswers, c.expected) << c.text;
}

TEST(LoadConfig, OnlyVersionIsTrimmed) {
    Config cfg = load({{"APP_VERSION", "  3.0.1 "}, {"APP_PORT", " 9090"}, {"APP_ENV", " dev "}});
    EXPECT_EQ(cfg.Version, "3.0.1");
    EXPECT_EQ(cfg.Port, " 9090");
    EXPECT_EQ(cfg.Environment, " dev ");
    // White space only survives as set-and-non-empty, then trims to nothing.
    EXPECT_EQ(load({{"APP_VERSION", "   "}}).Version, "");
}

TEST(LoadConfig, DefaultPasswordsFromEnvironment) {
    Config cfg = load({{"ADMIN_DEFAULT_PASSWORD", "a1"}, {"OFFICER_DEFAULT_PASSWORD", "o1"},
                       {"STUDENT_DEFAULT_PASSWORD", "s1"}});
    EXPECT_EQ(cfg.Passwords.admin, "a1");
    EXPECT_EQ(cfg.Passwords.officer, "o1");
    EXPECT_EQ(cfg.Passwords.student, "s1");
}

// HTTPS is off unless the files are named; the names are trimmed, since a
// stray blank in /etc/default/taruvo would otherwise name a missing file.
TEST(LoadConfig, TlsFilesAndRedirectPort) {
    Config off = load({});
    EXPECT_EQ(off.TLSCertFile, "");
    EXPECT_EQ(off.TLSKeyFile, "");
    EXPECT_EQ(off.HTTPRedirectPort, "");
    Config on = load({{"TLS_CERT_FILE", " /var/lib/taruvo/tls/server.crt "},
                      {"TLS_KEY_FILE", "/var/lib/taruvo/tls/server.key"},
                      {"HTTP_REDIRECT_PORT", "80 "}});
    EXPECT_EQ(on.TLSCertFile, "/var/lib/taruvo/tls/server.crt");
    EXPECT_EQ(on.TLSKeyFile, "/var/lib/taruvo/tls/server.key");
    EXPECT_EQ(on.HTTPRedirectPort, "80");
}

TEST(LoadConfig, PostgreSQLIsChosenByItsURLAndItsPoolSizeIsReadWhenPositive) {
    Config sqlite = load({});
    EXPECT_EQ(sqlite.DatabaseURL, "");
    EXPECT_EQ(sqlite.DatabaseConnections, 16);
    Config postgres = load({{"DATABASE_URL", " postgresql://taruvo@db.dinas.local/taruvo "}, {"DB_MAX_CONNECTIONS", "40"}});
    EXPECT_EQ(postgres.DatabaseURL, "postgresql://taruvo@db.dinas.local/taruvo");
    EXPECT_EQ(postgres.DatabaseConnections, 40);
    for (const char* unusable : {"0", "-3", "banyak"})
        EXPECT_EQ(load({{"DB_MAX_CONNECTIONS", unusable}}).DatabaseConnections, 16) << unusable;
}

TEST(RedactedDatabaseURL, HidesEveryFormOfPassword) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://taruvo:rahasia@db:5432/taruvo", "postgresql://taruvo:***@db:5432/taruvo"},
        {"postgresql://taruvo:p%40ss@db1,db2/taruvo?target_session_attrs=read-write",
         "postgresql://taruvo:***@db1,db2/taruvo?target_session_attrs=read-write"},
        {"postgresql://taruvo:rahasia@db1:5432,db2:5433/taruvo?target_session_attrs=read-write&connect_timeout=3",
         "postgresql://taruvo:***@db1:5432,db2:5433/taruvo?target_session_attrs=read-write&connect_timeout=3"},
        {"postgresql://taruvo@db1:5432,db2:5433/taruvo?target_session_attrs=read-write",
         "postgresql://taruvo@db1:5432,db2:5433/taruvo?target_session_attrs=read-write"},
        {"host=db1,db2 port=5432,5433 password=rahasia target_session_attrs=read-write",
         "host=db1,db2 port=5432,5433 password=*** target_session_attrs=read-write"},
        {"postgresql://taruvo@db/taruvo?sslmode=require&password=rahasia", "postgresql://taruvo@db/taruvo?sslmode=require&password=***"},
        {"postgresql:///taruvo?host=/run/postgresql", "postgresql:///taruvo?host=/run/postgresql"},
        {"host=db dbname=taruvo password=rahasia user=taruvo", "host=db dbname=taruvo password=*** user=taruvo"},
        {"host=db password='ada spasi' dbname=taruvo", "host=db password=*** dbname=taruvo"},
        {"host=db dbname=taruvo", "host=db dbname=taruvo"},
    };
    for (const auto& c : cases) EXPECT_EQ(taruvo::config::RedactedDatabaseURL(c.url), c.shown) << c.url;
}
