#pragma once
// The regencies and cities of the province, as the filter lists offer them
// before any region typed into student data.
#include <array>
#include <string_view>

namespace taruvo::rules {

inline constexpr std::array<std::string_view, 35> kBuiltInRegions = {
    "Kab. Banjarnegara", "Kab. Banyumas",   "Kab. Batang",      "Kab. Blora",        "Kab. Boyolali",
    "Kab. Brebes",       "Kab. Cilacap",    "Kab. Demak",       "Kab. Grobogan",     "Kab. Jepara",
    "Kab. Karanganyar",  "Kab. Kebumen",    "Kab. Kendal",      "Kab. Klaten",       "Kab. Kudus",
    "Kab. Magelang",     "Kab. Pati",       "Kab. Pekalongan",  "Kab. Pemalang",     "Kab. Purbalingga",
    "Kab. Purworejo",    "Kab. Rembang",    "Kab. Semarang",    "Kab. Sragen",       "Kab. Sukoharjo",
    "Kab. Tegal",        "Kab. Temanggung", "Kab. Wonogiri",    "Kab. Wonosobo",     "Kota Magelang",
    "Kota Pekalongan",   "Kota Salatiga",   "Kota Semarang",    "Kota Surakarta",    "Kota Tegal",
};

}  // namespace taruvo::rules
