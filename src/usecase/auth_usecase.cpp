/*
 * Issues, checks and revokes login tokens for accounts. The caller gets a random token, and
 * UserRepository stores only its SHA-256 hex with a lifetime in seconds. Checking and revoking
 * hash the presented token the same way and look it up, so the raw token is never passed to the
 * repository.
 */
#include "usecase/auth_usecase.hpp"

#include "common/crypto.hpp"

namespace taruvo::usecase {

namespace {

// A token of any other length is refused before hashing, with no repository call.
constexpr size_t kTokenLength = 64;  // 256 bits as hex

class authUsecase final : public AuthUsecase {
public:
    explicit authUsecase(std::shared_ptr<repository::UserRepository> users) : users_(std::move(users)) {}

    Result<std::string> IssueCredential(const Context& ctx, int64_t user_id) override {
        std::string token = crypto::random_token();
        // Twelve hours comes to 43200 seconds, which fits easily in the int the session takes.
        auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(kLoginLifetime).count();
        if (auto created = users_->CreateAuthSession(ctx, crypto::sha256_hex(token), user_id,
                                                     static_cast<int>(lifetime));
            !created)
            return fail(created.error());
        return token;
    }

    Result<repository::User> Authenticate(const Context& ctx, const std::string& token) override {
        if (token.size() != kTokenLength) return fail({ErrorKind::Unauthorized, "invalid credential"});
        auto user = users_->GetUserByAuthSession(ctx, crypto::sha256_hex(token));
        // Only a NotFound lookup becomes Unauthorized. Any other failure, such as a database
        // error, is passed back unchanged.
        if (!user && user.error().kind == ErrorKind::NotFound)
            return fail({ErrorKind::Unauthorized, "invalid credential"});
        return user;
    }

    Status Revoke(const Context& ctx, const std::string& token) override {
        // An empty token counts as already logged out: the call succeeds without touching the
        // repository.
        if (token.empty()) return {};
        return users_->DeleteAuthSession(ctx, crypto::sha256_hex(token));
    }

private:
    std::shared_ptr<repository::UserRepository> users_;
};

}  // namespace

std::shared_ptr<AuthUsecase> NewAuthUsecase(std::shared_ptr<repository::UserRepository> users) {
    return std::make_shared<authUsecase>(std::move(users));
}

}  // namespace taruvo::usecase
