// Login, logout, the credential, LAN-only admission and the access rules.
#include <gtest/gtest.h>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

class Auth : public SuiteServer<Auth> {
protected:
    static void SetUpTestSuite() {
        SuiteServer::SetUpTestSuite();
        Db(server_->db_path())
            .exec("INSERT INTO users (username, password_hash, full_name, role) VALUES ('guru01', 'guru-pass', 'Guru', 'teacher');"
                  "INSERT INTO users (username, password_hash, full_name, role, cabang) VALUES ('petugas', 'petugas-pass', 'Petugas', 'cabang', 'Kab. Pati');"
                  "INSERT INTO users (username, password_hash, full_name, role) VALUES ('spasi', 'akhir ', 'Spasi', 'student');");
    }
    void TearDown() override { set_setting("lan_only_mode", "0"); }

    static void set_setting(const std::string& key, const std::string& value) {
        Db(server_->db_path()).exec("UPDATE settings SET value = '" + value + "' WHERE key = '" + key + "'");
    }
};

std::string login_body(const std::string& user, const std::string& pass) {
    return nlohmann::json{{"username", user}, {"password", pass}}.dump();
}

}  // namespace

TEST_F(Auth, LoginAnswerCarriesPublicFieldsOnly) {
    auto client = server_->Client();
    auto res = client.Login("siswa01", "907518");
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["message"], "Login berhasil");
    std::vector<std::string> keys;
    for (auto& [k, v] : body["data"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "full_name", "role", "class_name", "session_group",
                                              "school", "cabang"}));
    EXPECT_EQ(body["data"]["role"], "student");
    EXPECT_EQ(body["data"]["class_name"], "XII IPA 1");
    for (const char* secret : {"password", "password_hash", "gender", "nisn", "907518"})
        EXPECT_EQ(res.body.find(secret), std::string::npos) << secret;

    std::string cookie = res.header("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("taruvo_session=")) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Path=/"), std::string::npos);
    // Only the token's hash is stored.
    std::string token = client.cookie().substr(std::string("taruvo_session=").size());
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(Db(server_->db_path()).integer("SELECT COUNT(*) FROM auth_sessions WHERE token_hash = '" + token + "'"), 0);
}

TEST_F(Auth, LoginEdgeCases) {
    auto client = server_->Client();
    struct Case {
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {login_body("admin", "guava738"), 200, "Login berhasil"},
        {login_body("ADMIN", "guava738"), 200, "Login berhasil"},
        {login_body("  admin  ", " guava738 "), 200, "Login berhasil"},
        {login_body("admin", "Guava738"), 401, "username atau password salah"},
        {login_body("nobody", "guava738"), 401, "username atau password salah"},
        {login_body("spasi", "akhir "), 401, "username atau password salah"},
        {login_body("admin", ""), 401, "username dan password wajib diisi"},
        {login_body("   ", "x"), 401, "username dan password wajib diisi"},
        {"{}", 401, "username dan password wajib diisi"},
        {"null", 401, "username dan password wajib diisi"},
        {"", 400, "Invalid JSON payload: EOF"},
    };
    for (const auto& c : cases) {
        auto res = client.Post("/api/auth/login", c.body);
        EXPECT_EQ(res.status, c.status) << c.body << " -> " << res.body;
        std::string message = res.json().value("message", "");
        EXPECT_EQ(message, c.message) << c.body;
    }
    for (const char* bad : {"{", "[1]", R"({"username": 5, "password": "x"})", R"({"username":"admin","password":true})"}) {
        auto res = client.Post("/api/auth/login", bad);
        EXPECT_EQ(res.status, 400) << bad << " -> " << res.body;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << bad;
    }
}

TEST_F(Auth, StaffPasswordIsHashedAtFirstLoginStudentsStayReadable) {
    Db db(server_->db_path());
    ASSERT_EQ(db.text("SELECT password_hash FROM users WHERE username='guru01'"), "guru-pass");
    EXPECT_EQ(server_->Client().Login("guru01", "guru-pass").status, 200);
    std::string stored = db.text("SELECT password_hash FROM users WHERE username='guru01'");
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    EXPECT_EQ(server_->Client().Login("guru01", "guru-pass").status, 200);
    EXPECT_EQ(server_->Client().Login("guru01", "guru-Pass").status, 401);

    EXPECT_EQ(server_->Client().Login("siswa02", "907518").status, 200);
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='siswa02'"), "907518");
}

