/*
 * Builds the region condition: the trimmed text is matched exactly, and a lower-cased copy
 * stripped of regency and city words is matched as a contained core name.
 */
#include "rules/region_filter.hpp"

#include "common/strings.hpp"

namespace taruvo::rules {

namespace {
void remove_all(std::string& s, std::string_view word) {
    size_t pos;
    while ((pos = s.find(word)) != std::string::npos) s.erase(pos, word.size());
}
}  // namespace

bool IsProvinceRegion(std::string_view region) { return text::iequals(text::trim_view(region), kProvinceRegion); }

std::optional<RegionCondition> BuildRegionCondition(std::string_view region) {
    std::string trimmed = text::trim(region);
    if (trimmed.empty() || IsProvinceRegion(trimmed)) return std::nullopt;
    std::string core = text::to_lower(trimmed);
    if (core.find("semua") != std::string::npos) return std::nullopt;
    // Order matters: the longer words first, so "kabupaten" is not cut to "upaten".
    for (std::string_view word : {"kabupaten", "kab.", "kab", "kota"}) remove_all(core, word);
    core = text::trim(core);
    // "Kab. Banyumas" binds itself as the exact text; once "kab." is cut and the rest trimmed, it
    // binds "%banyumas%" as the pattern.
    return RegionCondition{"(LOWER(u.cabang) = LOWER(?) OR LOWER(u.cabang) LIKE ?)", trimmed, "%" + core + "%"};
}

}  // namespace taruvo::rules
