#pragma once
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user_repository.hpp"

namespace taruvo::usecase {

using repository::User;

class UserUsecase {
public:
    virtual ~UserUsecase() = default;
    // Checks the name and password; failures carry the Indonesian message.
    virtual Result<User> Login(const Context& ctx, const std::string& username, const std::string& password) = 0;
    virtual Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) = 0;
};

std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users);

// Whether a typed password matches the stored value. Staff and officer
// passwords are stored as Argon2id hashes; a stored value that is not a hash
// (seed rows, older files) is compared as it stands, in constant time.
bool PasswordMatches(const std::string& stored, const std::string& typed);

}  // namespace taruvo::usecase
