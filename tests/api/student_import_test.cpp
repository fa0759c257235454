// Importing students from CSV text, CSV files and XLSX workbooks: delimiter
// choice, heading recognition over HTTP, the upsert, all-or-nothing on
// failure, and the template round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xlsxwriter.h>

#include "common/xlsx_writer.hpp"
#include "support/multipart.hpp"
#include "support/db.hpp"
#include "support/fresh_server.hpp"
#include "support/python_check.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// Drives the student import and template endpoints as a signed-in administrator on a fresh server
// per test, and checks the results by reading the users table directly. Text goes in either as a
// raw body with a CSV content type (paste) or as a multipart file upload whose filename decides
// between CSV and workbook parsing (upload). The workbook helper builds real XLSX bytes from rows
// of text cells, so uploads and refusals can be tested without files on disk. Every test compares
// the user count or the individual columns against the values it expects. A refused import must
// leave that count unchanged.
constexpr const char* kImport = "/api/admin/students/import";
constexpr const char* kTemplate = "/api/admin/students/template";

std::string multipart_file(const std::string& field, const std::string& filename, const std::string& data) {
    return MultipartFile(field, filename, data);
}

// A workbook whose sheets hold these rows, every cell a text.
std::string workbook(const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& sheets) {
    auto bytes = taruvo::xlsx::WriteWorkbook([&](lxw_workbook* book) -> taruvo::Status {
        for (const auto& [name, rows] : sheets) {
            lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
            for (size_t r = 0; r < rows.size(); ++r)
                for (size_t c = 0; c < rows[r].size(); ++c)
                    if (!rows[r][c].empty())
                        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                               rows[r][c].c_str(), nullptr);
        }
        return {};
    });
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

class StudentImport : public FreshServer {
protected:
    // The raw text is the whole request body, sent with the text/csv content type.
    HttpResult paste(const std::string& text) { return admin_->Post(kImport, text, {}, "text/csv"); }
    HttpResult upload(const std::string& filename, const std::string& data) {
        // The content type names the boundary that separates the parts of the multipart body.
        return admin_->Post(kImport, multipart_file("file", filename, data), {},
                            "multipart/form-data; boundary=b0undary");
    }
    std::string field(const std::string& username, const std::string& column) {
        return db_->text("SELECT " + column + " FROM users WHERE username = '" + username + "'");
    }
    long long users() { return db_->integer("SELECT COUNT(*) FROM users"); }
    // ASSERT_EQ inside a helper only returns from the helper, so the caller's later expectations
    // still run and report their own failures.
    static void expect_imported(const HttpResult& res, int count) {
        ASSERT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(res.json()["message"], "Berhasil mengimpor data siswa");
        EXPECT_EQ(res.json()["imported_count"], count);
    }
    static void expect_refused(const HttpResult& res, const std::string& message_start) {
        EXPECT_EQ(res.status, 400) << res.body;
        // value with a default of "" turns a missing message into a failed prefix match instead of
        // an exception.
        EXPECT_TRUE(res.json().value("message", "").starts_with(message_start))
            << "wanted \"" << message_start << "\", got " << res.body;
    }
};

}  // namespace

