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

std::shared_ptr<LoginUsecase> NewLoginUsecase(std::shared_ptr<repository::UserRepository> users,
                                              std::shared_ptr<PasswordHasher> hasher,
                                              std::shared_ptr<LoginThrottle> throttle);

}  // namespace taruvo::usecase
