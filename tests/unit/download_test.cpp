// How exported files are named and written: the download header can never
// be broken by a name, and CSV exports open as UTF-8 in spreadsheets.
#include <gtest/gtest.h>

#include "common/csv.hpp"
#include "http/download.hpp"

using taruvo::http::AttachmentDisposition;

// Each case pairs a file name with the exact header expected. Quotes and backslashes get a
// backslash. CR, LF, NUL, tab, U+2028 and the byte 0xff appear as escape text, so no raw control
// character reaches the header, while é is kept as is. The NUL name is built with an explicit
// length of 12 so the embedded zero byte is not cut off.
TEST(Downloads, FileNamesAreQuotedSafely) {
    struct Case {
        std::string name, header;
    } cases[] = {
        {"Rekap_Nilai_UTS.csv", R"(attachment; filename="Rekap_Nilai_UTS.csv")"},
        {"Ujian \"Akhir\".csv", R"(attachment; filename="Ujian \"Akhir\".csv")"},
        {"a\\b.csv", R"(attachment; filename="a\\b.csv")"},
        {"x\r\nSet-Cookie: y.csv", R"(attachment; filename="x\r\nSet-Cookie: y.csv")"},
        {std::string("nul\0tab\t.csv", 12), R"(attachment; filename="nul\x00tab\t.csv")"},
        {"Ujian_Matematika_é.csv", "attachment; filename=\"Ujian_Matematika_é.csv\""},
        {"line\u2028sep.csv", R"(attachment; filename="line\u2028sep.csv")"},
        {"bad\xff.csv", R"(attachment; filename="bad\xff.csv")"},
    };
    // The name is streamed as the failure message so a failing case can be found.
    for (const auto& c : cases) EXPECT_EQ(AttachmentDisposition(c.name), c.header) << c.name;
}

TEST(Downloads, CSVExportsStartWithTheByteOrderMarkAndQuoteWhatNeedsIt) {
    // A field is wrapped in quotes when it holds a comma, a double quote, a newline or a leading
    // space, and inner quotes are doubled. Plain fields such as 85.5 stay bare, and an empty last
    // field leaves the row ending in a comma.
    std::string file = taruvo::csv::ExportFile({{"NIS", "Nama", "Nilai"},
                                                {"1001", "Siti, S.Pd.", "85.5"},
                                                {"1002", "Budi \"Bud\"", " 70"},
                                                {"1003", "dua\nbaris", ""}});
    EXPECT_EQ(file,
              "\xEF\xBB\xBFNIS,Nama,Nilai\n"
              "1001,\"Siti, S.Pd.\",85.5\n"
              "1002,\"Budi \"\"Bud\"\"\",\" 70\"\n"
              "1003,\"dua\nbaris\",\n");
    // An empty table still yields the three byte-order-mark bytes and no line ending.
    EXPECT_EQ(taruvo::csv::ExportFile({}), "\xEF\xBB\xBF");
}
