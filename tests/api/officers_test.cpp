// Regional officer accounts and administrator passwords: creating, listing,
// deleting and resetting officers, changing an administrator's password, and
// who may do it. Passwords set here are stored as Argon2id hashes only.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repository/user_repository.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"
#include "usecase/password_hasher.hpp"
#include "usecase/user_usecase.hpp"

using namespace taruvo::test;
using nlohmann::json;

namespace {

// Collection route for regional officers; the per-officer routes append "/<id>" for deletion and
// "/<id>/reset-password" for a password reset.
constexpr const char* kOfficers = "/api/admin/regional-officers";
// Administrator password route, taking a JSON body with id, old_password and new_password, as
// change_body builds it.
constexpr const char* kChangeAdminPassword = "/api/admin/users/change-password";

// True only when the login route answers 200; a wrong password, an unknown user or any other
// refusal all count as a failed login.
bool logs_in(const TestServer& server, const std::string& username, const std::string& password) {
    return server.Client().Login(username, password).status == 200;
}

// Reads the stored password column straight from the server's database file, so tests can check
// what was written: an Argon2id hash, or a value still stored as typed.
std::string stored_password(const TestServer& server, const std::string& username) {
    return Db(server.db_path()).text("SELECT password_hash FROM users WHERE username = '" + username + "'");
}

// Row id of a user looked up by username; tests use it to build per-officer paths and the id
// member of password-change bodies.
long long user_id(const TestServer& server, const std::string& username) {
    return Db(server.db_path()).integer("SELECT id FROM users WHERE username = '" + username + "'");
}

// The reply's "message" member, or an empty string when the reply has no such member, so a wrong
// answer fails on its text.
std::string message_of(const HttpResult& res) { return res.json().value("message", ""); }

// The server behind this fixture is set up once per test suite, so every test here sees the
// officers and password changes that earlier tests in the suite made.
class Officers : public SuiteServer<Officers> {};

}  // namespace

// The username arrives padded with spaces. The reply shows it trimmed, full_name falls back to
// that trimmed username and cabang to the all-regions label, and logging in with the default
// officer password proves that default was hashed and stored.
TEST_F(Officers, CreateWithOnlyUsernameGetsDefaultsAndTheDefaultPassword) {
    auto admin = Admin();
    auto res = admin.Post(kOfficers, R"({"username": "  petugas_baru "})");
    ASSERT_EQ(res.status, 201) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["message"], "Akun pengawas wilayah berhasil dibuat");
    const auto& data = body["data"];
    EXPECT_GT(data["id"].get<long long>(), 0);
    EXPECT_EQ(data["username"], "petugas_baru");
    EXPECT_EQ(data["full_name"], "petugas_baru");
    EXPECT_EQ(data["cabang"], "Semua Kabupaten / Kota");
    EXPECT_EQ(data["role"], "monitoring");
    EXPECT_FALSE(data.contains("password"));
    // Searching the raw body, not just the parsed data, catches a hash or the default password
    // leaking under any member name.
    EXPECT_EQ(res.body.find("argon2"), std::string::npos) << res.body;
    EXPECT_EQ(res.body.find("palung640"), std::string::npos) << res.body;

    EXPECT_TRUE(stored_password(*server_, "petugas_baru").starts_with("$argon2id$"));
    auto login = server_->Client().Login("petugas_baru", "palung640");
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.json()["data"]["role"], "monitoring");
}

// Whitespace is trimmed from full_name, cabang and the password, while school is stored exactly as
// sent.
TEST_F(Officers, CreateWithPasswordLogsInWithExactlyThatPasswordStoredAsHash) {
    auto admin = Admin();
    auto res = admin.Post(kOfficers, json{{"username", "petugas_demak"},
                                          {"full_name", " Petugas Demak "},
                                          {"school", " Wilayah Demak "},
                                          {"cabang", " Kab. Demak "},
                                          {"password_hash", " Rahasia-99 "}}
                                         .dump());
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.json()["data"]["full_name"], "Petugas Demak");
    EXPECT_EQ(res.json()["data"]["school"], " Wilayah Demak ");  // the school is kept as typed
    EXPECT_EQ(res.json()["data"]["cabang"], "Kab. Demak");

    std::string stored = stored_password(*server_, "petugas_demak");
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    EXPECT_EQ(stored.find("Rahasia-99"), std::string::npos);
    // The padded password works only in its trimmed form; a change of letter case or the default
    // officer password is refused, so the hash is of exactly that string.
    EXPECT_TRUE(logs_in(*server_, "petugas_demak", "Rahasia-99"));
    EXPECT_FALSE(logs_in(*server_, "petugas_demak", "rahasia-99"));
    EXPECT_FALSE(logs_in(*server_, "petugas_demak", "palung640"));
}

