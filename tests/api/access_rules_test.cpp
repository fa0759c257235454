// The student ownership rule and the officer region rule, checked on a real
// database before the routes that use them exist.
#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "storage/sqlite/database.hpp"
#include "http/access.hpp"
#include "http/envelope.hpp"
#include "repository/exam_repository.hpp"
#include "repository/user_repository.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"
#include "usecase/auth_usecase.hpp"

using namespace taruvo;

namespace {

// Each test gets a fresh SQLite file in its own temporary directory, migrated with the embedded
// schema. The tests rely on that schema to seed the accounts they name (siswa01, siswa02, siswa06,
// admin and the officers). The guard under test shares the pool with the user repository that
// issues credentials, so a cookie made here is one the guard can resolve.
class AccessRules : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/taruvo-access-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 4);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        // Migration has to come before the raw inserts below, because the tables and the seeded
        // students they select from are created by it.
        ASSERT_TRUE(storage::sqlite::Migrate(*pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
        test::Db db(dir_ + "/cbt.db");
        // The sessions get fixed ids 101, 102 and 106 so the cases can name them. Each INSERT ...
        // SELECT takes the owner's id by username, so an account missing from the seed inserts no
        // row instead of raising an error.
        db.exec(R"(
            INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B1', 'Bank', 1);
            INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'ABCDEF');
            INSERT INTO exam_sessions (id, exam_id, user_id, token_used)
                SELECT 101, 1, id, 'ABCDEF' FROM users WHERE username = 'siswa01';
            INSERT INTO exam_sessions (id, exam_id, user_id, token_used)
                SELECT 102, 1, id, 'ABCDEF' FROM users WHERE username = 'siswa02';
            INSERT INTO exam_sessions (id, exam_id, user_id, token_used)
                SELECT 106, 1, id, 'ABCDEF' FROM users WHERE username = 'siswa06';
        )");
        auto users = storage::sqlite::NewUserRepository(pool_);
        auth_ = usecase::NewAuthUsecase(users);
        users_ = users;
        // The guard resolves the session cookie through the auth usecase and looks up who owns an
        // exam session through the exam repository.
        guard_ = std::make_unique<http::AccessGuard>(auth_, storage::sqlite::NewExamRepository(pool_));
    }
    void TearDown() override {
        // Released before the pool is closed, because the guard's exam repository was built on
        // that pool.
        guard_.reset();
        (void)pool_->close();
        test::RemoveTree(dir_);
    }

    // Issues a new credential for a seeded account on every call, found by username, with an empty
    // Context.
    std::string token_for(const std::string& username) {
        auto user = users_->GetByUsername({}, username);
        EXPECT_TRUE(user.has_value());
        return *auth_->IssueCredential({}, user->ID);
    }

    // What one guard run produced: the refusal's status, and the cabang value left in the call's
    // query.
    struct Outcome {
        int status;  // 0 when the call may go on
        std::string cabang_seen;
    };
    // Sends the credential as the taruvo_session cookie and parses the query into the Call before
    // the guard runs. The query is read back after Check because the guard may rewrite its cabang
    // value.
    Outcome check(const std::string& username, unsigned access, const std::string& path_id, const std::string& query,
                  const std::string& body, http::Guard guard = http::Guard::None) {
        http::Request request;
        request.method = "POST";
        request.raw_query = query;
        request.body = body;
        request.headers.add("Cookie", "taruvo_session=" + token_for(username));
        http::Call call{request, Context{}, http::Query::parse(query), std::nullopt, path_id};
        auto refusal = guard_->Check(call, access, guard);
        return {refusal ? refusal->status : 0, call.query.get("cabang")};
    }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
    std::shared_ptr<repository::UserRepository> users_;
    std::shared_ptr<usecase::AuthUsecase> auth_;
    std::unique_ptr<http::AccessGuard> guard_;
};

}  // namespace

