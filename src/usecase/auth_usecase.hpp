#pragma once
// Login credentials: a random token handed to the browser, of which only the
// SHA-256 is stored.
#include <chrono>
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user_repository.hpp"

namespace taruvo::usecase {

// How long a login stays valid: a whole school day of exams and proctoring.
inline constexpr std::chrono::hours kLoginLifetime{12};

class AuthUsecase {
public:
    virtual ~AuthUsecase() = default;
    // Creates a credential for the account and returns the token.
    virtual Result<std::string> IssueCredential(const Context& ctx, int64_t user_id) = 0;
    // The account behind a token, read afresh so a deleted account or a
    // changed role takes effect at once. Unauthorized when invalid.
    virtual Result<repository::User> Authenticate(const Context& ctx, const std::string& token) = 0;
    virtual Status Revoke(const Context& ctx, const std::string& token) = 0;
};

std::shared_ptr<AuthUsecase> NewAuthUsecase(std::shared_ptr<repository::UserRepository> users);

}  // namespace taruvo::usecase
