// The health endpoint and the institution's settings.
#include <gtest/gtest.h>

#include <regex>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {
// Checks the health answer and the settings endpoints of a running server, both over HTTP and by
// reading its database file directly through Db on server_->db_path(). Requests go through
// server_->Client(), or through Admin() for calls that need a signed-in administrator. The health
// test pins the exact byte prefix and the member order of the JSON. The settings tests check three
// things: a public read fills in defaults without writing them back, an update echoes what it
// stored, and a refused update stores none of its keys.
class SettingsHealth : public SuiteServer<SettingsHealth> {};
}  // namespace

TEST_F(SettingsHealth, HealthReportsDatabaseAndPool) {
    // No sign-in is used here: the health endpoint answers an anonymous client.
    auto res = server_->Client().Get("/api/health");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "application/json");
    // Members in record order, details in key order.
    EXPECT_TRUE(res.body.starts_with(R"({"status":"ok","version":"2.5.6","service":"taruvo-engine","database":"healthy","details":{"exams_total":0,"idle_connections":)"))
        << res.body;
    // items() walks the object in the order it was parsed, so the collected keys show the order
    // the server wrote them in, not a sorted copy.
    auto details = res.json()["details"];
    std::vector<std::string> keys;
    for (auto& [k, v] : details.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"exams_total", "idle_connections", "in_use_connections", "journal_mode",
                                              "open_connections", "sessions_total", "timestamp", "users_total"}));
    EXPECT_EQ(details["journal_mode"], "wal");
    // 13 is the seed count of users: one admin, six monitoring accounts and six students, as the
    // start-up test counts them.
    EXPECT_EQ(details["users_total"], 13);
    EXPECT_EQ(details["sessions_total"], 0);
    EXPECT_GE(details["open_connections"].get<int>(), 1);
    // Each open connection is either idle or in use. With 1 open and idle, in use must be 0.
    EXPECT_EQ(details["open_connections"].get<int>(),
              details["idle_connections"].get<int>() + details["in_use_connections"].get<int>());
    // Accepts a local date and time followed by either Z or a signed hours:minutes offset, such as
    // 2024-01-31T08:05:09+07:00.
    EXPECT_TRUE(std::regex_match(details["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
}

TEST_F(SettingsHealth, PublicReadAddsVersionAndDefaultLogo) {
    Db db(server_->db_path());
    // A value of two spaces counts as blank, just like a missing row, so the read below must
    // substitute the default logo path.
    db.exec("UPDATE settings SET value = '  ' WHERE key = 'app_logo'");
    // With the row gone, app_version in the answer can only come from the server itself.
    db.exec("DELETE FROM settings WHERE key = 'app_version'");
    auto res = server_->Client().Get("/api/settings");
    ASSERT_EQ(res.status, 200);
    auto body = res.json();
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["data"]["app_logo"], "/images/kelvane-logo.png");
    EXPECT_EQ(body["data"]["app_version"], "2.5.6");
    EXPECT_EQ(body["data"]["tls_enabled"], "0");  // how the server is reached, never stored
    EXPECT_EQ(body["data"]["max_violations"], "5");
    // The seeded prefix list is returned exactly as stored, commas and all.
    EXPECT_EQ(body["data"]["allowed_ip_prefixes"], "192.168.,10.,172.16.,127.0.0.1,::1");
    // The default is filled in only in the answer; the stored row keeps its two spaces.
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key = 'app_logo'"), "  ");  // the table is not touched
    // Keys in alphabetical order.
    EXPECT_LT(res.body.find("\"allowed_ip_prefixes\""), res.body.find("\"announcement\""));
    EXPECT_LT(res.body.find("\"app_version\""), res.body.find("\"footer_bg_color\""));
    // Puts a real logo path back into the row that was blanked above, so the database is not left
    // holding the whitespace value.
    db.exec("UPDATE settings SET value = '/images/kelvane-logo.png' WHERE key = 'app_logo'");
}

TEST_F(SettingsHealth, UpdateStoresStringsAndEchoesThem) {
    auto client = Admin();
    // The body mixes an existing key, an empty value and a key that is not seeded, to show that
    // any string key is accepted and stored.
    auto res = client.Post("/api/admin/settings",
                           R"({"school_name":"SMA <Negeri> 3 & Co","app_logo":"","kunci_baru":"nilai"})");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body,
              "{\"status\":\"success\",\"message\":\"Pengaturan sistem berhasil diperbarui\",\"data\":{\"app_logo\":\"\","
              "\"kunci_baru\":\"nilai\",\"school_name\":\"SMA \\u003cNegeri\\u003e 3 \\u0026 Co\"}}\n");

    Db db(server_->db_path());
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='school_name'"), "SMA <Negeri> 3 & Co");
    // An empty string is stored as given; it is not replaced by the default.
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='app_logo'"), "");
    auto read = server_->Client().Get("/api/settings").json()["data"];
    // On reading, the stored empty logo is treated as blank and replaced by the default path.
    EXPECT_EQ(read["app_logo"], "/images/kelvane-logo.png");
    EXPECT_EQ(read["kunci_baru"], "nilai");
    EXPECT_EQ(read["announcement"].get<std::string>().substr(0, 15), "Selamat datang ");  // untouched
}

TEST_F(SettingsHealth, UpdateRefusesNonTextValuesAndStoresNothing) {
    auto client = Admin();
    // The cases are a number value, a null value, an array at the top level, a truncated object
    // and an empty body. The first case also carries a valid string, to show that one bad value
    // sinks the whole update.
    for (const char* body : {R"({"max_violations": 3, "school_name": "Tidak Tersimpan"})", R"({"a": null})",
                             R"(["x"])", "{", ""}) {
        auto res = client.Post("/api/admin/settings", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON: ")) << body;
    }
    Db db(server_->db_path());
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='max_violations'"), "5");
    // The text sent with the refused number must not have been stored, so the update is
    // all-or-nothing.
    EXPECT_NE(db.text("SELECT value FROM settings WHERE key='school_name'"), "Tidak Tersimpan");
}
