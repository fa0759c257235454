// Login, logout, the credential, LAN-only admission and the access rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "common/crypto.hpp"
#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// Suite fixture that shares one server across these tests; the shown members seed extra accounts
// and reset the LAN-only switch between tests.
class Auth : public SuiteServer<Auth> {
protected:
    // Runs once before the first test, after the base suite setup has provided server_ and its
    // database, so the inserted rows stay for every test in the suite.
    static void SetUpTestSuite() {
        SuiteServer::SetUpTestSuite();
        // guru01 and petugas start with plain stored passwords. spasi's stored value ends in a
        // space, which LoginEdgeCases shows can never match because submitted passwords are
        // trimmed. guru_hash is stored already hashed, so logging in with its name costs a hash
        // check.
        Db(server_->db_path())
            .exec("INSERT INTO users (username, password_hash, full_name, role) VALUES ('guru01', 'guru-pass', 'Guru', 'teacher');"
                  "INSERT INTO users (username, password_hash, full_name, role, cabang) VALUES ('petugas', 'petugas-pass', 'Petugas', 'cabang', 'Kab. Pati');"
                  "INSERT INTO users (username, password_hash, full_name, role) VALUES ('spasi', 'akhir ', 'Spasi', 'student');"
                  "INSERT INTO users (username, password_hash, full_name, role) VALUES ('guru_hash', '" +
                  taruvo::crypto::hash_password("kapur-tulis") + "', 'Guru Hash', 'teacher');");
    }
    // lan_only_mode is reset after every test, even if the test failed midway, because the server
    // and its settings table are shared by all tests in the suite.
    void TearDown() override { set_setting("lan_only_mode", "0"); }

    // Overwrites the value of an existing settings row. If no row has that key, the UPDATE matches
    // nothing and the call changes nothing.
    static void set_setting(const std::string& key, const std::string& value) {
        Db(server_->db_path()).exec("UPDATE settings SET value = '" + value + "' WHERE key = '" + key + "'");
    }
};

// Serialises the two fields as a compact JSON object. Tests use it to send raw bodies that
// Client().Login cannot produce.
std::string login_body(const std::string& user, const std::string& pass) {
    return nlohmann::json{{"username", user}, {"password", pass}}.dump();
}

// Requests from the test arrive from 127.0.0.1, where the server trusts the
// forwarded address: each test plays its own clients.
HeaderList from(const std::string& address) { return {{"X-Forwarded-For", address}}; }

// Exact text expected with every 429 answer. It goes with the Retry-After value "2" checked in the
// throttling test.
constexpr const char* kThrottled = "Terlalu banyak percobaan login yang gagal. Silakan coba lagi dalam 2 detik.";
// Exact text expected with every 503 answer from the login bound. It goes with Retry-After "1".
constexpr const char* kBusy = "Server sedang sibuk, silakan coba lagi sebentar.";

}  // namespace

TEST_F(Auth, LoginAnswerCarriesPublicFieldsOnly) {
    auto client = server_->Client();
    auto res = client.Login("siswa01", "907518");
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["message"], "Login berhasil");
    std::vector<std::string> keys;
    // Collecting the key names, rather than probing single fields, makes any extra field in data
    // fail the comparison below.
    for (auto& [k, v] : body["data"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "full_name", "role", "class_name", "session_group",
                                              "school", "cabang"}));
    EXPECT_EQ(body["data"]["role"], "student");
    EXPECT_EQ(body["data"]["class_name"], "XII IPA 1");
    // The raw body is searched as text, so even the submitted password value must not be echoed
    // anywhere.
    for (const char* secret : {"password", "password_hash", "gender", "nisn", "907518"})
        EXPECT_EQ(res.body.find(secret), std::string::npos) << secret;

    std::string cookie = res.header("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("taruvo_session=")) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Path=/"), std::string::npos);
    // Only the token's hash is stored.
    std::string token = client.cookie().substr(std::string("taruvo_session=").size());
    // 64 characters is the token length the server hands out; the forged token in
    // AccessRulesOnStaffRoutes copies this length.
    EXPECT_EQ(token.size(), 64u);
    // Looking up the raw token in token_hash must find no row: the column must not hold the token
    // exactly as sent to the client.
    EXPECT_EQ(Db(server_->db_path()).integer("SELECT COUNT(*) FROM auth_sessions WHERE token_hash = '" + token + "'"), 0);
}