// Username refusals happen before any write. The duplicate check ignores letter case and
// surrounding spaces, and applies across students, administrators and officers alike.
TEST_F(Officers, CreateRefusals) {
    auto admin = Admin();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "username akun pengawas wajib diisi"},
        {R"({"username": "   ", "password_hash": "x"})", "username akun pengawas wajib diisi"},
        // Taken by a student, by the administrator, by a seeded officer: letter case is ignored.
        {R"({"username": "SISWA01"})", "username sudah digunakan, silakan pilih username lain"},
        {R"({"username": " Admin "})", "username sudah digunakan, silakan pilih username lain"},
        {R"({"username": "mon_PATI"})", "username sudah digunakan, silakan pilih username lain"},
    };
    for (const auto& [body, message] : cases) {
        auto res = admin.Post(kOfficers, body);
        EXPECT_EQ(res.status, 400) << body << " -> " << res.body;
        EXPECT_EQ(message_of(res), message) << body;
    }
    // Bodies that do not parse, or whose members have the wrong type, get the "Invalid payload: "
    // prefix followed by parser detail, so only the prefix is compared.
    for (const char* bad : {"{", "[1]", R"({"username": 5})", R"({"username": "ok", "password_hash": true})"}) {
        auto res = admin.Post(kOfficers, bad);
        EXPECT_EQ(res.status, 400) << bad << " -> " << res.body;
        EXPECT_TRUE(message_of(res).starts_with("Invalid payload: ")) << bad << " -> " << res.body;
    }
    // The body with username "ok" had a non-string password, so no row may exist for it; the
    // refused "SISWA01" must also have left the student's role as it was.
    Db db(server_->db_path());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE username = 'ok'"), 0);
    EXPECT_EQ(db.text("SELECT role FROM users WHERE username = 'siswa01'"), "student");
}

TEST_F(Officers, DeleteRemovesOfficersOnly) {
    auto admin = Admin();
    ASSERT_EQ(admin.Post(kOfficers, R"({"username": "petugas_hapus"})").status, 201);
    const long long officer = user_id(*server_, "petugas_hapus");
    const long long student = user_id(*server_, "siswa02");
    const long long administrator = user_id(*server_, "admin");

    // Deleting a student's or the administrator's id still answers 200 with the success message,
    // but the row counts below show that nothing was removed.
    for (long long id : {student, administrator}) {
        auto res = admin.Delete(std::string(kOfficers) + "/" + std::to_string(id));
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(message_of(res), "Akun pengawas wilayah berhasil dihapus");
    }
    auto res = admin.Delete(std::string(kOfficers) + "/" + std::to_string(officer));
    EXPECT_EQ(res.status, 200) << res.body;

    Db db(server_->db_path());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE id = " + std::to_string(student)), 1);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE id = " + std::to_string(administrator)), 1);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE id = " + std::to_string(officer)), 0);

    // Ids that are not whole numbers are refused before any lookup, including one with a numeric
    // prefix such as "1x".
    for (const char* bad : {"abc", "1x"}) {
        auto refused = admin.Delete(std::string(kOfficers) + "/" + bad);
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_EQ(message_of(refused), "Invalid officer ID");
    }
}

