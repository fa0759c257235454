#pragma once
// The region filter rule: how a free-text region (`cabang`) narrows a query
// to the students of that region. Every query that filters by region builds
// its condition here.
#include <optional>
#include <string>
#include <string_view>

namespace taruvo::rules {

struct RegionCondition {
    // Refers to the student's row as `u`; two parameters, in this order.
    std::string sql;
    std::string exact;    // the trimmed text as entered
    std::string pattern;  // "%" + core name + "%"
};

// The province this installation serves. Every region (regency or city)
// lies in it, so a region that names the province itself covers them all:
// the province's coordinator sees every region, and so does a filter on it.
inline constexpr std::string_view kProvinceRegion = "Jawa Tengah";

// Whether the text names the province itself (trimmed, any case).
bool IsProvinceRegion(std::string_view region);

// No condition for an empty text, one that contains "semua" (any case) or
// one that names the province. Otherwise "Kab. Banyumas", "Kabupaten
// Banyumas" and "banyumas" all match the same students: the core name drops
// "kabupaten", "kab.", "kab", "kota".
std::optional<RegionCondition> BuildRegionCondition(std::string_view region);

}  // namespace taruvo::rules
