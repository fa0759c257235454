#include "usecase/user_usecase.hpp"

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/strings.hpp"

namespace taruvo::usecase {

bool PasswordMatches(const std::string& stored, const std::string& typed) {
    if (crypto::is_password_hash(stored)) return crypto::verify_password_hash(stored, typed);
    return crypto::constant_time_equals(stored, typed);
}

namespace {

constexpr const char* kMissingCredentials = "username dan password wajib diisi";
constexpr const char* kWrongCredentials = "username atau password salah";

class userUsecase final : public UserUsecase {
public:
    explicit userUsecase(std::shared_ptr<repository::UserRepository> users) : users_(std::move(users)) {}

    Result<User> Login(const Context& ctx, const std::string& username, const std::string& password) override {
        std::string name = text::trim(username);
        std::string typed = text::trim(password);
        if (name.empty() || typed.empty()) return fail({ErrorKind::Unauthorized, kMissingCredentials});

        auto user = users_->GetByUsername(ctx, name);
        if (!user) {
            if (user.error().kind != ErrorKind::NotFound) log::error("login lookup failed: {}", user.error().message);
            return fail({ErrorKind::Unauthorized, kWrongCredentials});
        }
        if (!PasswordMatches(user->PasswordHash, typed)) return fail({ErrorKind::Unauthorized, kWrongCredentials});

        upgrade_stored_password(ctx, *user, typed);
        return user;
    }

    Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) override {
        return users_->GetRegionalMonitoringOverview(ctx, region);
    }

private:
    // Student passwords stay readable: login cards and the student table
    // show them. Every other account's plain value becomes a hash the first
    // time its owner proves to know it.
    void upgrade_stored_password(const Context& ctx, const User& user, const std::string& typed) {
        if (user.Role == "student" || crypto::is_password_hash(user.PasswordHash)) return;
        auto stored = users_->ReplacePasswordHash(ctx, user.ID, user.PasswordHash, crypto::hash_password(typed));
        // Not fatal for the login: the plain value still works next time.
        if (!stored) log::warn("Could not hash the password of user {}: {}", user.ID, stored.error().message);
    }

    std::shared_ptr<repository::UserRepository> users_;
};

}  // namespace

std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users) {
    return std::make_shared<userUsecase>(std::move(users));
}

}  // namespace taruvo::usecase
