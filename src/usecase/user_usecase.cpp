#include "usecase/user_usecase.hpp"

#include "common/crypto.hpp"
#include "common/strings.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kOfficerUsernameRequired = "username akun pengawas wajib diisi";
constexpr const char* kUsernameTaken = "username sudah digunakan, silakan pilih username lain";
constexpr const char* kNewPasswordTooShort = "password baru minimal 4 karakter";
constexpr const char* kAdminNotFound = "akun admin tidak ditemukan";
constexpr const char* kOnlyAdminRole = "hanya akun role admin yang dapat diubah";
constexpr const char* kOldPasswordWrong = "password lama tidak sesuai";
// A region of this name leaves an officer unrestricted.
constexpr const char* kAllRegions = "Semua Kabupaten / Kota";
constexpr size_t kMinAdminPasswordBytes = 4;

class userUsecase final : public UserUsecase {
public:
    userUsecase(std::shared_ptr<repository::UserRepository> users, std::shared_ptr<PasswordHasher> hasher,
                std::string officer_default_password)
        : users_(std::move(users)),
          hasher_(std::move(hasher)),
          officer_default_password_(std::move(officer_default_password)) {}

    Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) override {
        return users_->GetRegionalMonitoringOverview(ctx, region);
    }

    Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) override {
        return without_passwords(users_->ListRegionalOfficers(ctx));
    }

    Status CreateRegionalOfficer(const Context& ctx, User& officer) override {
        officer.Username = text::trim(officer.Username);
        officer.FullName = text::trim(officer.FullName);
        officer.Cabang = text::trim(officer.Cabang);
        std::string password = text::trim(officer.PasswordHash);
        officer.PasswordHash.clear();
        if (officer.Username.empty()) return fail(Error::invalid(kOfficerUsernameRequired));
        if (officer.FullName.empty()) officer.FullName = officer.Username;
        if (officer.Cabang.empty()) officer.Cabang = kAllRegions;
        if (password.empty()) password = officer_default_password_;
        officer.Role = "monitoring";

        // A lookup that fails for another reason counts as free: the insert's
        // unique constraint still refuses a real duplicate.
        if (users_->GetByUsername(ctx, officer.Username)) return fail(Error::invalid(kUsernameTaken));

        auto hash = hasher_->Hash(password);
        if (!hash) return fail(hash.error());
        officer.PasswordHash = std::move(*hash);
        auto created = users_->CreateRegionalOfficer(ctx, officer);
        officer.PasswordHash.clear();  // the hash never travels back to the client
        return created;
    }

    Status DeleteRegionalOfficer(const Context& ctx, int64_t id) override {
        return users_->DeleteRegionalOfficer(ctx, id);
    }

    Status ResetRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password) override {
        std::string chosen = text::trim(password);
        if (chosen.empty()) chosen = officer_default_password_;
        auto hash = hasher_->Hash(chosen);
        if (!hash) return fail(hash.error());
        return users_->UpdateRegionalOfficerPassword(ctx, id, *hash);
    }

    Result<std::vector<User>> ListAdminUsers(const Context& ctx) override {
        return without_passwords(users_->ListAdminUsers(ctx));
    }

    Status ChangeAdminPassword(const Context& ctx, const AdminPasswordChange& change) override {
        std::string new_password = text::trim(change.new_password);
        if (new_password.size() < kMinAdminPasswordBytes) return fail(Error::invalid(kNewPasswordTooShort));

        auto account = users_->GetByID(ctx, change.id);
        if (!account) return fail(Error::invalid(kAdminNotFound));
        if (account->Role != "admin") return fail(Error::invalid(kOnlyAdminRole));
        if (!change.old_password.empty()) {
            auto matches = stored_password_matches(account->PasswordHash, change.old_password);
            if (!matches) return fail(matches.error());
            if (!*matches) return fail(Error::invalid(kOldPasswordWrong));
        }

        auto hash = hasher_->Hash(new_password);
        if (!hash) return fail(hash.error());
        return users_->UpdateAdminPassword(ctx, change.id, *hash);
    }

private:
    // The stored value is a hash once its owner has logged in or changed it;
    // seed rows and older files may still hold the password itself.
    Result<bool> stored_password_matches(const std::string& stored, const std::string& typed) {
        if (crypto::is_password_hash(stored)) return hasher_->Verify(stored, typed);
        return crypto::constant_time_equals(stored, typed);
    }

    static Result<std::vector<User>> without_passwords(Result<std::vector<User>> listed) {
        if (!listed) return listed;
        for (User& user : *listed) {
            user.PasswordHash.clear();
            user.Password.clear();
            user.Gender.clear();
            user.NISN.clear();
        }
        return listed;
    }

    std::shared_ptr<repository::UserRepository> users_;
    std::shared_ptr<PasswordHasher> hasher_;
    std::string officer_default_password_;
};

}  // namespace

std::shared_ptr<UserUsecase> NewUserUsecase(std::shared_ptr<repository::UserRepository> users,
                                            std::shared_ptr<PasswordHasher> hasher,
                                            std::string officer_default_password) {
    return std::make_shared<userUsecase>(std::move(users), std::move(hasher), std::move(officer_default_password));
}

}  // namespace taruvo::usecase