TEST_F(StudentImport, DelimiterAndHeadingsFromTheFirstLine) {
    struct Case {
        std::string name, text;
    } cases[] = {
        {"semicolons", "No;NIS;Nama;Kelas\n1;5001;Siti Aminah;XII IPA 1\n2;5002;Rudi;XII IPA 2\n"},
        {"commas", "No,NIS,Nama,Kelas\r\n1,5001,Siti Aminah,XII IPA 1\r\n2,5002,Rudi,XII IPA 2\r\n"},
        {"tabs", "No\tNIS\tNama\tKelas\n1\t5001\tSiti Aminah\tXII IPA 1\n2\t5002\tRudi\tXII IPA 2"},
        {"blank first line, quoted commas",
         "\n  \nNo,NIS,Nama,Kelas\n1,5001,\"Siti Aminah\",XII IPA 1\n2,5002,  Rudi,\"XII IPA 2\"\n"},
        {"semicolons win over commas in names", "NIS;Nama;Kelas\n5001;Siti Aminah, S.Pd.;XII IPA 1\n5002;Rudi;XII IPA 2\n"},
    };
    // The same two students are deleted before each case, so every delimiter form must insert them
    // anew and count 2.
    for (const auto& c : cases) {
        db_->exec("DELETE FROM users WHERE username IN ('5001', '5002')");
        auto res = paste(c.text);
        expect_imported(res, 2);
        EXPECT_EQ(field("5001", "class_name"), "XII IPA 1") << c.name;
        EXPECT_EQ(field("5002", "full_name"), "Rudi") << c.name;
        EXPECT_EQ(field("5002", "class_name"), "XII IPA 2") << c.name;
        // Neither the session nor the role is given in the file, so the defaults Sesi 1 and
        // student are filled in.
        EXPECT_EQ(field("5002", "session_group"), "Sesi 1") << c.name;
        EXPECT_EQ(field("5002", "role"), "student") << c.name;
    }
    // The name with a comma stays whole: the first line held only semicolons, so the comma is not
    // treated as a separator.
    EXPECT_EQ(field("5001", "full_name"), "Siti Aminah, S.Pd.");
}

TEST_F(StudentImport, HeadlessFilesAndTheRunningNumber) {
    // A first line that starts with a number is read as data. With four columns, the first is a
    // running number and the second is the user name.
    expect_imported(paste("1,1001,Siswa Satu,XII IPA 1\n2,1002,Siswa Dua,XII IPA 2\n"), 2);
    EXPECT_EQ(field("1001", "full_name"), "Siswa Satu");
    EXPECT_EQ(field("1001", "class_name"), "XII IPA 1");

    // With seven columns and no running number, the columns are read in order as user name, name,
    // class, session, password, school and cabang.
    expect_imported(paste("2001,Siswa Tiga,XII IPS 1,Sesi 2,kunci,SMA 5,Kab. Demak\n"), 1);
    EXPECT_EQ(field("2001", "full_name"), "Siswa Tiga");
    EXPECT_EQ(field("2001", "session_group"), "Sesi 2");
    EXPECT_EQ(field("2001", "password_hash"), "kunci");
    EXPECT_EQ(field("2001", "school"), "SMA 5");
    EXPECT_EQ(field("2001", "cabang"), "Kab. Demak");
    // The imported password works for signing in at once.
    EXPECT_EQ(server_.Client().Login("2001", "kunci").status, 200);
}

TEST_F(StudentImport, NisnStandsInForAMissingUserNameAndGendersAreRead) {
    auto res = paste("NIS,NISN,Nama,L/P\n,0071234599,Dewi,Perempuan\n3001,,Agus,laki-laki\n3002,,Wati,Wanita\n3003,,Xena,X\n");
    expect_imported(res, 4);
    // The empty NIS falls back to the NISN as the user name.
    EXPECT_EQ(field("0071234599", "nisn"), "0071234599");
    EXPECT_EQ(field("0071234599", "gender"), "P");
    EXPECT_EQ(field("3001", "gender"), "L");
    // The NISN, when empty, is filled with the user name.
    EXPECT_EQ(field("3001", "nisn"), "3001");
    EXPECT_EQ(field("3002", "gender"), "P");
    // Perempuan and Wanita map to P and laki-laki maps to L; any other value such as X is kept as
    // written.
    EXPECT_EQ(field("3003", "gender"), "X");
    // The school and the cabang not given in the file take the defaults shown, and the password
    // takes the student default 907518.
    EXPECT_EQ(field("3001", "school"), "SMK / SMA Negeri Indonesia");  // the institution's name
    EXPECT_EQ(field("3001", "cabang"), "Pusat / Wilayah");
    EXPECT_EQ(field("3001", "password_hash"), "907518");
}