// The cases show the login rules. The username is trimmed and compared without case. The password
// is trimmed but compared with case. A field that is blank after trimming, or a missing body,
// gives 401 with the wording for required fields. An empty body gives 400.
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
        // value() with a default gives an empty string when message is absent, so the comparison
        // fails and reports the case instead of throwing.
        std::string message = res.json().value("message", "");
        EXPECT_EQ(message, c.message) << c.body;
    }
    // Unparseable JSON, a non-object, and fields of the wrong type all give 400. Only the fixed
    // prefix is checked, because the parser's detail text varies.
    for (const char* bad : {"{", "[1]", R"({"username": 5, "password": "x"})", R"({"username":"admin","password":true})"}) {
        auto res = client.Post("/api/auth/login", bad);
        EXPECT_EQ(res.status, 400) << bad << " -> " << res.body;
        EXPECT_TRUE(res.json()["message"].get<std::string>().starts_with("Invalid JSON payload: ")) << bad;
    }
}

TEST_F(Auth, StaffPasswordIsHashedAtFirstLoginStudentsStayReadable) {
    Db db(server_->db_path());
    // Precondition: no earlier test has logged in as guru01. Such a login would already have
    // replaced the plain value, and the ASSERT stops the test rather than report misleading
    // results.
    ASSERT_EQ(db.text("SELECT password_hash FROM users WHERE username='guru01'"), "guru-pass");
    EXPECT_EQ(server_->Client().Login("guru01", "guru-pass").status, 200);
    std::string stored = db.text("SELECT password_hash FROM users WHERE username='guru01'");
    // A successful staff login replaces the plain stored password with an Argon2id hash.
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    // The second login must verify against the new hash, and a one-letter case change must still
    // fail.
    EXPECT_EQ(server_->Client().Login("guru01", "guru-pass").status, 200);
    EXPECT_EQ(server_->Client().Login("guru01", "guru-Pass").status, 401);

    EXPECT_EQ(server_->Client().Login("siswa02", "907518").status, 200);
    // The student's stored value is left unchanged after a successful login.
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
    // A refused login must not open a session.
    EXPECT_TRUE(refused.header("Set-Cookie").empty());
    EXPECT_EQ(client.Login("siswa03", "907518", {{"X-Forwarded-For", "10.0.0.7"}}).status, 200);
    // X-Real-IP is honoured as well as X-Forwarded-For.
    EXPECT_EQ(client.Login("siswa03", "907518", {{"X-Real-IP", "192.168.1.20"}}).status, 200);
    EXPECT_EQ(client.Login("siswa03", "907518").status, 200);  // 127.0.0.1
    // The admin and the monitoring officer are admitted from the outside address: LAN-only mode is
    // applied to students by address.
    EXPECT_EQ(client.Login("admin", "guava738", {{"X-Forwarded-For", "100.64.0.5"}}).status, 200);
    auto officer = client.Login("mon_pati", "palung640", {{"X-Forwarded-For", "100.64.0.5"}});
    EXPECT_EQ(officer.status, 200);
    EXPECT_EQ(officer.json()["data"]["role"], "monitoring");
    // A wrong password is still a 401, whatever the address.
    EXPECT_EQ(client.Login("siswa03", "salah", {{"X-Forwarded-For", "100.64.0.5"}}).status, 401);

    // An empty value turns the mode off just as "0" does.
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
    // A well-formed but unknown token gets the same 401 as a missing one.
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
    // A fresh client per account keeps one login's cookie from leaking into the next case.
    for (const auto& c : cases) {
        auto client = server_->Client();
        ASSERT_EQ(client.Login(c.user, c.pass).status, 200) << c.user;
        auto res = client.Post("/api/admin/settings", update);
        EXPECT_EQ(res.status, c.status) << c.user;
        // Only refusals are checked for the error status. A 200 body's shape is not this test's
        // concern.
        if (c.status == 403) {
            EXPECT_EQ(res.json()["status"], "error");
        }
    }
}

