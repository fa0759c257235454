#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/csv.hpp"

using taruvo::ErrorKind;
using taruvo::csv::Rows;
namespace csv = taruvo::csv;

namespace {

struct ReadCase {
    const char* what;
    std::string text;
    char delimiter;
    Rows rows;
};

std::string all_rows(const Rows& rows) {
    std::string shown;
    for (const auto& row : rows) {
        shown += "[";
        for (const auto& field : row) shown += "<" + field + ">";
        shown += "]";
    }
    return shown;
}

}  // namespace

TEST(CsvRead, RecordsAsACommonStrictReaderGivesThem) {
    const ReadCase cases[] = {
        {"plain fields", "a,b,c\n1,2,3\n", ',', {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"no final line end", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
        {"quoted fields", "\"a\",\"b c\"\n", ',', {{"a", "b c"}}},
        {"escaped quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", ',', {{"say \"hi\"", "\""}}},
        {"delimiter inside quotes", "\"Semarang, Kota\";x\n", ';', {{"Semarang, Kota", "x"}}},
        {"other delimiter inside quotes", "\"a;b\",c\n", ',', {{"a;b", "c"}}},
        {"line break inside quotes", "\"baris satu\nbaris dua\",x\ny\n", ',',
         {{"baris satu\nbaris dua", "x"}, {"y"}}},
        {"CRLF inside quotes reads as LF", "\"a\r\nb\"\r\n", ',', {{"a\nb"}}},
        {"CRLF line ends", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
        {"a final CR is a line end", "a,b\r", ',', {{"a", "b"}}},
        {"a lone CR is data", "a\rb,c\n\"x\ry\"\n", ',', {{"a\rb", "c"}, {"x\ry"}}},
        {"a CR before CRLF inside quotes stays", "\"a\r\r\nb\"\n", ',', {{"a\r\nb"}}},
        {"leading spaces and tabs dropped", "  a, \tb,\t \"c \"\n", ',', {{"a", "b", "c "}}},
        {"trailing spaces kept", "a  ,b \n", ',', {{"a  ", "b "}}},
        {"tab delimiter keeps empty fields", "a\t\tb\n\t c\n", '\t', {{"a", "", "b"}, {"", "c"}}},
        {"ragged rows", "a,b,c\nd\ne,f\n", ',', {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
        {"empty fields", ",\n,,x,\n", ',', {{"", ""}, {"", "", "x", ""}}},
        {"empty lines skipped", "\n\r\na\n\n\r\nb\n\n", ',', {{"a"}, {"b"}}},
        {"a blank line is one empty field", "a\n   \nb\n", ',', {{"a"}, {""}, {"b"}}},
        {"byte order mark dropped", "\xEF\xBB\xBFNIS;Nama\n1001;Ani\n", ';', {{"NIS", "Nama"}, {"1001", "Ani"}}},
        {"byte order mark only at the start", "a\n\xEF\xBB\xBF" "b\n", ',', {{"a"}, {"\xEF\xBB\xBF" "b"}}},
        {"empty quoted field at the end", "a,\"\"\n", ',', {{"a", ""}}},
        {"quoted field at the very end", "a,\"b\"", ',', {{"a", "b"}}},
        {"empty input", "", ',', {}},
        {"only line ends", "\r\n\n", ',', {}},
    };
    for (const ReadCase& c : cases) {
        auto rows = csv::ReadAll(c.text, c.delimiter);
        ASSERT_TRUE(rows.has_value()) << c.what << ": " << rows.error().message;
        EXPECT_EQ(*rows, c.rows) << c.what << ": got " << all_rows(*rows);
    }
}

TEST(CsvRead, BrokenQuotingNamesItsLineAndColumn) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"a,b\nc,d\nab,de\"f\n", "baris 3 kolom 6: tanda kutip (\") di dalam kolom tanpa kutip"},
        {"\"a\"b,c\n", "baris 1 kolom 3: tanda kutip tambahan atau tidak pada tempatnya"},
        {"x\n\"ok\",\"a\" ,b\n", "baris 2 kolom 8: tanda kutip tambahan atau tidak pada tempatnya"},
        {"\"a\"\rb\n", "baris 1 kolom 3: tanda kutip tambahan atau tidak pada tempatnya"},
        // The column counts characters, not bytes.
        {"\"é\"x\n", "baris 1 kolom 3: tanda kutip tambahan atau tidak pada tempatnya"},
        {"\r\n\"a\nb\"c\n", "baris 3 kolom 2: tanda kutip tambahan atau tidak pada tempatnya"},
        {"a\n\"terbuka,b\nc\n", "baris 2: tanda kutip pembuka tidak pernah ditutup"},
        {"a\n  \"terbuka\r", "baris 2: tanda kutip pembuka tidak pernah ditutup"},
        {"\"", "baris 1: tanda kutip pembuka tidak pernah ditutup"},
    };
    for (const Case& c : cases) {
        auto rows = csv::ReadAll(c.text, ',');
        ASSERT_FALSE(rows.has_value()) << c.text;
        EXPECT_EQ(rows.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(rows.error().message, c.message) << c.text;
    }
}

TEST(CsvRead, TooManyFieldsAreRefusedBeforeTheyAreHeld) {
    std::string wide(csv::kMaxFieldsPerRow - 1, ',');  // exactly the most fields one row may have
    auto widest = csv::ReadAll("x\n" + wide + "\n", ',');
    ASSERT_TRUE(widest.has_value()) << widest.error().message;
    EXPECT_EQ(widest->at(1).size(), csv::kMaxFieldsPerRow);

    auto too_wide = csv::ReadAll("x\n" + wide + ",\n", ',');
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error().message, "baris 2: terlalu banyak kolom dalam satu baris (lebih dari 16.384)");

    // 2,000,001 fields in rows of 10,000.
    std::string row(9'999, ';');
    row += '\n';
    std::string many;
    for (int i = 0; i < 200; ++i) many += row;
    auto most = csv::ReadAll(many, ';');
    ASSERT_TRUE(most.has_value()) << most.error().message;
    auto too_many = csv::ReadAll(many + "x\n", ';');
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(too_many.error().message, "berkas memuat terlalu banyak sel (lebih dari 2.000.000)");
}

TEST(CsvRead, AQuoteCannotBeTheDelimiter) {
    EXPECT_FALSE(csv::ReadAll("a\"b", '"').has_value());
    EXPECT_FALSE(csv::ReadAll("a\nb", '\n').has_value());
}

TEST(CsvChooseDelimiter, CountsTheFirstLineThatIsNotBlank) {
    struct Case {
        std::string text;
        char delimiter;
    } cases[] = {
        {"No;NIS;Nama;Kelas\n1;1001;Ani;X", ';'},
        {"NIS,Nama,Kelas\n", ','},
        {"NIS\tNama\tKelas\n", '\t'},
        {"Nama;Kelas,Sesi\n", ','},                  // one each: a tie goes to the comma
        {"a;b\tc\n", ','},                           // semicolon and tab tied
        {"a;b;c\td\te\tf\n", '\t'},                 // more tabs than semicolons
        {"a;b;c;d,e\n", ';'},
        {"NIS Nama\n", ','},                          // none at all
        {"\n  \t \r\n\nNIS;Nama\na,b,c,d\n", ';'},  // blank lines before it are passed over
        {"   \n\t\n", ','},
        {"", ','},
        {"\"Kota, Semarang\";x;y\n", ';'},           // quotes are not looked into
    };
    for (const Case& c : cases) EXPECT_EQ(csv::ChooseDelimiter(c.text), c.delimiter) << c.text;
}

TEST(CsvWrite, WrittenRowsReadBackTheSame) {
    const Rows rows = {
        {"NIS", "Nama", "Alamat"},
        {"1001", "Ani \"Nia\"", "Jl. Mawar; No. 5"},
        {" spasi di depan", "\tdan tab", "baris\nbaru"},
        {""},
        {"", "", ""},
        {"cr\rsaja", "\xEF\xBB\xBF" "bom", "koma,"},
    };
    for (char delimiter : {',', ';', '\t'}) {
        std::string text;
        for (const auto& row : rows) csv::AppendRow(text, row, delimiter);
        auto back = csv::ReadAll(text, delimiter);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, rows) << text;
    }
    std::string text;
    csv::AppendRow(text, {"a", "b c", "d,e", "f\"g"}, ',');
    EXPECT_EQ(text, "a,b c,\"d,e\",\"f\"\"g\"\n");
}

// What a spreadsheet would run as a formula is shown as text instead.
TEST(CsvDefuseFormula, Table) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"=HYPERLINK(\"http://contoh.test\",\"klik\")", "'=HYPERLINK(\"http://contoh.test\",\"klik\")"},
        {"+6281234", "'+6281234"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"-", "-"},  // the placeholder of an empty value
        {"--", "'--"},
        {"", ""},
        {"Budi Santoso", "Budi Santoso"},
        {" =1", " =1"},  // only the first character decides
        {"1+1", "1+1"},
        {"'=kutip", "'=kutip"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv::DefuseFormula(c.text), c.written) << c.text;
}