TEST_F(StudentImport, UpsertUpdatesStudentsAndNeverTouchesOtherAccounts) {
    const std::string admin_before = field("admin", "password_hash") + field("admin", "full_name") + field("admin", "role");
    const std::string officer_before = field("mon_pati", "password_hash") + field("mon_pati", "full_name");
    const long long before = users();

    auto res = paste("Username,Nama Lengkap,Kelas,Password\n"
                     "siswa01,Adi Nugroho Baru,XII IPA 9,sandi-baru\n"
                     "admin,Penyusup,XII,rebut\n"
                     "mon_pati,Penyusup,XII,rebut\n"
                     "SISWA01,Beda Huruf,X,x\n");
    // The admin and mon_pati records are counted but leave those accounts unchanged, which is why
    // 4 is reported while only the students change.
    expect_imported(res, 4);  // every record executed counts
    EXPECT_EQ(field("siswa01", "full_name"), "Adi Nugroho Baru");
    EXPECT_EQ(field("siswa01", "class_name"), "XII IPA 9");
    EXPECT_EQ(server_.Client().Login("siswa01", "sandi-baru").status, 200);
    EXPECT_EQ(field("admin", "password_hash") + field("admin", "full_name") + field("admin", "role"), admin_before);
    EXPECT_EQ(field("mon_pati", "password_hash") + field("mon_pati", "full_name"), officer_before);
    EXPECT_EQ(server_.Client().Login("admin", "guava738").status, 200);
    // User names are matched exactly: a different case is another student,
    // which the answer notes, and which can sign in by typing its exact name.
    EXPECT_EQ(field("SISWA01", "full_name"), "Beda Huruf");
    // Only SISWA01 adds a row, because siswa01 matched exactly and was updated.
    EXPECT_EQ(users(), before + 1);
    // Each of the two names whose only difference is letter case gets a note naming the other one.
    EXPECT_EQ(res.json()["notes"], (nlohmann::ordered_json{"siswa01: nama pengguna mirip akun lain (SISWA01)",
                                                   "SISWA01: nama pengguna mirip akun lain (siswa01)"}));
    EXPECT_EQ(server_.Client().Login("SISWA01", "x").status, 200);
    EXPECT_EQ(server_.Client().Login("siswa01", "sandi-baru").status, 200);
    // A name in neither case still finds the oldest account, as before.
    EXPECT_EQ(server_.Client().Login("Siswa01", "sandi-baru").status, 200);

    // Stored data is left as it is, and an import without such names has no notes.
    auto plain = paste("Username,Nama Lengkap\nsiswa77,Tujuh\n");
    expect_imported(plain, 1);
    // The notes key is left out entirely when there is nothing to note, rather than sent as an
    // empty list.
    EXPECT_FALSE(plain.json().contains("notes")) << plain.body;
    EXPECT_EQ(field("siswa01", "full_name"), "Adi Nugroho Baru");
}

