// The login's password check on a real database with the real hashing pool,
// watched through a hasher that counts what it is asked to do: every failure
// that could tell a staff name from an unknown one costs one Argon2id
// operation, students never touch the pool, and a throttled attempt costs
// nothing.
#include <gtest/gtest.h>

#include <mutex>

#include "common/crypto.hpp"
#include "storage/sqlite/database.hpp"
#include "repository/user_repository.hpp"
#include "storage/sqlite/repositories.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"
#include "usecase/login_usecase.hpp"

using namespace taruvo;

namespace {

// Passes every call on to the real hasher and counts it.
class CountingHasher final : public usecase::PasswordHasher {
public:
    // Wraps the real pooled hasher, so every verification and hash still does its full work.
    explicit CountingHasher(std::shared_ptr<usecase::PasswordHasher> real) : real_(std::move(real)) {}

    // Counts the call as a stored-hash check when an account hash is given, otherwise as a dummy
    // check. The lock covers only the count, so the wrapper never serialises the hashing itself.
    Result<bool> Verify(const std::optional<std::string>& stored_hash, const std::string& typed,
                        std::chrono::milliseconds patience) override {
        {
            std::lock_guard lock(mutex_);
            ++(stored_hash ? counts_.stored : counts_.dummy);
        }
        return real_->Verify(stored_hash, typed, patience);
    }
    Result<std::string> Hash(const std::string& password) override {
        {
            std::lock_guard lock(mutex_);
            ++counts_.hashed;
        }
        return real_->Hash(password);
    }

    struct Counts {
        int stored = 0;  // verifications against an account's hash
        int dummy = 0;   // verifications against the dummy hash
        int hashed = 0;  // new hashes made
        bool operator==(const Counts&) const = default;
    };
    // Returns the counts since the last call and resets them to zero, so each case sees only its
    // own work.
    Counts take() {
        std::lock_guard lock(mutex_);
        return std::exchange(counts_, {});
    }

private:
    std::shared_ptr<usecase::PasswordHasher> real_;
    std::mutex mutex_;
    Counts counts_;
};

// Lets gtest print Counts when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& out, const CountingHasher::Counts& c) {
    return out << "{stored " << c.stored << ", dummy " << c.dummy << ", hashed " << c.hashed << "}";
}

class LoginCheck : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/taruvo-login-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = storage::sqlite::InitDB(dir_ + "/cbt.db", 2000, 4);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        // The embedded schema is applied with its seed accounts, which the cases below log in as.
        ASSERT_TRUE(storage::sqlite::Migrate(*pool_, storage::sqlite::EmbeddedSchema(), {}).has_value());
        // guru_hash gets a real hash, so its logins take the stored-hash path.
        test::Db(dir_ + "/cbt.db")
            .exec("INSERT INTO users (username, password_hash, full_name, role) VALUES ('guru_hash', '" +
                  crypto::hash_password("kapur-tulis") + "', 'Guru', 'teacher')");
        hasher_ = std::make_shared<CountingHasher>(usecase::NewPooledPasswordHasher(1, 2));
        login_ = usecase::NewLoginUsecase(storage::sqlite::NewUserRepository(pool_), hasher_,
                                          std::make_shared<usecase::LoginThrottle>());
    }
    void TearDown() override {
        // The usecase goes first because it holds the hasher and the repository over the pool.
        login_.reset();
        hasher_.reset();
        (void)pool_->close();
        test::RemoveTree(dir_);
    }

    Result<repository::User> login(const std::string& name, const std::string& password,
                                   const std::string& address = "10.1.1.1") {
        return login_->Login({}, {name, password, address});
    }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
    std::shared_ptr<CountingHasher> hasher_;
    std::shared_ptr<usecase::LoginUsecase> login_;
};

}  // namespace

// The cases run in order and share state. The admin's first right login replaces its plain stored
// value with a hash, costing one Hash, so the next admin case costs one stored check. Every
// refusal of a staff or unknown name costs exactly one verification, and students never reach the
// hasher.
TEST_F(LoginCheck, UnknownNameCostsWhatAStaffNameCosts) {
    using Counts = CountingHasher::Counts;
    struct Case {
        const char* what;
        const char* name;
        const char* password;
        bool admitted;
        Counts work;
    } cases[] = {
        {"unknown name", "tidak-ada", "kapur-tulis", false, {.dummy = 1}},
        {"staff, stored hash, wrong password", "guru_hash", "kapur", false, {.stored = 1}},
        {"staff, stored hash, right password", "guru_hash", "kapur-tulis", true, {.stored = 1}},
        {"staff, plain stored value, wrong password", "admin", "salah", false, {.dummy = 1}},
        {"staff, plain stored value, right password (hashed now)", "admin", "guava738", true, {.hashed = 1}},
        {"staff, now hashed, right password", "admin", "guava738", true, {.stored = 1}},
        {"officer, plain stored value, wrong password", "mon_pati", "salah", false, {.dummy = 1}},
        {"student, wrong password", "siswa01", "salah", false, {}},
        {"student, right password", "siswa01", "907518", true, {}},
    };
    for (const auto& c : cases) {
        auto user = login(c.name, c.password);
        EXPECT_EQ(user.has_value(), c.admitted) << c.what;
        if (!user) {
            EXPECT_EQ(user.error().kind, ErrorKind::Unauthorized) << c.what;
            EXPECT_EQ(user.error().message, "username atau password salah") << c.what;
        }
        // The exact work of each case is compared, not just whether hashing happened.
        EXPECT_EQ(hasher_->take(), c.work) << c.what;
    }
}

TEST_F(LoginCheck, ThrottledAttemptIsRefusedBeforeAnyHashing) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("guru_hash", "salah").error().kind, ErrorKind::Unauthorized);
    EXPECT_EQ(hasher_->take(), (CountingHasher::Counts{.stored = 5}));

    for (const char* password : {"salah", "kapur-tulis"}) {
        // The name is sent in capitals with a trailing space and is still throttled, so the
        // throttle keys on the name after case folding and trimming. It refuses even the right
        // password.
        auto refused = login("GURU_HASH ", password);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, ErrorKind::TooManyRequests);
        EXPECT_EQ(refused.error().message,
                  "Terlalu banyak percobaan login yang gagal. Silakan coba lagi dalam 2 detik.");
        EXPECT_EQ(refused.error().retry_after, std::chrono::seconds(2));
    }
    // Throttled attempts did no hashing at all.
    EXPECT_EQ(hasher_->take(), CountingHasher::Counts{});

    // Another address is not held up.
    EXPECT_TRUE(login("guru_hash", "kapur-tulis", "10.1.1.2").has_value());
}

// Empty input is answered before the throttle and the pool and counts as no
// failure.
TEST_F(LoginCheck, MissingNameOrPasswordCostsNothing) {
    // Eight blank passwords are more than the five failures that set off the throttle. The right
    // login that follows still succeeds, which shows none of them counted.
    for (int i = 0; i < 8; ++i) {
        auto refused = login("guru_hash", "   ");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "username dan password wajib diisi");
    }
    EXPECT_EQ(hasher_->take(), CountingHasher::Counts{});
    EXPECT_TRUE(login("guru_hash", "kapur-tulis").has_value());
}