TEST_F(Officers, ResetPasswordThenLogin) {
    auto admin = Admin();
    ASSERT_EQ(admin.Post(kOfficers, R"({"username": "petugas_reset", "password_hash": "awal-123"})").status, 201);
    const std::string reset = std::string(kOfficers) + "/" + std::to_string(user_id(*server_, "petugas_reset")) +
                              "/reset-password";

    // Whoever was signed in with the old password is signed out by the reset.
    auto officer = LoggedIn("petugas_reset", "awal-123");
    // A second officer, signed in before the reset, shows that the reset ends only the reset
    // account's logins.
    auto other_officer = LoggedIn("mon_pati", "palung640");
    ASSERT_EQ(officer.Get("/api/admin/monitoring/regional").status, 200);

    // The new password is sent padded, and the login below succeeds with the trimmed text, so the
    // reset trims just as creation does.
    auto res = admin.Post(reset, R"({"password": "  ganti-456 "})");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(message_of(res), "Password akun pengawas berhasil diperbarui");
    EXPECT_EQ(officer.Get("/api/admin/monitoring/regional").status, 401);
    EXPECT_EQ(other_officer.Get("/api/admin/monitoring/regional").status, 200);
    // The administrator's own session survives an officer reset.
    EXPECT_EQ(admin.Get(kOfficers).status, 200);
    EXPECT_TRUE(stored_password(*server_, "petugas_reset").starts_with("$argon2id$"));
    EXPECT_TRUE(logs_in(*server_, "petugas_reset", "ganti-456"));
    EXPECT_FALSE(logs_in(*server_, "petugas_reset", "awal-123"));

    // No password, or a body that is not JSON: the default officer password.
    for (const char* body : {"{}", "not json"}) {
        // Neither an empty object nor a body that is not JSON is refused; both set the default
        // officer password.
        ASSERT_EQ(admin.Post(reset, body).status, 200) << body;
        EXPECT_TRUE(logs_in(*server_, "petugas_reset", "palung640")) << body;
    }

    // The administrator's id is not an officer's: nothing changes.
    const std::string admin_before = stored_password(*server_, "admin");
    // A reset aimed at the administrator's id answers 200 yet leaves the stored hash as read
    // before it.
    EXPECT_EQ(admin.Post(std::string(kOfficers) + "/" + std::to_string(user_id(*server_, "admin")) + "/reset-password",
                         R"({"password": "bukan-admin"})")
                  .status,
              200);
    EXPECT_EQ(stored_password(*server_, "admin"), admin_before);

    // A non-numeric id in the middle of the path is refused with the same message as on deletion.
    auto refused = admin.Post(std::string(kOfficers) + "/x/reset-password", "{}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(message_of(refused), "Invalid officer ID");
}

// Officers may have role monitoring or cabang, and gender and nisn come back as empty strings.
TEST_F(Officers, ListsAreOrderedAndCarryNoPassword) {
    auto admin = Admin();
    auto res = admin.Get(kOfficers);
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    const auto& officers = body["data"];
    ASSERT_TRUE(officers.is_array()) << res.body;
    EXPECT_EQ(body["total"].get<size_t>(), officers.size());

    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& officer : officers) {
        EXPECT_TRUE(officer["role"] == "monitoring" || officer["role"] == "cabang") << officer.dump();
        EXPECT_FALSE(officer.contains("password")) << officer.dump();
        EXPECT_EQ(officer["gender"], "");
        EXPECT_EQ(officer["nisn"], "");
        order.emplace_back(officer["cabang"].get<std::string>(), officer["username"].get<std::string>());
    }
    // std::is_sorted compares the (cabang, username) pairs lexicographically, so the region
    // decides the order and the username only breaks ties within a region.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The province account (Jawa Tengah) sorts before the Kab. and Kota regions.
    std::vector<std::string> seeded;
    // Picks the seeded accounts out in list order. "Jawa Tengah" comes first because byte order
    // puts 'J' before the 'K' of "Kab." and "Kota".
    for (const auto& [region, username] : order)
        if (username == "korwil_jateng" || username.starts_with("mon_")) seeded.push_back(username);
    EXPECT_EQ(seeded, (std::vector<std::string>{"korwil_jateng", "mon_banyumas", "mon_magelang", "mon_pati",
                                                "mon_semarang", "mon_surakarta"}));

    // The administrators' list starts with the seeded admin and holds only accounts with role
    // admin.
    auto admins = admin.Get("/api/admin/users");
    ASSERT_EQ(admins.status, 200) << admins.body;
    const auto admins_body = admins.json();
    const auto& accounts = admins_body["data"];
    ASSERT_TRUE(accounts.is_array());
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(accounts[0]["username"], "admin");
    for (const auto& account : accounts) {
        EXPECT_EQ(account["role"], "admin");
        EXPECT_FALSE(account.contains("password"));
    }

    // Scans the raw bodies of both lists for the word password, the hash prefix and the seeded
    // officer and administrator passwords.
    for (const auto* list : {&res, &admins}) {
        for (const char* secret : {"password", "argon2", "palung640", "guava738"})
            EXPECT_EQ(list->body.find(secret), std::string::npos) << secret << " in " << list->body;
    }
}

