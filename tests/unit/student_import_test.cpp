// Recognising the columns of a student list: heading wordings, the heading
// row among the first rows, the position fallback, and the records built.
#include <gtest/gtest.h>

#include "usecase/student_import.hpp"

using namespace taruvo::usecase;

namespace {

// School and password that a row gets when it has no such cell; Budi's record below shows them.
const StudentDefaults kDefaults{"SMAN 1 Contoh", "907518"};

// at throws for a type absent from the map, so a misspelt type fails loudly; types found nowhere
// hold -1.
int column(const StudentHeaderLayout& layout, const char* type) { return layout.columns.at(type); }

}  // namespace

// Headings are lowercased, accented letters included, and punctuation such as / ( ) . * - _ turns
// into separators. Runs of spaces and tabs collapse to one space and the ends are trimmed, so a
// heading of punctuation alone becomes empty.
TEST(StudentHeadings, Normalisation) {
    struct Case {
        const char* heading;
        const char* normalized;
    } cases[] = {
        {"Jenis Kelamin (L/P)", "jenis kelamin l p"},
        {"  NIS / No. Peserta*  ", "nis no peserta"},
        {"Kabupaten\t/  Wilayah", "kabupaten wilayah"},
        {"E-MAIL_ADDRESS", "e mail address"},
        {"KELAS", "kelas"},
        {"Ünïcode Namé", "ünïcode namé"},
        {"***", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeStudentHeader(c.heading), c.normalized) << c.heading;
}

// The type rules run in order on the normalised text, and some test substrings: User Name hits the
// name rule first and Spinner contains pin. Passport matches nothing although Pass does. An empty
// type means the column is not claimed.
TEST(StudentHeadings, WordingsMapToColumnTypes) {
    struct Case {
        const char* heading;
        const char* type;
    } cases[] = {
        // The template's own headings.
        {"NIS / No. Peserta*", "username"},
        {"Nama Lengkap Siswa*", "name"},
        {"Jenis Kelamin (L/P)", "gender"},
        {"NISN", "nisn"},
        {"Kelas*", "class"},
        {"Sesi", "session"},
        {"Password", "password"},
        {"Nama Sekolah", "school"},
        {"Kabupaten / Wilayah", "cabang"},
        // Other wordings, Indonesian and English.
        {"Username", "username"},
        {"User Name", "name"},  // "name" comes before the "user" rule
        {"Kata Sandi", "password"},
        {"PIN", "password"},
        {"Pass", "password"},
        {"Login Pass", "password"},
        {"Kode Akses", "password"},
        {"Rombel", "class"},
        {"Tingkat", "class"},
        {"Class", "class"},
        {"Gelombang", "session"},
        {"Kelompok Ujian", "session"},
        {"JK", "gender"},
        {"L/P", "gender"},
        {"Sex", "gender"},
        {"Madrasah", "school"},
        {"Asal Instansi", "school"},
        {"Cabang", "cabang"},
        {"Rayon", "cabang"},
        {"Nama", "name"},
        {"Full Name", "name"},
        {"NIS", "username"},
        {"No Peserta", "username"},
        {"Nomor Ujian", "username"},
        {"ID", "username"},
        {"No", "no"},
        {"Nomor", "no"},
        {"Number", "no"},
        {"Alamat", ""},
        {"Passport", ""},
        {"Spinner", "password"},  // a plain substring test: "pin"
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchStudentColumnType(normalizeStudentHeader(c.heading)), c.type) << c.heading;
}

TEST(StudentHeadings, TheRowWithTheMostClaimsAmongTheFirstTenWins) {
    SheetRows rows = {
        {"DAFTAR PESERTA UJIAN"},  // one claim (username via "peserta"): qualifies, but fewer claims
        {},
        {"No", "NIS", "Nama", "Kelas"},
        {"1", "1001", "Siswa Satu", "XII IPA 1"},
    };
    auto layout = detectStudentHeaders(rows);
    // The heading row is row 2, so data starts at row 3. The title row above qualifies with one
    // claim but loses on count.
    EXPECT_EQ(layout.first_data_row, 3u);
    EXPECT_EQ(column(layout, "username"), 1);
    EXPECT_EQ(column(layout, "name"), 2);
    EXPECT_EQ(column(layout, "class"), 3);
    // Types that no row claims stay at -1.
    EXPECT_EQ(column(layout, "session"), -1);
    EXPECT_EQ(column(layout, "nisn"), -1);
}

// Both rows claim two types, name and class, so the earlier row wins. Within it the first Nama
// column takes name, not Nama Panggilan at index 1.
TEST(StudentHeadings, TheLeftmostColumnOfATypeAndTheEarlierRowOnEqualCounts) {
    SheetRows rows = {{"Nama", "Nama Panggilan", "Kelas"}, {"Nama", "Kelas"}};
    auto layout = detectStudentHeaders(rows);
    EXPECT_EQ(layout.first_data_row, 1u);
    EXPECT_EQ(column(layout, "name"), 0);
    EXPECT_EQ(column(layout, "class"), 2);
}

// A lone NISN heading qualifies because it identifies the login, so data starts at row 1.
TEST(StudentHeadings, OneClaimQualifiesOnlyForALoginColumn) {
    auto with_nisn = detectStudentHeaders({{"NISN"}, {"0071234501"}});
    EXPECT_EQ(with_nisn.first_data_row, 1u);
    EXPECT_EQ(column(with_nisn, "nisn"), 0);

    // "Kelas" alone is no heading row: read by position from the first row.
    auto class_only = detectStudentHeaders({{"Kelas"}, {"XII"}});
    // With no heading row, data starts at row 0 and columns take their default positions, username
    // at 0 and class at 2.
    EXPECT_EQ(class_only.first_data_row, 0u);
    EXPECT_EQ(column(class_only, "username"), 0);
    EXPECT_EQ(column(class_only, "class"), 2);
}

// The default order is username, name, class, session, password, school and cabang at 0 to 6;
// gender and nisn have no position. A short whole number in the first of several cells, such as 1,
// 12 after trimming or -1, counts as a running number and shifts every position by one. 1001, a
// single cell, 1a or an empty cell do not.
TEST(StudentHeadings, WithoutHeadingsPositionsShiftPastARunningNumber) {
    struct Case {
        std::vector<std::string> first_row;
        int shift;
    } cases[] = {
        {{"1", "1001", "Siswa Satu", "XII IPA 1"}, 1},
        {{" 12 ", "1001", "Siswa"}, 1},
        {{"-1", "1001"}, 1},
        {{"1001", "Siswa Satu", "XII IPA 1"}, 0},  // four characters: a user name
        {{"1"}, 0},                                // one cell only
        {{"1a", "1001"}, 0},
        {{"", "1001"}, 0},
    };
    for (const auto& c : cases) {
        auto layout = detectStudentHeaders({c.first_row});
        EXPECT_EQ(layout.first_data_row, 0u);
        EXPECT_EQ(column(layout, "username"), 0 + c.shift) << c.first_row[0];
        EXPECT_EQ(column(layout, "name"), 1 + c.shift);
        EXPECT_EQ(column(layout, "class"), 2 + c.shift);
        EXPECT_EQ(column(layout, "session"), 3 + c.shift);
        EXPECT_EQ(column(layout, "password"), 4 + c.shift);
        EXPECT_EQ(column(layout, "school"), 5 + c.shift);
        EXPECT_EQ(column(layout, "cabang"), 6 + c.shift);
        EXPECT_EQ(column(layout, "gender"), -1);
        EXPECT_EQ(column(layout, "nisn"), -1);
    }
}

// Cells are trimmed. Perempuan, Wanita and w become P, laki-laki becomes L, and an unknown X is
// kept. A missing NIS takes the NISN; a row with neither, or an empty row, is dropped, so 7 data
// rows give 5 students. A blank name or NISN takes the user name. Missing class, session,
// password, school and cabang take Umum, Sesi 1, the defaults and Pusat / Wilayah.
TEST(StudentRows, RecordsWithDefaultsFallbacksAndGenders) {
    SheetRows rows = {
        {"NIS", "Nama", "JK", "NISN", "Kelas", "Sesi", "Password", "Sekolah", "Wilayah"},
        {" 1001 ", " Ani ", "Perempuan", "0071", "XII A", "Sesi 2", "rahasia", "SMA 9", "Kab. Pati"},
        {"", "Budi", "laki-laki", "0072"},  // no NIS: the NISN stands in
        {},                                 // empty row: skipped
        {"", "Tanpa Nomor", "L"},           // neither NIS nor NISN: skipped
        {"1003", "", "Wanita"},
        {"1004", "Dedi", "X"},
        {"1005", "Eka", " w "},
    };
    auto students = parseStudentRows(rows, kDefaults);
    ASSERT_EQ(students.size(), 5u);

    const auto& ani = students[0];
    EXPECT_EQ(ani.Username, "1001");
    EXPECT_EQ(ani.FullName, "Ani");
    EXPECT_EQ(ani.Gender, "P");
    EXPECT_EQ(ani.NISN, "0071");
    EXPECT_EQ(ani.ClassName, "XII A");
    EXPECT_EQ(ani.SessionGroup, "Sesi 2");
    EXPECT_EQ(ani.Password, "rahasia");
    EXPECT_EQ(ani.School, "SMA 9");
    EXPECT_EQ(ani.Cabang, "Kab. Pati");
    EXPECT_EQ(ani.Role, "student");

    const auto& budi = students[1];
    EXPECT_EQ(budi.Username, "0072");
    EXPECT_EQ(budi.NISN, "0072");
    EXPECT_EQ(budi.Gender, "L");
    EXPECT_EQ(budi.ClassName, "Umum");
    EXPECT_EQ(budi.SessionGroup, "Sesi 1");
    EXPECT_EQ(budi.Password, "907518");
    EXPECT_EQ(budi.School, "SMAN 1 Contoh");
    EXPECT_EQ(budi.Cabang, "Pusat / Wilayah");

    // Students 2 to 4 are the rows for 1003, 1004 and 1005; the two dropped rows leave no gap.
    EXPECT_EQ(students[2].FullName, "1003");
    EXPECT_EQ(students[2].Gender, "P");
    EXPECT_EQ(students[2].NISN, "1003");  // no NISN: the user name
    EXPECT_EQ(students[3].Gender, "X");
    EXPECT_EQ(students[4].Gender, "P");
}

// The first row's running number shifts all positions by one for the second row as well, whose
// missing class gives Umum.
TEST(StudentRows, HeadlessRowsByPosition) {
    auto shifted = parseStudentRows({{"1", "1001", "Siswa Satu", "XII IPA 1"}, {"2", "1002", "Siswa Dua"}}, kDefaults);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(shifted[0].Username, "1001");
    EXPECT_EQ(shifted[0].FullName, "Siswa Satu");
    EXPECT_EQ(shifted[0].ClassName, "XII IPA 1");
    EXPECT_EQ(shifted[1].ClassName, "Umum");

    // Seven cells without a running number fill the seven positions in order. No position carries
    // gender, so it stays empty.
    auto plain = parseStudentRows({{"1001", "Siswa Satu", "XII IPA 1", "Sesi 3", "pw", "SMA X", "Kota Tegal"}}, kDefaults);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].Username, "1001");
    EXPECT_EQ(plain[0].SessionGroup, "Sesi 3");
    EXPECT_EQ(plain[0].Password, "pw");
    EXPECT_EQ(plain[0].School, "SMA X");
    EXPECT_EQ(plain[0].Cabang, "Kota Tegal");
    EXPECT_EQ(plain[0].Gender, "");
}
