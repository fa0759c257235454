#pragma once
// The password check behind every portal's login: Argon2id kept off the
// request threads, unknown names as costly as known ones, and repeated
// failures for one name from one address slowed down.
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user_repository.hpp"
#include "usecase/login_throttle.hpp"
#include "usecase/password_hasher.hpp"

namespace taruvo::usecase {

struct LoginAttempt {
    std::string username;
    std::string password;
    std::string client_address;  // failures are counted per name and address
};

class LoginUsecase {
public:
    virtual ~LoginUsecase() = default;
    // Checks the name and password. Failures carry the Indonesian message:
    // Unauthorized for a missing or wrong name or password; TooManyRequests
    // while this name and address must wait after repeated failures, and
    // Unavailable when the password checks are all busy, both with
    // retry_after.
    virtual Result<repository::User> Login(const Context& ctx, const LoginAttempt& attempt) = 0;
};

// Limits per client address on the logins that cost a password hash (staff,
// officers and unknown names; students' logins never hash), whatever name
// they try: a client cycling through new names cannot fill the hashing pool.
struct LoginAddressLimits {
    unsigned max_in_flight = 2;  // hashing logins from one address at once
    // Failed hashing logins from one address before it must wait; the wait
    // then doubles as LoginThrottle's does.
    LoginThrottle::Options failures{.free_failures = 20};
    // How long a known staff name whose password is already a hash may wait
    // for a place in a full hashing pool, instead of being refused at once.
    std::chrono::milliseconds staff_patience{2000};
};

std::shared_ptr<LoginUsecase> NewLoginUsecase(std::shared_ptr<repository::UserRepository> users,
                                              std::shared_ptr<PasswordHasher> hasher,
                                              std::shared_ptr<LoginThrottle> throttle,
                                              LoginAddressLimits address_limits = {});

}  // namespace taruvo::usecase