// Every management route is tried by an officer and a student, each expecting 403, and by a client
// with no login, expecting 401.
TEST_F(Officers, OnlyStaffMayManageAccounts) {
    const std::string officer_path = std::string(kOfficers) + "/" + std::to_string(user_id(*server_, "mon_semarang"));
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", kOfficers},
        {"POST", kOfficers},
        {"DELETE", officer_path},
        {"POST", officer_path + "/reset-password"},
        {"GET", "/api/admin/users"},
        {"POST", kChangeAdminPassword},
    };
    auto officer = LoggedIn("mon_pati", "palung640");
    auto student = LoggedIn("siswa03", "907518");
    auto nobody = server_->Client();
    // Read before the calls so that the final comparison proves none of them touched the
    // administrator's password.
    const std::string before = stored_password(*server_, "admin");
    for (const auto& [method, path] : routes) {
        // The POST body carries both a username and a new_password, so a route that skipped the
        // role check would have something to create or change; the checks below prove nothing was.
        const std::string body = method == "POST" ? R"({"username": "penyusup", "new_password": "penyusup"})" : "";
        EXPECT_EQ(officer.Send(method, path, body).status, 403) << method << " " << path;
        EXPECT_EQ(student.Send(method, path, body).status, 403) << method << " " << path;
        EXPECT_EQ(nobody.Send(method, path, body).status, 401) << method << " " << path;
    }
    Db db(server_->db_path());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE username = 'penyusup'"), 0);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE username = 'mon_semarang'"), 1);
    EXPECT_EQ(stored_password(*server_, "admin"), before);
}

namespace {

// Changes the administrator's password, so it has a server of its own.
class AdminPassword : public SuiteServer<AdminPassword> {
protected:
    // Adds a second administrator whose password column holds plain text rather than a hash. Tests
    // use it to show that a value stored as typed is compared as typed, and is replaced by a hash
    // once changed.
    static void SetUpTestSuite() {
        SuiteServer::SetUpTestSuite();
        Db(server_->db_path())
            .exec("INSERT INTO users (username, password_hash, full_name, role) "
                  "VALUES ('admin_kedua', 'plain-lama', 'Admin Kedua', 'admin')");
    }
};

// Serializes a change request. An id of 0 and an empty old password are sent as they are, and the
// tests show the server then targets the first administrator and skips the old-password check.
std::string change_body(long long id, const std::string& old_password, const std::string& new_password) {
    return json{{"id", id}, {"old_password", old_password}, {"new_password", new_password}}.dump();
}

}  // namespace

TEST_F(AdminPassword, RefusalsChangeNothing) {
    auto admin = Admin();  // this login turns the seeded value into a hash
    const long long student = user_id(*server_, "siswa01");
    const long long second = user_id(*server_, "admin_kedua");
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    // The new password is trimmed before the length rule, so "  abc  " counts as three characters,
    // under the minimum of four. The right old password with a leading space is refused, so the
    // old password is compared untrimmed. An id sent as a string is a type error, reported as an
    // invalid JSON payload.
    const std::vector<Case> cases = {
        {change_body(0, "", "  abc  "), 400, "password baru minimal 4 karakter"},
        {change_body(student, "", "siswa-baru"), 400, "hanya akun role admin yang dapat diubah"},
        {change_body(987654, "", "tidak-ada"), 400, "akun admin tidak ditemukan"},
        // Against a stored hash and against a value still stored as typed.
        {change_body(0, "guava739", "kunci-baru"), 400, "password lama tidak sesuai"},
        {change_body(0, " guava738", "kunci-baru"), 400, "password lama tidak sesuai"},
        {change_body(second, "plain-lam", "kunci-baru"), 400, "password lama tidak sesuai"},
        {"not json", 400, "Invalid JSON payload"},
        {R"({"id": "1", "new_password": "kunci-baru"})", 400, "Invalid JSON payload"},
    };
    for (const auto& c : cases) {
        auto res = admin.Post(kChangeAdminPassword, c.body);
        EXPECT_EQ(res.status, c.status) << c.body << " -> " << res.body;
        EXPECT_EQ(message_of(res), c.message) << c.body;
    }
    // After every refusal, the administrator still logs in with the original password, and the
    // second administrator's plain value and the student's stored value are unchanged.
    EXPECT_TRUE(logs_in(*server_, "admin", "guava738"));
    EXPECT_EQ(stored_password(*server_, "admin_kedua"), "plain-lama");
    EXPECT_EQ(stored_password(*server_, "siswa01"), "907518");
}

