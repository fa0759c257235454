/*
 * Passes settings reads and writes straight through to the settings repository, adding no checks
 * or defaults of its own; NewSettingsUsecase returns this implementation behind the
 * SettingsUsecase interface.
 */
#include "usecase/settings_usecase.hpp"

namespace taruvo::usecase {

namespace {
class settingsUsecase final : public SettingsUsecase {
public:
    explicit settingsUsecase(std::shared_ptr<repository::SettingsRepository> repo) : repo_(std::move(repo)) {}

    // Whatever the repository returns, errors included, reaches the caller unchanged.
    Result<SettingsMap> GetSettings(const Context& ctx) override { return repo_->GetAll(ctx); }
    Status UpdateSettings(const Context& ctx, const SettingsMap& values) override {
        return repo_->SetMultiple(ctx, values);
    }

private:
    std::shared_ptr<repository::SettingsRepository> repo_;
};
}  // namespace

std::shared_ptr<SettingsUsecase> NewSettingsUsecase(std::shared_ptr<repository::SettingsRepository> repo) {
    return std::make_shared<settingsUsecase>(std::move(repo));
}

}  // namespace taruvo::usecase
