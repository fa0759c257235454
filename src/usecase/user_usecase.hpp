#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user_repository.hpp"
#include "usecase/password_hasher.hpp"

namespace taruvo::usecase {

using repository::User;

// What changing an administrator's password takes.
struct AdminPasswordChange {
    int64_t id = 0;
    std::string old_password;  // empty: not checked
    std::string new_password;
};

class UserUsecase {
public:
    virtual ~UserUsecase() = default;
    virtual Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) = 0;

    // Regional officers and administrators: lists carry no password.
    virtual Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) = 0;
    // Takes the initial password from officer.PasswordHash; on success the
    // record has its id and role, and no password of any form.
    virtual Status CreateRegionalOfficer(const Context& ctx, User& officer) = 0;
    virtual Status DeleteRegionalOfficer(const Context& ctx, int64_t id) = 0;
    // An empty password sets the default officer password.
    virtual Status ResetRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password) = 0;
    virtual Result<std::vector<User>> ListAdminUsers(const Context& ctx) = 0;
    virtual Status ChangeAdminPassword(const Context& ctx, const AdminPasswordChange& change) = 0;
};

// Officer and administrator passwords are stored as Argon2id hashes made by
// `hasher`; `officer_default_password` is what a new or reset officer gets
// when no password is given.
std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users,
                                            std::shared_ptr<PasswordHasher> hasher,
                                            std::string officer_default_password);

}  // namespace taruvo::usecase
