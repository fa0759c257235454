#pragma once
// The institution's name and logo as printed documents head their pages.
#include <string>

#include "common/context.hpp"
#include "repository/print.hpp"
#include "repository/settings_repository.hpp"
#include "usecase/settings_usecase.hpp"

namespace taruvo::http {

inline constexpr const char* kDefaultSchoolName = "SMK / SMA Negeri Indonesia";
inline constexpr const char* kDefaultAppLogo = "/images/kelvane-logo.png";
inline constexpr const char* kDefaultAppTitle = "Taruvo Assessment System";

// The stored value when present and not blank, else the fallback (also when
// the settings could not be read).
std::string SettingOr(const Result<repository::SettingsMap>& settings, const char* key, const char* fallback);

repository::Letterhead ReadLetterhead(const Result<repository::SettingsMap>& settings);

}  // namespace taruvo::http
