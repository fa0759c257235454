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
    virtual Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) = 0;
};

std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users);

}  // namespace taruvo::usecase
