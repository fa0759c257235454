/*
 * Builds the letterhead from settings, each key falling back to its default, so unreadable
 * settings still yield a full letterhead.
 */
#include "http/letterhead.hpp"

#include "common/strings.hpp"

namespace taruvo::http {

std::string SettingOr(const Result<repository::SettingsMap>& settings, const char* key, const char* fallback) {
    if (settings) {
        auto it = settings->find(key);
        // Blankness is judged on the trimmed text, but the stored value is returned untrimmed.
        if (it != settings->end() && !text::trim_view(it->second).empty()) return it->second;
    }
    return fallback;
}

repository::Letterhead ReadLetterhead(const Result<repository::SettingsMap>& settings) {
    return {SettingOr(settings, "school_name", kDefaultSchoolName), SettingOr(settings, "app_logo", kDefaultAppLogo)};
}

}  // namespace taruvo::http
