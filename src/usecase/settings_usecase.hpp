#pragma once
#include <memory>

#include "common/context.hpp"
#include "repository/settings_repository.hpp"

namespace taruvo::usecase {

using repository::SettingsMap;

class SettingsUsecase {
public:
    virtual ~SettingsUsecase() = default;
    virtual Result<SettingsMap> GetSettings(const Context& ctx) = 0;
    // Stores every pair as given; keys that are not sent keep their values.
    virtual Status UpdateSettings(const Context& ctx, const SettingsMap& values) = 0;
};

std::shared_ptr<SettingsUsecase> NewSettingsUsecase(std::shared_ptr<repository::SettingsRepository> repo);

}  // namespace taruvo::usecase