TEST_F(StudentImport, ABrokenFileStoresNothing) {
    const long long before = users();
    struct Case {
        std::string name, text, message_start;
    } cases[] = {
        {"empty", "", "file CSV kosong"},
        {"bare quote", "NIS,Nama\n4001,Ani\n4002,Bu\"di\n", "format CSV tidak valid: "},
        {"open quote", "NIS,Nama\n4001,Ani\n4002,\"Budi\n4003,Cici\n", "format CSV tidak valid: "},
        {"junk after quote", "NIS,Nama\n4001,\"Ani\"x\n", "format CSV tidak valid: "},
        {"only headings", "NIS,Nama,Kelas\n", "tidak ada data siswa yang valid untuk diimpor pada berkas CSV"},
        {"only blank lines", "\n\n  \n", "tidak ada data siswa yang valid untuk diimpor pada berkas CSV"},
    };
    // Every malformed or empty case is refused with its message prefix and adds no user.
    for (const auto& c : cases) {
        expect_refused(paste(c.text), c.message_start);
        EXPECT_EQ(users(), before) << c.name;
    }
    // A record that storage refuses (here by a trigger) fails the whole
    // file: the record before it is rolled back too.
    db_->exec("CREATE TRIGGER refuse_4002 BEFORE INSERT ON users WHEN NEW.username = '4002' "
              "BEGIN SELECT RAISE(ABORT, 'ditolak'); END");
    auto res = paste("NIS,Nama\n4001,Ani\n4002,Budi\n4003,Cici\n");
    expect_refused(res, "gagal mengimpor siswa 4002: ");
    EXPECT_EQ(users(), before);
    EXPECT_EQ(field("4001", "full_name"), "<none>");
}

