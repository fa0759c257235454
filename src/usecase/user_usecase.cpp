#include "usecase/user_usecase.hpp"

namespace taruvo::usecase {

namespace {

class userUsecase final : public UserUsecase {
public:
    explicit userUsecase(std::shared_ptr<repository::UserRepository> users) : users_(std::move(users)) {}

    Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) override {
        return users_->GetRegionalMonitoringOverview(ctx, region);
    }

private:
    std::shared_ptr<repository::UserRepository> users_;
};

}  // namespace

std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users) {
    return std::make_shared<userUsecase>(std::move(users));
}

}  // namespace taruvo::usecase