// A student may only name their own session, username or class, whether in the path id, the query
// or the JSON body. Ids that are unknown or not numbers pass through, so the handler is the one
// that reports them.
TEST_F(AccessRules, StudentSessionIdsMustBeTheirOwn) {
    using http::kStudent;
    struct Case {
        const char* what;
        std::string path_id, query, body;
        int status;
    } cases[] = {
        {"own session in path", "101", "", "", 0},
        {"other's session in path", "102", "", "", 403},
        {"other's session in query", "", "session_id=102", "", 403},
        {"own session in query", "", "session_id=101", "", 0},
        {"other's session in body", "", "", R"({"session_id":102,"answers":[]})", 403},
        {"other's session in body as text", "", "", R"({"session_id":"102"})", 403},
        {"own session in body", "", "", R"({"session_id":101})", 0},
        {"own in body, other's in query", "", "session_id=102", R"({"session_id":101})", 403},
        {"no session at all", "", "", "", 0},
        {"unknown session is the handler's", "999", "", "", 0},
        {"non-number is the handler's", "abc", "", "", 0},
        {"own username", "", "username=SISWA01", "", 0},
        {"someone else's username", "", "username=siswa02", "", 403},
        {"someone else's username in body", "", "", R"({"username":"siswa02"})", 403},
        {"own class", "", "class_name=XII%20IPA%201", "", 0},
        {"another class", "", "class_name=XII%20IPA%202", "", 403},
    };
    // Every case runs as siswa01 with student access, and the case text is printed when its status
    // differs.
    for (const auto& c : cases) EXPECT_EQ(check("siswa01", kStudent, c.path_id, c.query, c.body).status, c.status) << c.what;
}

// The access set is a bitmask. kStaff alone refuses both students and officers, kStudent refuses
// admin, and adding kOfficer admits officers while admin still passes.
TEST_F(AccessRules, RolesAgainstAccessSets) {
    using namespace http;
    EXPECT_EQ(check("siswa01", kStaff, "", "", "").status, 403);
    EXPECT_EQ(check("admin", kStudent, "", "", "").status, 403);
    EXPECT_EQ(check("mon_pati", kStaff, "", "", "").status, 403);
    EXPECT_EQ(check("mon_pati", kStaff | kOfficer, "", "", "").status, 0);
    EXPECT_EQ(check("admin", kStaff | kOfficer, "", "", "").status, 0);
}

TEST_F(AccessRules, OfficersAreHeldToTheirRegion) {
    using namespace http;
    // The access set the officer-facing routes use in these checks.
    const unsigned TO = kStaff | kOfficer;
    // A regency officer asking for another region gets their own.
    EXPECT_EQ(check("mon_semarang", TO, "", "cabang=Kab.%20Pati", "").cabang_seen, "Kota Semarang");
    // With no cabang given at all, the guard fills in the officer's own region.
    EXPECT_EQ(check("mon_semarang", TO, "", "", "").cabang_seen, "Kota Semarang");
    // The seeded province account ("Jawa Tengah", the province itself) sees
    // every region and passes any filter through.
    EXPECT_EQ(check("korwil_jateng", TO, "", "cabang=Kab.%20Pati", "").cabang_seen, "Kab. Pati");
    // Officers with a province-wide label, and staff, pass any filter through.
    test::Db(dir_ + "/cbt.db").exec("UPDATE users SET cabang = 'Korwil Jateng' WHERE username = 'mon_banyumas'");
    // Once mon_banyumas carries a province-wide label, it passes the requested region through
    // unchanged.
    EXPECT_EQ(check("mon_banyumas", TO, "", "cabang=Kab.%20Pati", "").cabang_seen, "Kab. Pati");
    EXPECT_EQ(check("admin", TO, "", "cabang=Kab.%20Pati", "").cabang_seen, "Kab. Pati");
    // A second province-wide label, checked the same way on another officer.
    test::Db(dir_ + "/cbt.db").exec("UPDATE users SET cabang = 'Semua Kabupaten / Kota' WHERE username = 'mon_magelang'");
    EXPECT_EQ(check("mon_magelang", TO, "", "cabang=Kab.%20Pati", "").cabang_seen, "Kab. Pati");

    // Session actions: only sessions of students in the officer's region.
    EXPECT_EQ(check("mon_pati", TO, "106", "", "", Guard::OfficerSessionAction).status, 0);
    EXPECT_EQ(check("mon_pati", TO, "101", "", "", Guard::OfficerSessionAction).status, 403);
    EXPECT_EQ(check("mon_semarang", TO, "101", "", "", Guard::OfficerSessionAction).status, 0);
    EXPECT_EQ(check("mon_banyumas", TO, "101", "", "", Guard::OfficerSessionAction).status, 0);
    EXPECT_EQ(check("korwil_jateng", TO, "101", "", "", Guard::OfficerSessionAction).status, 0);
    EXPECT_EQ(check("admin", TO, "101", "", "", Guard::OfficerSessionAction).status, 0);
}
