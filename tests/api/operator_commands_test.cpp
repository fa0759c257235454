// The operator's command line on a data folder: version, help and wrong
// options; backups made by `taruvo backup` restore through the page's route
// and the route's backups through `taruvo restore`; `taruvo check` finds a
// missing picture; a password set by `taruvo reset-admin-password` logs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/zip_archive.hpp"
#include "support/command.hpp"
#include "support/db.hpp"
#include "support/files.hpp"
#include "support/multipart.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
namespace fs = std::filesystem;

namespace {

// Runs the taruvo executable against test data folders and checks its exit code, standard output
// and standard error by substring. Each test starts a TestServer for a fresh folder and seeds it
// through Db or by writing into uploads. It stops the server when a command needs the folder to
// itself, then calls RunTaruvo with a chosen working directory. Backups cross between the command
// and the admin routes in both directions, and a restored folder is judged through a started
// server with expect_school_data. kPicture is the file content written as the picture and compared
// byte for byte wherever it is served or restored.
constexpr const char* kPicture = "\x89PNG\r\n\x1a\nbukan gambar sungguhan";

// A server's folder with something of its own to carry across: a student
// and a picture in the uploads folder.
void add_school_data(TestServer& server, const std::string& student) {
    // The row goes straight into the database file while the server runs. Its password_hash column
    // holds the plain text that expect_school_data later logs in with, and the test expects that
    // login to succeed. The name is pasted into the SQL, so callers pass names without quotes.
    Db db(server.db_path());
    db.exec("INSERT INTO users (username, password_hash, full_name, role, class_name) VALUES ('" + student +
            "', 'rahasia12', 'Siswa Cadangan', 'student', 'X-1')");
    // The picture name is the one expect_school_data fetches, so the backup must carry uploads as
    // well as the database.
    write_file(fs::path(server.dir()) / "uploads" / "img_cadangan.png", kPicture);
}

// The admin client must already be logged in. The result is returned unchecked so each caller
// asserts on it.
HttpResult restore_through_route(HttpClient& admin, const std::string& archive) {
    return admin.Post("/api/admin/restore", MultipartFile("backup_file", "cadangan.zip", archive, "application/zip"),
                      {}, kFormContentType);
}

// What a restored folder must show through a real server: the student logs
// in with the password of the backed-up data and the picture is served.
void expect_school_data(TestServer& server, const std::string& student) {
    // The picture is fetched with a second client, not the one that logged in.
    auto siswa = server.Client();
    EXPECT_EQ(siswa.Login(student, "rahasia12").status, 200) << student;
    auto picture = server.Client().Get("/uploads/img_cadangan.png");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, kPicture);
}

}  // namespace

TEST(CommandLine, AnswersHelpAndVersionAndRefusesWrongOptions) {
    // out_has and err_has are substrings, and find of an empty string returns 0. An empty entry
    // therefore always passes, so each case checks only the stream it names.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out_has;  // on standard output
        std::string err_has;  // on standard error
    } cases[] = {
        {{"--version"}, 0, std::string("taruvo ") + TARUVO_VERSION + "\n", ""},
        {{"--help"}, 0, "reset-admin-password", ""},
        {{"backup", "--help"}, 0, "BERKAS", ""},
        {{"--help"}, 0, "TLS_CERT_FILE", ""},
        {{"tls-setup", "--help"}, 0, "--ip", ""},
        {{"--tidak-ada"}, 2, "", "Penggunaan: taruvo"},
        {{"hapus-semua"}, 2, "", "Penggunaan: taruvo"},
        {{"backup"}, 2, "", "Penggunaan: taruvo"},
        {{"restore", "tidak-ada.zip"}, 2, "", "Penggunaan: taruvo"},
        {{"check", "--paksa"}, 2, "", "Penggunaan: taruvo"},
    };
    for (const Case& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        // The working directory is /tmp, with no data prepared there. Help, version and usage
        // errors must answer without any data folder.
        auto outcome = RunTaruvo(c.args, "/tmp");
        EXPECT_EQ(outcome.exit_code, c.exit_code) << line << "\n" << outcome.err;
        EXPECT_NE(outcome.out.find(c.out_has), std::string::npos) << line << ": " << outcome.out;
        EXPECT_NE(outcome.err.find(c.err_has), std::string::npos) << line << ": " << outcome.err;
        // Exit code 2 marks a usage error. Its message must go only to standard error, leaving
        // standard output empty.
        if (c.exit_code == 2) {
            EXPECT_EQ(outcome.out, "") << line;
        }
    }
    // Equality, not a substring match, so the version line is the whole output even when run from
    // the root directory.
    EXPECT_EQ(RunTaruvo({"--version"}, "/").out, std::string("taruvo ") + TARUVO_VERSION + "\n");
}