TEST_F(Auth, BearerHeaderWorksLikeTheCookie) {
    auto client = server_->Client();
    ASSERT_EQ(client.Login("admin", "guava738").status, 200);
    // The bare token, without the cookie name, is what goes after "Bearer ".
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
    // Max-Age=0 tells the browser to drop the cookie at once.
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    // The same client is refused afterwards, so the session no longer authorises requests.
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 401);
    // Logging out without a credential is harmless.
    EXPECT_EQ(server_->Client().Post("/api/auth/logout", "").status, 200);
}

// Role and existence are read on each request, so changes apply without a new login. Demoting the
// account gives 403 and deleting it gives 401.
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
    // There is no WHERE clause, so every session row in the suite database is expired. The later
    // tests log in afresh, so they are unaffected.
    Db(server_->db_path()).exec("UPDATE auth_sessions SET expires_at = datetime('now', '-1 minute')");
    EXPECT_EQ(client.Post("/api/admin/settings", "{}").status, 401);
}

// After five failures for one name from one address the next attempt, even
// with the right password, is refused with 429 until the wait is over; the
// same name elsewhere and another name from there are not held up.
TEST_F(Auth, RepeatedFailuresForOneNameAndAddressAreRefusedFor429) {
    auto client = server_->Client();
    for (int i = 0; i < 5; ++i) {
        auto res = client.Login("siswa04", "salah", from("10.20.0.1"));
        EXPECT_EQ(res.status, 401) << "failure " << i + 1 << ": " << res.body;
    }
    for (const char* password : {"salah", "907518"}) {
        // The leading space and capitals still count as siswa04, so the failure count is kept
        // under the normalised name.
        auto refused = client.Login(" SISWA04", password, from("10.20.0.1"));
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_EQ(refused.json()["status"], "error");
        EXPECT_EQ(refused.json()["message"], kThrottled);
        EXPECT_EQ(refused.header("Retry-After"), "2");
        EXPECT_TRUE(refused.header("Set-Cookie").empty());
    }
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* address;
        int status;
    } others[] = {
        {"same name, other address, wrong", "siswa04", "salah", "10.20.0.2", 401},
        {"same name, other address, right", "siswa04", "907518", "10.20.0.2", 200},
        {"other name, same address, wrong", "siswa05", "salah", "10.20.0.1", 401},
        {"other name, same address, right", "siswa05", "907518", "10.20.0.1", 200},
    };
    // Each case uses a name–address pair that has not failed before, so none of them starts with a
    // failure count.
    for (const auto& c : others) EXPECT_EQ(client.Login(c.user, c.password, from(c.address)).status, c.status) << c.what;
}

TEST_F(Auth, SuccessfulLoginStartsTheFailureCountAfresh) {
    auto client = server_->Client();
    // Four failures, one short of the five that trigger the refusal.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(client.Login("siswa06", "salah", from("10.20.1.1")).status, 401);
    ASSERT_EQ(client.Login("siswa06", "907518", from("10.20.1.1")).status, 200);
    // Had the success not reset the count, the second failure here would be the sixth in a row and
    // already get 429.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.Login("siswa06", "salah", from("10.20.1.1")).status, 401) << "failure " << i + 1 << " after";
    // The sixth failure since the reset is refused.
    EXPECT_EQ(client.Login("siswa06", "salah", from("10.20.1.1")).status, 429);
}

TEST_F(Auth, StudentWhoMistypesTwiceIsNeverHeldUp) {
    auto client = server_->Client();
    // Three rounds make six failures in all. Without a reset at each success, the second failure
    // of the last round would get 429.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(client.Login("siswa02", "90751", from("192.168.7.7")).status, 401);
        EXPECT_EQ(client.Login("siswa02", "907581", from("192.168.7.7")).status, 401);
        auto res = client.Login("siswa02", "907518", from("192.168.7.7"));
        EXPECT_EQ(res.status, 200) << "round " << round << ": " << res.body;
    }
}

