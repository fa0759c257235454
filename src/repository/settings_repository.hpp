#pragma once
// The institution's key/value settings.
#include <map>
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/error.hpp"

namespace taruvo::repository {

using SettingsMap = std::map<std::string, std::string>;

class SettingsRepository {
public:
    virtual ~SettingsRepository() = default;
    // NotFound when the key has no row.
    virtual Result<std::string> Get(const Context& ctx, const std::string& key) = 0;
    virtual Result<SettingsMap> GetAll(const Context& ctx) = 0;
    virtual Status Set(const Context& ctx, const std::string& key, const std::string& value) = 0;
    // All pairs in one transaction: the first failure stores none of them.
    virtual Status SetMultiple(const Context& ctx, const SettingsMap& values) = 0;
};

}  // namespace taruvo::repository