TEST(BackupCommand, ArchiveRestoresThroughTheRoute) {
    TestServer source;
    source.Start();
    add_school_data(source, "cadang01");
    // The command gets a relative path and runs inside source.dir(). The expected output therefore
    // shows the argument resolved into the full path.
    const std::string target = source.dir() + "/simpanan/cadangan.zip";
    // The destination folder is made before the command runs, so the test does not rely on the
    // command creating it.
    fs::create_directories(source.dir() + "/simpanan");

    // Safe while the server runs: the database is copied through SQLite.
    auto made = RunTaruvo({"backup", "simpanan/cadangan.zip"}, source.dir());
    // Stops the test here so later steps never read an archive that was not made.
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_NE(made.out.find("Backup selesai: " + target), std::string::npos) << made.out;
    // Only the finished archive is left beside it.
    std::vector<std::string> beside;
    // Any temporary file the command used would show up in this listing. With exactly one expected
    // entry, the unspecified iteration order does not matter.
    for (const auto& entry : fs::directory_iterator(source.dir() + "/simpanan"))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"cadangan.zip"});

    // A second server with its own folder shows that the archive carries everything and is not
    // tied to the folder it came from.
    TestServer other;
    other.Start();
    auto admin = other.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    auto restored = restore_through_route(admin, read_file(target));
    ASSERT_EQ(restored.status, 200) << restored.body;
    expect_school_data(other, "cadang01");
}

TEST(BackupCommand, RefusesAFolderWithoutDatabaseAndLeavesNoFile) {
    // Exit code 1, unlike the 2 of usage errors, marks a command that was understood but could not
    // be carried out.
    TestServer empty;  // never started: no cbt.db
    auto made = RunTaruvo({"backup", "cadangan.zip"}, empty.dir());
    EXPECT_EQ(made.exit_code, 1);
    EXPECT_NE(made.err.find("cbt.db tidak ditemukan"), std::string::npos) << made.err;
    // The relative name resolves inside empty.dir(), so this checks that no partial archive is
    // left behind.
    EXPECT_FALSE(fs::exists(empty.dir() + "/cadangan.zip"));
}

TEST(RestoreCommand, PutsBackARouteBackupIntoAnEmptyOrAUsedFolder) {
    TestServer source;
    source.Start();
    add_school_data(source, "cadang02");
    auto admin = source.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    // This archive comes from the admin route rather than the command, so the restore command must
    // read the route's format.
    auto backup = admin.Get("/api/admin/backup");
    ASSERT_EQ(backup.status, 200);
    const std::string archive = source.dir() + "/dari-halaman.zip";
    write_file(archive, backup.body);

    // Two passes. The first restores into the folder of a never-started server. The second
    // restores into a folder that held its own data and an extra student before its server was
    // stopped.
    for (bool used_before : {false, true}) {
        SCOPED_TRACE(used_before ? "folder of a stopped server" : "empty folder");
        TestServer target;
        if (used_before) {
            target.Start();
            Db(target.db_path()).exec(
                "INSERT INTO users (username, password_hash, full_name, role) VALUES ('lama01', 'x', 'Lama', 'student')");
            ASSERT_EQ(target.Stop(), 0);
        }
        // --data-dir names the folder while the working directory is the root, so the option, not
        // the working directory, decides where data goes.
        auto restored = RunTaruvo({"--data-dir", target.dir(), "restore", archive}, "/");
        ASSERT_EQ(restored.exit_code, 0) << restored.err;
        EXPECT_NE(restored.out.find("berhasil dipulihkan"), std::string::npos) << restored.out;
        // The picture is checked on disk before any server starts, so the command itself must have
        // written it.
        EXPECT_EQ(read_file(target.dir() + "/uploads/img_cadangan.png"), kPicture);

        target.Start();
        expect_school_data(target, "cadang02");
        // The earlier student must be gone: a restore replaces the folder's users rather than
        // merging them.
        EXPECT_EQ(Db(target.db_path()).integer("SELECT COUNT(*) FROM users WHERE username = 'lama01'"), 0);
    }
}

