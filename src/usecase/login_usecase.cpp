#include "usecase/login_usecase.hpp"

#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/strings.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kMissingCredentials = "username dan password wajib diisi";
constexpr const char* kWrongCredentials = "username atau password salah";

std::unexpected<Error> wrong_credentials() { return fail({ErrorKind::Unauthorized, kWrongCredentials}); }

std::unexpected<Error> busy() { return fail(Error::busy(std::chrono::seconds(1))); }

// Hashing logins in progress per client address.
class InFlightPerAddress {
public:
    explicit InFlightPerAddress(unsigned limit) : limit_(limit) {}
    bool TryEnter(const std::string& address) {
        std::lock_guard lock(mutex_);
        unsigned& count = counts_[address];
        if (count >= limit_) return false;
        ++count;
        return true;
    }
    void Leave(const std::string& address) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(address);
        if (it != counts_.end() && --it->second == 0) counts_.erase(it);
    }

private:
    const unsigned limit_;
    std::mutex mutex_;
    std::unordered_map<std::string, unsigned> counts_;  // only addresses with a login in progress
};

std::unexpected<Error> too_many_failures(std::chrono::seconds wait) {
    return fail({ErrorKind::TooManyRequests,
                 fmt::format("Terlalu banyak percobaan login yang gagal. Silakan coba lagi dalam {} detik.",
                             wait.count()),
                 wait});
}

// The outcome of checking a typed password against an account.
struct PasswordCheck {
    bool matches = false;
    std::optional<std::string> new_hash;  // set when a plain stored value should become this hash
};

class loginUsecase final : public LoginUsecase {
public:
    loginUsecase(std::shared_ptr<repository::UserRepository> users, std::shared_ptr<PasswordHasher> hasher,
                 std::shared_ptr<LoginThrottle> throttle, LoginAddressLimits address_limits)
        : users_(std::move(users)),
          hasher_(std::move(hasher)),
          throttle_(std::move(throttle)),
          limits_(address_limits),
          address_failures_(address_limits.failures),
          in_flight_(address_limits.max_in_flight) {}

    Result<repository::User> Login(const Context& ctx, const LoginAttempt& attempt) override {
        std::string name = text::trim(attempt.username);
        std::string typed = text::trim(attempt.password);
        if (name.empty() || typed.empty()) return fail({ErrorKind::Unauthorized, kMissingCredentials});

        // Refused before any hashing: a locked-out guesser costs nothing.
        const std::string key = LoginThrottle::KeyFor(name, attempt.client_address);
        if (auto wait = throttle_->WaitFor(key, LoginThrottle::Clock::now())) return too_many_failures(*wait);

        auto user = users_->GetByUsername(ctx, name);
        // A database away for a moment is not a wrong password: the student
        // is told to try again, not to doubt the login card.
        if (!user && user.error().kind == ErrorKind::Unavailable) {
            log::warn("login lookup failed: {}", user.error().message);
            return fail(Error::busy(user.error().retry_after));
        }
        if (!user && user.error().kind != ErrorKind::NotFound) {
            log::error("login lookup failed: {}", user.error().message);
            return wrong_credentials();
        }
        const repository::User* account = user ? &*user : nullptr;
        const bool hashes = costs_a_hash(account);
        const std::string& address = attempt.client_address;
        if (hashes) {
            // Per address, whatever the name: new names do not start a new count.
            if (auto wait = address_failures_.WaitFor(address, LoginThrottle::Clock::now()))
                return too_many_failures(*wait);
            if (!in_flight_.TryEnter(address)) return busy();
        }
        auto check = check_password(account, typed);
        if (hashes) in_flight_.Leave(address);
        if (!check) return fail(check.error());
        if (!check->matches) {
            throttle_->RecordFailure(key, LoginThrottle::Clock::now());
            if (hashes) address_failures_.RecordFailure(address, LoginThrottle::Clock::now());
            return wrong_credentials();
        }
        throttle_->Clear(key);
        if (check->new_hash) store_hash(ctx, *user, *check->new_hash);
        return user;
    }

private:
    // Every path that could tell a staff name from an unknown one costs one
    // Argon2id operation: an unknown name and a wrong password for a plain
    // stored staff value are checked against the dummy hash. Students'
    // passwords stay readable by design (login cards, the student table) and
    // are compared in constant time without any hashing, so the exam-start
    // rush of hundreds of students never touches the hashing pool.
    static bool costs_a_hash(const repository::User* user) {
        return !user || user->Role != "student" || crypto::is_password_hash(user->PasswordHash);
    }

    Result<PasswordCheck> check_password(const repository::User* user, const std::string& typed) {
        if (!user) return verified(hasher_->Verify(std::nullopt, typed));
        const std::string& stored = user->PasswordHash;
        // A known account with a real hash may wait a little for a place:
        // the administrator gets in while unknown names flood the pool.
        if (crypto::is_password_hash(stored)) return verified(hasher_->Verify(stored, typed, limits_.staff_patience));
        bool equal = crypto::constant_time_equals(stored, typed);
        if (user->Role == "student") return PasswordCheck{equal, std::nullopt};
        if (!equal) return verified(hasher_->Verify(std::nullopt, typed));
        // A staff or officer value that is not yet a hash (seed rows, older
        // files) becomes one the first time its owner proves to know it.
        auto hash = hasher_->Hash(typed);
        if (!hash) {
            // Not fatal for the login: the plain value still works next time.
            log::warn("Could not hash the password of user {}: {}", user->ID, hash.error().message);
            return PasswordCheck{true, std::nullopt};
        }
        return PasswordCheck{true, std::move(*hash)};
    }

    static Result<PasswordCheck> verified(const Result<bool>& matches) {
        if (!matches) return fail(matches.error());
        return PasswordCheck{*matches, std::nullopt};
    }

    void store_hash(const Context& ctx, const repository::User& user, const std::string& hash) {
        auto stored = users_->ReplacePasswordHash(ctx, user.ID, user.PasswordHash, hash);
        if (!stored) log::warn("Could not hash the password of user {}: {}", user.ID, stored.error().message);
    }

    std::shared_ptr<repository::UserRepository> users_;
    std::shared_ptr<PasswordHasher> hasher_;
    std::shared_ptr<LoginThrottle> throttle_;
    const LoginAddressLimits limits_;
    LoginThrottle address_failures_;  // keyed by the client address alone
    InFlightPerAddress in_flight_;
};

}  // namespace

std::shared_ptr<LoginUsecase> NewLoginUsecase(std::shared_ptr<repository::UserRepository> users,
                                              std::shared_ptr<PasswordHasher> hasher,
                                              std::shared_ptr<LoginThrottle> throttle,
                                              LoginAddressLimits address_limits) {
    return std::make_shared<loginUsecase>(std::move(users), std::move(hasher), std::move(throttle),
                                          address_limits);
}

}  // namespace taruvo::usecase