// Id 0 with no old password changes the first administrator, not admin_kedua, and the new password
// is trimmed before it is hashed.
TEST_F(AdminPassword, ChangeWithoutIdOrOldPasswordChangesTheFirstAdministrator) {
    auto admin = Admin();
    auto res = admin.Post(kChangeAdminPassword, R"({"id": 0, "new_password": "  kunci-baru-1 "})");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(message_of(res),
              "Password admin berhasil diperbarui. Silakan gunakan password baru ini saat masuk ke sistem.");
    std::string stored = stored_password(*server_, "admin");
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    EXPECT_TRUE(logs_in(*server_, "admin", "kunci-baru-1"));
    EXPECT_FALSE(logs_in(*server_, "admin", "guava738"));
    EXPECT_EQ(stored_password(*server_, "admin_kedua"), "plain-lama");

    // The right old password, checked against the stored hash, changes it back.
    const long long first = user_id(*server_, "admin");
    // Restores the original password, and this change succeeds only because the old password
    // matches the newly stored hash.
    ASSERT_EQ(admin.Post(kChangeAdminPassword, change_body(first, "kunci-baru-1", "guava738")).status, 200);
    EXPECT_TRUE(logs_in(*server_, "admin", "guava738"));

    // And a value still stored as typed is checked as it is.
    const long long second = user_id(*server_, "admin_kedua");
    // The stored plain value is matched as typed and then replaced by an Argon2id hash.
    ASSERT_EQ(admin.Post(kChangeAdminPassword, change_body(second, "plain-lama", "kedua-baru")).status, 200);
    EXPECT_TRUE(stored_password(*server_, "admin_kedua").starts_with("$argon2id$"));
    EXPECT_TRUE(logs_in(*server_, "admin_kedua", "kedua-baru"));
}

// A changed password ends the account's other logins, but not the login
// that changed it.
TEST_F(AdminPassword, AChangeEndsTheOtherLoginsOfThatAccount) {
    // Inserted with a password stored as typed, so this account can log in without any hashing
    // first.
    Db(server_->db_path())
        .exec("INSERT INTO users (username, password_hash, full_name, role) "
              "VALUES ('admin_ketiga', 'ketiga-lama', 'Admin Ketiga', 'admin')");
    auto changing = Admin();
    auto elsewhere = Admin();
    auto third = LoggedIn("admin_ketiga", "ketiga-lama");
    const long long first = user_id(*server_, "admin");

    // The client that made the change stays signed in, a second login to the same account gets
    // 401, and a different administrator account is unaffected.
    ASSERT_EQ(changing.Post(kChangeAdminPassword, change_body(first, "guava738", "kunci-ganti-2")).status, 200);
    EXPECT_EQ(changing.Get("/api/admin/users").status, 200);
    EXPECT_EQ(elsewhere.Get("/api/admin/users").status, 401);
    EXPECT_EQ(third.Get("/api/admin/users").status, 200);  // another account

    // Changing another administrator's password ends all of that one's logins.
    const long long third_id = user_id(*server_, "admin_ketiga");
    // Another administrator's password may be changed with an empty old password; this ends every
    // login of that account, while the changer's own session goes on.
    ASSERT_EQ(changing.Post(kChangeAdminPassword, change_body(third_id, "", "ketiga-baru")).status, 200);
    EXPECT_EQ(third.Get("/api/admin/users").status, 401);
    EXPECT_EQ(changing.Get("/api/admin/users").status, 200);

    // Restores the original password, since the other tests in this suite log in with it.
    ASSERT_EQ(changing.Post(kChangeAdminPassword, change_body(first, "", "guava738")).status, 200);
    EXPECT_TRUE(logs_in(*server_, "admin", "guava738"));
}

