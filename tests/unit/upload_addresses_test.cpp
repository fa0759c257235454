// The addresses of uploaded files that `taruvo check` looks for in stored
// question texts, options, snapshot addresses and settings.
#include <gtest/gtest.h>

#include "usecase/data_check.hpp"

using taruvo::usecase::UploadAddressesIn;

// The cases expect each address once, in order of first appearance. Addresses are pulled from HTML
// attributes in either quote style, from JSON with escaped quotes, from CSS url() and from plain
// text. The query and fragment are dropped, so the two latar.png mentions count once. A full http
// URL yields only its path. A bare "/uploads/" or another directory yields nothing.
TEST(UploadAddresses, FoundInHtmlJsonAndPlainAddresses) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;
    } cases[] = {
        {"<p>Lihat <img src=\"/uploads/img_1.png\" alt=\"x\"></p>", {"/uploads/img_1.png"}},
        {"[{\"text\":\"<img src=\\\"/uploads/opsi_a.jpg\\\">\"},{\"text\":\"<img src='/uploads/opsi_b.jpg'>\"}]",
         {"/uploads/opsi_a.jpg", "/uploads/opsi_b.jpg"}},
        {"/uploads/snapshots/snap_1_2_periodic.jpg", {"/uploads/snapshots/snap_1_2_periodic.jpg"}},
        {"url(/uploads/latar.png) dan /uploads/latar.png?v=2#atas", {"/uploads/latar.png"}},
        {"http://sekolah/uploads/ikon.svg baris\n/uploads/dua.gif", {"/uploads/ikon.svg", "/uploads/dua.gif"}},
        {"tanpa gambar, hanya teks /uploads/", {}},
        {"/images/kelvane-logo.png", {}},
    };
    // The text goes with each failure message, so a failing case names its input.
    for (const auto& c : cases) EXPECT_EQ(UploadAddressesIn(c.text), c.addresses) << c.text;
}