// Excel on Windows saves "CSV" in Windows-1252 and "Unicode text" in
// UTF-16 with a byte order mark: both are stored as UTF-8.
TEST_F(StudentImport, SpreadsheetEncodingsAreStoredAsUtf8) {
    // The byte order mark comes first. Each 16-bit unit is then written high byte first for
    // big-endian and low byte first otherwise.
    auto utf16 = [](const std::u16string& text, bool big_endian) {
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    // These single bytes are not valid UTF-8, so the text is decoded as a single-byte code page;
    // the expected results below show the conversion.
    expect_imported(paste("NIS;Nama;Sekolah\r\n8001;Andr\xE9 Wijaya;SMA \x93Tunas\x94\r\n"), 1);
    expect_imported(upload("siswa.csv", "NIS,Nama\n8002,Fran\xE7oise \x80\n"), 1);
    // A .txt upload is read as CSV text, and its tab-separated lines are split on the tabs.
    expect_imported(upload("siswa.txt", utf16(u"NIS\tNama\r\n8003\tZo\u00eb \u00c5sa\r\n", false)), 1);
    expect_imported(upload("siswa.csv", utf16(u"NIS,Nama\n8004,Ren\u00e9e\n", true)), 1);
    // The UTF-8 byte order mark is stripped, so the first heading is still recognised as NIS.
    expect_imported(upload("siswa.csv", "\xEF\xBB\xBFNIS,Nama\n8005,Andr\xC3\xA9\n"), 1);
    EXPECT_EQ(field("8001", "full_name"), "André Wijaya");
    EXPECT_EQ(field("8001", "school"), "SMA “Tunas”");
    EXPECT_EQ(field("8002", "full_name"), "Françoise €");
    EXPECT_EQ(field("8003", "full_name"), "Zoë Åsa");
    EXPECT_EQ(field("8004", "full_name"), "Renée");
    EXPECT_EQ(field("8005", "full_name"), "André");
}

TEST_F(StudentImport, UploadedFilesByName) {
    expect_imported(upload("siswa.csv", "NIS;Nama\n6001;Lina\n"), 1);
    // The extension is matched regardless of letter case, and .xlsm is read as a workbook too.
    expect_imported(upload("SISWA.XLSX", workbook({{"Data", {{"NIS", "Nama"}, {"6002", "Mira"}}}})), 1);
    expect_imported(upload("siswa.xlsm", workbook({{"Data", {{"NIS", "Nama"}, {"6003", "Nina"}}}})), 1);
    EXPECT_EQ(field("6002", "full_name"), "Mira");
    EXPECT_EQ(field("6003", "full_name"), "Nina");

    // A workbook under another name is read as CSV, and is no valid CSV.
    auto res = upload("siswa.txt", workbook({{"Data", {{"NIS"}, {"6004"}}}}));
    EXPECT_EQ(res.status, 400) << res.body;
    EXPECT_EQ(field("6004", "username"), "<none>");

    // A part under any field name other than file is refused.
    res = admin_->Post(kImport, multipart_file("berkas", "a.csv", "NIS\n1\n"), {}, "multipart/form-data; boundary=b0undary");
    expect_refused(res, "Field 'file' wajib disertakan");
    // A body that opens a part but never closes it fails while the upload is being parsed.
    res = admin_->Post(kImport, "--b0undary\r\nrusak", {}, "multipart/form-data; boundary=b0undary");
    expect_refused(res, "Gagal memproses file upload: ");
}

TEST_F(StudentImport, WorkbookRefusals) {
    const long long before = users();
    struct Case {
        std::string name, bytes, message_start;
    } cases[] = {
        {"not a zip", "NIS,Nama\n1,A\n", "gagal membaca berkas Excel (.xlsx): "},
        {"first sheet empty, second filled", workbook({{"Kosong", {}}, {"Isi", {{"NIS"}, {"7001"}}}}), "berkas Excel kosong"},
        {"no valid rows", workbook({{"Data", {{"NIS", "Nama"}, {"", "Tanpa NIS"}}}}),
         "tidak ada data siswa yang valid untuk diimpor pada berkas Excel"},
    };
    for (const auto& c : cases) {
        expect_refused(upload("data.xlsx", c.bytes), c.message_start);
        EXPECT_EQ(users(), before) << c.name;
    }
}

TEST_F(StudentImport, TheTemplateDownloadsOpensElsewhereAndImportsItsFourRows) {
    // The school name set here is written into the template's sample rows, as the checks below
    // show.
    ASSERT_EQ(admin_->Post("/api/admin/settings", R"({"school_name": "SMAN 7 Semarang"})").status, 200);
    auto res = admin_->Get(kTemplate);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(res.header("Content-Disposition"), "attachment; filename=\"Template_Data_Siswa_CBT.xlsx\"");
    // The Content-Length header must equal the bytes actually received.
    EXPECT_EQ(res.header("Content-Length"), std::to_string(res.body.size()));

    // An independent reader sees the sheet, the headings and the sample rows.
    const std::string script =
        "import openpyxl,sys\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(ws.title)\n"
        "for row in ws.iter_rows(values_only=True): print('|'.join(v or '' for v in row))\n";
    // openpyxl opens the downloaded bytes on its own, which shows the file is a readable workbook
    // outside this program.
    auto [status, seen] = RunPythonOn(script, res.body);
    EXPECT_EQ(status, 0) << seen;
    EXPECT_TRUE(seen.starts_with("Data Siswa\nNIS / No. Peserta*|Nama Lengkap Siswa*|Jenis Kelamin (L/P)|NISN|Kelas*|Sesi|"
                                 "Password|Nama Sekolah|Kabupaten / Wilayah\n1001|"))
        << seen;
    EXPECT_NE(seen.find("|0071234501|XII IPA 1|Sesi 1|907518|SMAN 7 Semarang|Kota Semarang\n"), std::string::npos) << seen;

    // Uploaded back unchanged, it imports its four rows with every column.
    expect_imported(upload("Template_Data_Siswa_CBT.xlsx", res.body), 4);
    EXPECT_EQ(field("1001", "nisn"), "0071234501");
    EXPECT_EQ(field("1001", "gender"), "L");
    EXPECT_EQ(field("1003", "gender"), "P");
    EXPECT_EQ(field("1003", "class_name"), "XII IPA 2");
    EXPECT_EQ(field("1003", "session_group"), "Sesi 2");
    EXPECT_EQ(field("1004", "class_name"), "XII IPS 1");
    EXPECT_EQ(field("1004", "school"), "SMAN 7 Semarang");
    EXPECT_EQ(field("1004", "cabang"), "Kota Semarang");
    EXPECT_EQ(field("1004", "password_hash"), "907518");
    // The sample password 907518 works for a student who was imported from the template.
    EXPECT_EQ(server_.Client().Login("1002", "907518").status, 200);
}