namespace {

// Answers as the hashing pool does when every place is taken by logins.
class BusyHasher final : public taruvo::usecase::PasswordHasher {
public:
    // Both methods ignore their inputs and return the same Unavailable error, carrying the
    // server-busy message and a one-second duration.
    taruvo::Result<bool> Verify(const std::optional<std::string>&, const std::string&,
                                std::chrono::milliseconds) override {
        return busy();
    }
    taruvo::Result<std::string> Hash(const std::string&) override { return busy(); }

private:
    // Returns std::unexpected, so the one helper converts into either method's Result type.
    static std::unexpected<taruvo::Error> busy() {
        return taruvo::fail({taruvo::ErrorKind::Unavailable, taruvo::usecase::kServerBusy, std::chrono::seconds(1)});
    }
};

// The use case on a real database while no password can be hashed.
class AccountsWhileHashingIsBusy : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX inside the array itself, so the template must be a writable
        // char array and not a string literal; each test gets a directory of its own.
        char tmpl[] = "/tmp/taruvo-accounts-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = taruvo::storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 2);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        ASSERT_TRUE(taruvo::storage::sqlite::Migrate(*pool_, taruvo::storage::sqlite::EmbeddedSchema(), {}).has_value());
        // The use case gets the BusyHasher, so any step that must hash or verify a password fails.
        // The default officer password is set, so that creating an officer without one still
        // reaches the hasher.
        users_ = taruvo::usecase::NewUserUsecase({.users = taruvo::storage::sqlite::NewUserRepository(pool_),
                                                  .hasher = std::make_shared<BusyHasher>(),
                                                  .officer_default_password = "palung640"});
    }
    // The use case, whose repository was built on pool_, is released before the pool is closed and
    // the directory removed.
    void TearDown() override {
        users_.reset();
        (void)pool_->close();
        RemoveTree(dir_);
    }

    // An ASSERT in a void helper returns only from the helper, so the calling test continues after
    // a failure; the error members are read only once a missing value has been confirmed.
    static void expect_busy(const taruvo::Status& outcome) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, taruvo::ErrorKind::Unavailable);
        EXPECT_EQ(outcome.error().message, taruvo::usecase::kServerBusy);
    }

    std::string dir_;
    std::shared_ptr<taruvo::storage::sqlite::Pool> pool_;
    std::shared_ptr<taruvo::usecase::UserUsecase> users_;
};

}  // namespace

// Stored values are read before the calls and compared after them, showing that a busy hasher
// leads to no insert and no update. Each call must return the busy error, not success or another
// kind.
TEST_F(AccountsWhileHashingIsBusy, NothingIsWrittenAndTheBusyErrorIsReturned) {
    Db db(dir_ + "/cbt.db");
    const std::string officer_before = db.text("SELECT password_hash FROM users WHERE username = 'mon_pati'");
    const std::string admin_before = db.text("SELECT password_hash FROM users WHERE username = 'admin'");

    taruvo::repository::User officer;
    officer.Username = "petugas_sibuk";
    expect_busy(users_->CreateRegionalOfficer({}, officer));
    // The id of mon_pati is taken from this fresh database, so the reset targets a real officer
    // and can fail only at hashing.
    expect_busy(users_->ResetRegionalOfficerPassword({}, db.integer("SELECT id FROM users WHERE username = 'mon_pati'"),
                                                     "baru-sekali"));
    expect_busy(users_->ChangeAdminPassword({}, {db.integer("SELECT id FROM users WHERE username = 'admin'"), "",
                                                 "kunci-baru", ""}));

    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE username = 'petugas_sibuk'"), 0);
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username = 'mon_pati'"), officer_before);
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username = 'admin'"), admin_before);
}