TEST(RestoreCommand, RefusedArchivesLeaveTheDataAsItWas) {
    TestServer server;
    server.Start();
    add_school_data(server, "tetap01");
    const std::string dir = server.dir();
    // Three archives. One is plain text under a .zip name. One is a real ZIP with no cbt.db whose
    // picture entry would overwrite the picture. The last is a good backup made by the command.
    write_file(dir + "/teks.zip", "ini bukan arsip");
    // The map gives each archive entry's path and bytes, and an empty result means the archive
    // could not be written.
    auto without_database = taruvo::zipfile::Write({{"uploads/img_cadangan.png", "tertimpa"}});
    ASSERT_TRUE(without_database);
    write_file(dir + "/tanpa-db.zip", *without_database);
    auto good_backup = RunTaruvo({"backup", "baik.zip"}, dir);
    ASSERT_EQ(good_backup.exit_code, 0) << good_backup.err;

    // While the server answers on its port, nothing is touched.
    auto running = RunTaruvo({"restore", "baik.zip"}, dir, "", {{"APP_PORT", std::to_string(server.port())}});
    EXPECT_EQ(running.exit_code, 1);
    EXPECT_NE(running.err.find("server Taruvo masih berjalan"), std::string::npos) << running.err;
    // From here the folder is free, so the remaining refusals are due to the archives alone.
    ASSERT_EQ(server.Stop(), 0);

    struct Case {
        std::string archive, message;
    } cases[] = {
        {"teks.zip", "Berkas bukan format ZIP yang valid"},
        {"tanpa-db.zip", "Berkas backup tidak valid: berkas 'cbt.db' tidak ditemukan di dalam arsip ZIP"},
    };
    // Each bad archive must be refused with exit code 1 and its own message on standard error.
    for (const Case& c : cases) {
        auto refused = RunTaruvo({"restore", c.archive}, dir);
        EXPECT_EQ(refused.exit_code, 1) << c.archive;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.archive << ": " << refused.err;
    }
    // After every refusal the picture still holds its original bytes, and no cbt.db.restoring file
    // is left behind.
    EXPECT_EQ(read_file(dir + "/uploads/img_cadangan.png"), kPicture);
    EXPECT_FALSE(fs::exists(dir + "/cbt.db.restoring"));
    // A folder that had no database is left without one.
    TestServer empty;
    // The archive path is absolute because the working directory is the empty folder. A refused
    // restore there must not create cbt.db.
    EXPECT_EQ(RunTaruvo({"restore", dir + "/teks.zip"}, empty.dir()).exit_code, 1);
    EXPECT_FALSE(fs::exists(empty.dir() + "/cbt.db"));
    server.Start();
    // The running server still shows the data that was there before the refusals.
    expect_school_data(server, "tetap01");
}