// A flood of wrong logins from many addresses (so no throttle applies) while
// the health check is polled. Password checks that cost an Argon2id
// operation (staff names, and unknown names, which must cost the same) are
// bounded: the excess is refused at once with 503, so request threads stay
// free and the health check keeps answering while the flood runs. Students'
// readable passwords never meet that bound.
TEST_F(Auth, LoginFloodIsBoundedAndHealthKeepsAnswering) {
    // hardware_concurrency() may return 0, so it is raised to at least 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // For example, 4 cores give 2 * max(8, 4) = 16 clients, and 1 core gives 2 * max(2, 4) = 8.
    const int clients = static_cast<int>(2 * std::max(2 * cores, 4u));  // twice the request threads
    constexpr int kAttemptsEach = 2;
    struct Case {
        const char* what;
        const char* user;
        bool argon2;  // costs an Argon2id operation, so the bound applies
    } cases[] = {
        {"staff name", "guru_hash", true},
        {"unknown name", "tidak-terdaftar", true},
        {"student name", "siswa01", false},
    };
    // Each case gets its own address block 10.40.<block>.<n>. With only two attempts per client
    // address, no name–address pair reaches five failures, so no 429 can occur.
    int address_block = 0;
    for (const auto& c : cases) {
        ++address_block;
        // Counts flooder threads currently inside Login. The watcher reads it to tell whether a
        // health poll overlapped the flood.
        std::atomic<int> logins_in_flight = 0;
        std::atomic<bool> flood_over = false;
        auto flood = [&](int client_number) {
            auto client = server_->Client();
            std::vector<HttpResult> answers;
            std::string address = "10.40." + std::to_string(address_block) + "." + std::to_string(client_number);
            for (int i = 0; i < kAttemptsEach; ++i) {
                ++logins_in_flight;
                answers.push_back(client.Login(c.user, "tebakan-" + std::to_string(i), from(address)));
                --logins_in_flight;
            }
            return answers;
        };
        std::vector<std::future<std::vector<HttpResult>>> flooders;
        // std::launch::async gives each flooder its own thread, so all the requests really are
        // concurrent.
        for (int i = 0; i < clients; ++i) flooders.push_back(std::async(std::launch::async, flood, i));
        auto watcher = std::async(std::launch::async, [&] {
            auto client = server_->Client();
            int answered_during_flood = 0;
            std::vector<int> statuses;
            // Polls health repeatedly until the main thread has collected every flooder's answers.
            while (!flood_over) {
                bool during = logins_in_flight > 0;
                statuses.push_back(client.Get("/api/health").status);
                // A poll counts only if logins were in flight both before and after it, so it
                // surely overlapped the flood.
                if (during && logins_in_flight > 0) ++answered_during_flood;
            }
            return std::pair(answered_during_flood, statuses);
        });

        int busy = 0;
        for (auto& flooder : flooders)
            for (const auto& answer : flooder.get()) {
                // Every answer must be either a bounded refusal with its exact message and
                // Retry-After, or an ordinary 401.
                if (answer.status == 503) {
                    ++busy;
                    EXPECT_EQ(answer.json()["message"], kBusy) << c.what;
                    EXPECT_EQ(answer.header("Retry-After"), "1") << c.what;
                } else {
                    EXPECT_EQ(answer.status, 401) << c.what << ": " << answer.body;
                }
            }
        // Set only after every flooder has been joined, so the watcher keeps polling for the whole
        // flood.
        flood_over = true;
        auto [answered_during_flood, health_statuses] = watcher.get();

        for (int status : health_statuses) EXPECT_EQ(status, 200) << c.what;
        // Argon2id cases must show at least one 503 and a health answer during the flood.
        // Students' plain checks must never be refused as busy.
        if (c.argon2) {
            EXPECT_GT(busy, 0) << c.what << ": the excess must be refused, not queued";
            EXPECT_GT(answered_during_flood, 0) << c.what;
        } else {
            EXPECT_EQ(busy, 0) << c.what;
        }
    }
    // The flood held nobody up afterwards.
    EXPECT_EQ(server_->Client().Login("guru_hash", "kapur-tulis").status, 200);
}