TEST_F(Auth, LanOnlyModeAdmitsStudentsByAddress) {
    set_setting("lan_only_mode", "1");
    auto client = server_->Client();
    auto refused = client.Login("siswa03", "907518", {{"X-Forwarded-For", "100.64.0.5"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["message"],
              "Akses Ditolak: Fitur Kunci Jaringan Lokal (LAN-Only) aktif. IP perangkat Anda (100.64.0.5) tidak "
              "terdaftar dalam subnet LAN / Wi-Fi sekolah yang diizinkan.");
    EXPECT_TRUE(refused.header("Set-Cookie").empty());
    EXPECT_EQ(client.Login("siswa03", "907518", {{"X-Forwarded-For", "10.0.0.7"}}).status, 200);
    EXPECT_EQ(client.Login("siswa03", "907518", {{"X-Real-IP", "192.168.1.20"}}).status, 200);
    EXPECT_EQ(client.Login("siswa03", "907518").status, 200);  // 127.0.0.1
    EXPECT_EQ(client.Login("admin", "guava738", {{"X-Forwarded-For", "100.64.0.5"}}).status, 200);
    auto officer = client.Login("mon_pati", "palung640", {{"X-Forwarded-For", "100.64.0.5"}});
    EXPECT_EQ(officer.status, 200);
    EXPECT_EQ(officer.json()["data"]["role"], "monitoring");
    // A wrong password is still a 401, whatever the address.
    EXPECT_EQ(client.Login("siswa03", "salah", {{"X-Forwarded-For", "100.64.0.5"}}).status, 401);

    set_setting("lan_only_mode", "");
    EXPECT_EQ(client.Login("siswa03", "907518", {{"X-Forwarded-For", "100.64.0.5"}}).status, 200);
}

TEST_F(Auth, AccessRulesOnStaffRoutes) {
    const std::string update = R"({"announcement":"Tes"})";
    auto anonymous = server_->Client();
    auto no_cookie = anonymous.Post("/api/admin/settings", update);
    EXPECT_EQ(no_cookie.status, 401);
    EXPECT_EQ(no_cookie.json()["status"], "error");

    auto forged = server_->Client();
    forged.set_cookie("taruvo_session=" + std::string(64, 'a'));
    EXPECT_EQ(forged.Post("/api/admin/settings", update).status, 401);

    struct Case {
        const char* user;
        const char* pass;
        int status;
    } cases[] = {
        {"siswa01", "907518", 403},
        {"mon_semarang", "palung640", 403},
        {"petugas", "petugas-pass", 403},
        {"admin", "guava738", 200},
        {"guru01", "guru-pass", 200},
    };
    for (const auto& c : cases) {
        auto client = server_->Client();
        ASSERT_EQ(client.Login(c.user, c.pass).status, 200) << c.user;
        auto res = client.Post("/api/admin/settings", update);
        EXPECT_EQ(res.status, c.status) << c.user;
        if (c.status == 403) {
            EXPECT_EQ(res.json()["status"], "error");
        }
    }
}

TEST_F(Auth, BearerHeaderWorksLikeTheCookie) {
    auto client = server_->Client();
    ASSERT_EQ(client.Login("admin", "guava738").status, 200);
    std::string token = client.cookie().substr(std::string("taruvo_session=").size());
    auto api = server_->Client();
    EXPECT_EQ(api.Post("/api/admin/settings", "{}", {{"Authorization", "Bearer " + token}}).status, 200);
}

TEST_F(Auth, LogoutRevokesTheCredential) {
    auto client = server_->Client();
    ASSERT_EQ(client.Login("admin", "guava738").status, 200);
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 200);
    auto out = client.Post("/api/auth/logout", "");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.json()["message"], "Logout berhasil");
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 401);
    // Logging out without a credential is harmless.
    EXPECT_EQ(server_->Client().Post("/api/auth/logout", "").status, 200);
}

TEST_F(Auth, DeletedAccountOrChangedRoleTakesEffectAtOnce) {
    Db db(server_->db_path());
    db.exec("INSERT INTO users (username, password_hash, full_name, role) VALUES ('guru02', 'x1', 'Guru Dua', 'teacher')");
    auto client = server_->Client();
    ASSERT_EQ(client.Login("guru02", "x1").status, 200);
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 200);
    db.exec("UPDATE users SET role = 'student' WHERE username = 'guru02'");
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 403);
    db.exec("DELETE FROM users WHERE username = 'guru02'");
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 401);
}

TEST_F(Auth, ExpiredCredentialIsRefused) {
    auto client = server_->Client();
    ASSERT_EQ(client.Login("admin", "guava738").status, 200);
    Db(server_->db_path()).exec("UPDATE auth_sessions SET expires_at = datetime('now', '-1 minute')");
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 401);
}