TEST(CheckCommand, PassesOnAHealthyFolderAndNamesMissingPictures) {
    TestServer server;
    server.Start();
    {
        // Fixed ids let the expected messages name rows. The question references one picture in
        // its text and another inside its options JSON, and the snapshot row references a third.
        // The session belongs to the seeded user siswa01, found by subquery.
        Db db(server.db_path());
        db.exec("INSERT INTO question_banks (id, code, title, created_by) VALUES (70, 'GBR', 'Bank Gambar', 1)");
        // The C++ escape \\\" yields \" in the SQL text, so the options JSON holds an img tag
        // whose src is quoted.
        db.exec("INSERT INTO questions (id, bank_id, question_text, options, correct_answer) VALUES (71, 70, "
                "'<p>Lihat <img src=\"/uploads/img_soal.png\"></p>', "
                "'[{\"text\":\"<img src=\\\"/uploads/img_opsi.png\\\">\"}]', 'A')");
        db.exec("INSERT INTO exams (id, bank_id, title, token) VALUES (72, 70, 'Ujian Gambar', 'GBR123')");
        db.exec("INSERT INTO exam_sessions (id, exam_id, user_id, token_used) "
                "VALUES (73, 72, (SELECT id FROM users WHERE username = 'siswa01'), 'GBR123')");
        db.exec("INSERT INTO session_snapshots (id, session_id, snapshot_url) "
                "VALUES (74, 73, '/uploads/snapshots/snap_73_1_periodic.jpg')");
    }
    const fs::path uploads = fs::path(server.dir()) / "uploads";
    for (const char* name : {"img_soal.png", "img_opsi.png", "snapshots/snap_73_1_periodic.jpg"})
        write_file(uploads / name, kPicture);
    // The server is stopped so the check runs on a folder nothing else is using.
    ASSERT_EQ(server.Stop(), 0);

    auto healthy = RunTaruvo({"check"}, server.dir());
    EXPECT_EQ(healthy.exit_code, 0) << healthy.out << healthy.err;
    EXPECT_NE(healthy.out.find("Integritas database: ok"), std::string::npos) << healthy.out;
    EXPECT_NE(healthy.out.find("Foreign key: ok"), std::string::npos) << healthy.out;
    // Three references were found across question text, options and snapshots, and all three files
    // exist.
    EXPECT_NE(healthy.out.find("3 diperiksa, semua ada"), std::string::npos) << healthy.out;

    // Two of the three files are removed. The count examined stays 3, each missing file is named
    // by its kind and row id, and the present one is not listed.
    fs::remove(uploads / "img_opsi.png");
    fs::remove(uploads / "snapshots/snap_73_1_periodic.jpg");
    auto missing = RunTaruvo({"check"}, server.dir());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.out.find("3 diperiksa, 2 hilang"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("opsi soal #71: /uploads/img_opsi.png"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("snapshot #74: /uploads/snapshots/snap_73_1_periodic.jpg"), std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.out.find("img_soal.png"), std::string::npos) << missing.out;
    // Alongside the details on standard output, a summary on standard error and exit code 1 report
    // the problems.
    EXPECT_NE(missing.err.find("menemukan masalah"), std::string::npos) << missing.err;
}

TEST(CheckCommand, ReportsRowsWhoseReferenceIsGone) {
    TestServer server;
    server.Start();
    // Starting once creates the schema, and stopping frees the file for direct writes.
    ASSERT_EQ(server.Stop(), 0);
    {
        Db db(server.db_path());
        // SQLite applies this per connection, so only this connection may insert a question
        // pointing at bank 999, which does not exist.
        db.exec("PRAGMA foreign_keys = OFF");
        db.exec("INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES (81, 999, 'Yatim', 'A')");
    }
    auto outcome = RunTaruvo({"check"}, server.dir());
    EXPECT_EQ(outcome.exit_code, 1);
    // The check reports one foreign key problem, naming the table, the row id and the table it
    // refers to.
    EXPECT_NE(outcome.out.find("Foreign key: 1 masalah"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("questions baris 81 merujuk question_banks"), std::string::npos) << outcome.out;

    TestServer empty;
    // On a folder without a database, check fails with a message on standard error and must not
    // create cbt.db while looking.
    auto nothing = RunTaruvo({"check"}, empty.dir());
    EXPECT_EQ(nothing.exit_code, 1);
    EXPECT_NE(nothing.err.find("tidak ditemukan"), std::string::npos) << nothing.err;
    EXPECT_FALSE(fs::exists(empty.dir() + "/cbt.db"));
}

TEST(ResetAdminPassword, NewPasswordLogsInAndRulesRefuseTheRest) {
    TestServer server;
    server.Start();
    // A login made with the old password, which the reset must end.
    auto old_login = server.Client();
    // The cookie from this login is kept to prove later that the reset ends existing sessions. The
    // server then stops so the command has the database to itself.
    ASSERT_EQ(old_login.Login("admin", "guava738").status, 200);
    const std::string old_cookie = old_login.cookie();
    ASSERT_EQ(server.Stop(), 0);

    struct Refusal {
        std::vector<std::string> args;
        // The new password is read from standard input. Three letters and three spaces are both
        // below the four-character minimum, and empty input means no password was given. A student
        // account and an unknown name are refused by name.
        std::string input, message;
    } refusals[] = {
        {{"reset-admin-password"}, "abc\n", "password baru minimal 4 karakter"},
        {{"reset-admin-password"}, "   \n", "password baru minimal 4 karakter"},
        {{"reset-admin-password"}, "", "password baru tidak diberikan"},
        {{"reset-admin-password", "--username", "siswa01"}, "kunciBaru77\n", "hanya akun role admin yang dapat diubah"},
        {{"reset-admin-password", "--username", "tidakada"}, "kunciBaru77\n", "akun 'tidakada' tidak ditemukan"},
    };
    for (const Refusal& r : refusals) {
        auto refused = RunTaruvo(r.args, server.dir(), r.input);
        EXPECT_EQ(refused.exit_code, 1) << r.message;
        EXPECT_NE(refused.err.find(r.message), std::string::npos) << r.message << ": " << refused.err;
    }

    // Without --username the command acts on the account named admin, and the trailing newline is
    // not part of the password.
    auto reset = RunTaruvo({"reset-admin-password"}, server.dir(), "kunciBaru77\n");
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
    EXPECT_NE(reset.out.find("Password akun admin 'admin' berhasil diubah."), std::string::npos) << reset.out;
    // The first ten characters show the new password is stored as an Argon2id encoded hash.
    EXPECT_EQ(Db(server.db_path()).text("SELECT substr(password_hash, 1, 10) FROM users WHERE username = 'admin'"),
              "$argon2id$");

    server.Start();
    // The old password now fails with 401, the new one logs in, and the saved cookie of the
    // earlier login is rejected too.
    EXPECT_EQ(server.Client().Login("admin", "guava738").status, 401);
    EXPECT_EQ(server.Client().Login("admin", "kunciBaru77").status, 200);
    auto after = server.Client();
    after.set_cookie(old_cookie);
    EXPECT_EQ(after.Get("/api/admin/users").status, 401);
}
