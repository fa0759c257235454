// Backup and restore of the whole data set: the archive a backup downloads,
// what a restore puts back (and refuses), entries that try to leave the
// uploads folder, and both operations while students keep saving answers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <zip.h>

#include "session_fixture.hpp"
#include "support/files.hpp"
#include "support/multipart.hpp"

using namespace taruvo::test;
namespace fs = std::filesystem;

namespace {

// The success message a restore answers with. The restore test compares the whole JSON body
// against it, so any change to the server's wording has to be made here too.
constexpr const char* kRestored =
    "Database dan berkas CBT berhasil dipulihkan dari arsip backup. Halaman akan dimuat ulang.";
// Used both by multipart() to build the body and by restore() in the Content-Type header, so the
// boundary the server is told about always matches the one in the body.
constexpr const char* kBoundary = "t4ruv0b0undary";

// One entry as read back by read_zip. The name, the uncompressed bytes, the compression method and
// the modification time are taken from libzip's stat of that entry.
struct ZipEntry {
    std::string name;
    std::string data;
    // libzip's compression method id. The archive test compares it with ZIP_CM_DEFLATE for every
    // entry.
    uint16_t method = 0;
    // Seconds since the epoch, as libzip converts the entry's DOS time. The archive test expects
    // the exact value it set with utime.
    time_t mtime = 0;
};

// Every entry of an archive, in its order.
std::vector<ZipEntry> read_zip(const std::string& bytes) {
    // On a failed open this comes back empty with a failure recorded. Callers that then look for
    // cbt.db record their own failure as well.
    std::vector<ZipEntry> entries;
    zip_error_t error;
    zip_error_init(&error);
    // freep is 0, so libzip reads the string's bytes in place and never frees them. `bytes`
    // outlives the archive because zip_discard runs before the return.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // The archive is opened only if the source was created. Once the open succeeds, the source
    // belongs to the archive.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // When the open fails, the source still belongs to this function and is freed here.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a ZIP archive";
        return entries;
    }
    // Entries are walked by index, in the order the archive stores them, so tests can compare the
    // list of names in order.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The data string is sized from stat.size, the uncompressed size, and zip_fread then fills
        // it. If the entry cannot be opened, it stays zero-filled at that length.
        ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method, stat.mtime};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            zip_fread(file, entry.data.data(), entry.data.size());
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    // Closes the read-only archive without writing anything back. This also releases the buffer
    // source.
    zip_discard(archive);
    return entries;
}

// One entry to put into an archive with build_zip. The flags choose a link entry or an encrypted
// one.
struct NewEntry {
    std::string name;
    std::string data;
    bool symlink = false;  // a Unix symbolic link whose target is `data`
    bool encrypted = false;  // AES with a password the server does not know
};

// An archive of these entries, as any ZIP tool could make it.
std::string build_zip(const std::vector<NewEntry>& entries) {
    // The target starts as an empty buffer source, and ZIP_TRUNCATE starts an empty archive in it.
    // The written archive ends up in this buffer.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    // Adds a reference to the target so it survives zip_close, which would otherwise free it
    // together with the archive. The bytes are read out of it afterwards.
    zip_source_keep(target);
    for (const NewEntry& entry : entries) {
        // With freep 0 the source points at entry.data without freeing it. That data must live
        // until zip_close, which holds because the caller's vector outlives the whole call.
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        // ZIP_FL_ENC_RAW keeps the name bytes as given. Names with "..", a leading slash or
        // backslashes therefore reach the server exactly as written.
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
        EXPECT_GE(index, 0) << entry.name;
        if (entry.encrypted) {
            // AES-256 with a password the server is never given, so the server cannot read the
            // entry. The "database entry encrypted" refusal relies on this.
            EXPECT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "rahasia"), 0);
        }
        // Records a Unix host and puts the file mode in the upper 16 bits of the external
        // attributes. S_IFLNK makes readers treat the entry as a symbolic link whose target is the
        // entry's data.
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // zip_close writes the whole archive into the target buffer. A nonzero result means the
    // archive was not built.
    EXPECT_EQ(zip_close(archive), 0);
    zip_stat_t stat;
    // The stat gives the final size of the buffer. Open, read and close then copy the bytes out
    // before the last reference to the source is freed.
    zip_source_stat(target, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

// Wraps the bytes as one file part under the given field name, labelled application/zip.
std::string multipart(const std::string& field, const std::string& filename, const std::string& data) {
    return MultipartFile(field, filename, data, "application/zip", kBoundary);
}

// The default field is the one the server requires. The refusal test posts under another name to
// get the missing-file message.
HttpResult restore(HttpClient& client, const std::string& archive, const std::string& field = "backup_file") {
    return client.Post("/api/admin/restore", multipart(field, "cadangan.zip", archive), {},
                       std::string("multipart/form-data; boundary=") + kBoundary);
}

// The archive's database written to a file, opened with SQLite.
std::unique_ptr<Db> archived_database(const std::vector<ZipEntry>& entries, const std::string& path) {
    // Takes the first entry named exactly "cbt.db", so a database in a subfolder does not match.
    // It writes the bytes to `path` so SQLite can open them. If there is none, it records a
    // failure and returns null, and callers ASSERT_TRUE on the result.
    for (const ZipEntry& e : entries)
        if (e.name == "cbt.db") {
            write_file(path, e.data);
            return std::make_unique<Db>(path);
        }
    ADD_FAILURE() << "no cbt.db in the archive";
    return nullptr;
}

// A server of the test's own, separate from the suite's shared one. Tests that replace the data
// use it so they disturb no other test.
std::unique_ptr<TestServer> started_server() {
    auto server = std::make_unique<TestServer>();
    server->Start();
    return server;
}

// A failed login is recorded but the client is still returned. Later requests then fail with their
// own statuses, which show where things went wrong.
HttpClient logged_in(const TestServer& server, const std::string& username, const std::string& password) {
    HttpClient client = server.Client();
    auto res = client.Login(username, password);
    EXPECT_EQ(res.status, 200) << username << ": " << res.body;
    return client;
}

// A database file of another school, as a backup of another server holds
// it: one extra student and one exam with its bank.
std::string other_school_database() {
    // Builds the data on a throwaway server: one student written straight into the users table,
    // and a bank and an exam made through the API. It then returns the cbt.db entry of that
    // server's backup. The server stops when `source` goes out of scope at the return.
    auto source = started_server();
    HttpClient admin = logged_in(*source, "admin", "guava738");
    Db db(source->db_path());
    db.exec("INSERT INTO users (username, password_hash, full_name, role, class_name) "
            "VALUES ('pulih01', '111222', 'Siswa Pulihan', 'student', 'X-9')");
    auto bank = admin.Post("/api/admin/banks", R"({"code":"PULIH","title":"Bank Pulihan"})");
    EXPECT_EQ(bank.status, 201) << bank.body;
    // The exam refers to the bank through the id taken from the bank's create response.
    nlohmann::json exam = {{"title", "Ujian Pulihan"}, {"bank_id", bank.json()["data"]["id"]}, {"token", "PULIH1"}};
    EXPECT_EQ(admin.Post("/api/admin/exams", exam.dump()).status, 201);
    auto backup = admin.Get("/api/admin/backup");
    EXPECT_EQ(backup.status, 200);
    for (const ZipEntry& e : read_zip(backup.body))
        if (e.name == "cbt.db") return e.data;
    ADD_FAILURE() << "the source server's backup has no cbt.db";
    return {};
}

const std::string& other_school() {
    // A function-local static, so the throwaway server is built once, on the first call, and every
    // later test in the process reuses the same bytes.
    static const std::string bytes = other_school_database();
    return bytes;
}

// Looks for the username inside quotes in the raw body. This matches only a JSON string equal to
// the name, so "siswa0" would not match "siswa01".
bool has_student(HttpClient& admin, const std::string& username) {
    auto list = admin.Get("/api/admin/students?search=" + username);
    EXPECT_EQ(list.status, 200) << list.body;
    return list.body.find("\"" + username + "\"") != std::string::npos;
}

// Downloads and backups on the suite's server.
class Backup : public SessionTest<Backup> {};

}  // namespace

TEST_F(Backup, ArchiveHoldsTheDatabaseThenEveryUploadInLexicalOrder) {
    // The suite's server is shared, so the uploads folder is emptied first and again at the end.
    // The files are created out of lexical order, next to an empty folder and a link that must
    // both be left out.
    const fs::path uploads = fs::path(server_->dir()) / "uploads";
    fs::remove_all(uploads);
    write_file(uploads / "z.png", "zzz");
    write_file(uploads / "a.png", std::string(5000, 'a'));
    write_file(uploads / "snapshots" / "snap_1_2_periodic.jpg", "jpeg");
    write_file(uploads / "m" / "deep" / "x.txt", "x");
    fs::create_directories(uploads / "empty");
    fs::create_symlink("/etc/passwd", uploads / "link.txt");  // not a regular file
    // DOS times count in two-second steps.
    utimbuf times{1767225600, 1767225600};
    // The time is set with ASSERT because the mtime check below depends on it. The value is a
    // whole even number of seconds, so a DOS time stores it without rounding.
    ASSERT_EQ(::utime((uploads / "a.png").c_str(), &times), 0);

    auto res = admin_->Get("/api/admin/backup");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/zip");
    // The download name must have the form taruvo_backup_ followed by eight digits, an underscore
    // and six digits.
    EXPECT_TRUE(std::regex_match(res.header("Content-Disposition"),
                                 std::regex(R"(attachment; filename="taruvo_backup_\d{8}_\d{6}\.zip")")))
        << res.header("Content-Disposition");
    EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");

    auto entries = read_zip(res.body);
    std::vector<std::string> names;
    for (const ZipEntry& e : entries) names.push_back(e.name);
    // cbt.db comes first, then the uploads sorted by their full path. "uploads/m/deep/x.txt"
    // precedes "uploads/snapshots/..." because 'm' < 's'. The empty folder and the link do not
    // appear.
    EXPECT_EQ(names, (std::vector<std::string>{"cbt.db", "uploads/a.png", "uploads/m/deep/x.txt",
                                                "uploads/snapshots/snap_1_2_periodic.jpg", "uploads/z.png"}));
    for (const ZipEntry& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    // Checked before entries[1] and entries[3] are indexed. Given the order above, these are a.png
    // and the snapshot.
    ASSERT_EQ(entries.size(), 5u);
    // Compares all 5000 bytes after decompression, so the deflate round trip is checked as well as
    // the name.
    EXPECT_EQ(entries[1].data, std::string(5000, 'a'));
    EXPECT_EQ(entries[1].mtime, 1767225600);
    EXPECT_EQ(entries[3].data, "jpeg");

    auto db = archived_database(entries, server_->dir() + "/check-archive.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db->integer("SELECT COUNT(*) FROM users WHERE username = 'admin'"), 1);

    // HEAD answers the same headers without the archive.
    auto head = admin_->Head("/api/admin/backup");
    // Same status as GET but no body. The headers are sent and the archive is not.
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    fs::remove_all(uploads);
}

// Anonymous clients get 401 and students get 403. The restore body "x" is never read, because both
// refusals come first.
TEST_F(Backup, OnlyStaffMayDownloadOrRestore) {
    auto anonymous = server_->Client();
    EXPECT_EQ(anonymous.Get("/api/admin/backup").status, 401);
    EXPECT_EQ(restore(anonymous, "x").status, 401);
    auto siswa = student("siswa01");
    EXPECT_EQ(siswa.Get("/api/admin/backup").status, 403);
    EXPECT_EQ(restore(siswa, "x").status, 403);
}

TEST_F(Backup, AnswersSavedJustBeforeTheBackupAreInIt) {
    // Two questions, so both saved answers and their count can be checked in the backup.
    int64_t b = bank({{"ESY", "", "", 1}, {"ESY", "", "", 1}});
    exam({{"bank_id", b}, {"token", "BKP001"}});
    auto siswa = student("siswa01");
    auto started = start(siswa, "BKP001");
    ASSERT_EQ(started.status, 200) << started.body;
    int64_t session = started.json()["data"]["session_id"];
    auto questions = question_ids(b);
    ASSERT_EQ(save(siswa, session, {{questions[0], "jawaban pertama"}, {questions[1], "jawaban kedua"}}).status, 200);

    // Right after the save, the answer lies in the write-ahead log (the
    // server checkpoints only every thousand pages); the snapshot reads it.
    auto res = admin_->Get("/api/admin/backup");
    ASSERT_EQ(res.status, 200);
    auto db = archived_database(read_zip(res.body), server_->dir() + "/check-answers.db");
    ASSERT_TRUE(db);
    // Checks the second answer's text and the session's row count, so neither answer may be
    // missing from the snapshot.
    EXPECT_EQ(db->text("SELECT selected_answer FROM student_answers WHERE session_id = " + std::to_string(session) +
                       " AND question_id = " + std::to_string(questions[1])),
              "jawaban kedua");
    EXPECT_EQ(db->integer("SELECT COUNT(*) FROM student_answers WHERE session_id = " + std::to_string(session)), 2);
}

// Students keep saving while backups are taken: every backup is a whole
// database that holds at least what was acknowledged before it began, and
// the saves go on without errors.
TEST_F(Backup, BackupWhileStudentsSaveHoldsEveryAcknowledgedAnswer) {
    // One bank with one question. All four students save into that same question id.
    int64_t b = bank({{"ESY", "", "", 1}});
    exam({{"bank_id", b}, {"token", "BKP002"}});
    const int64_t question = question_ids(b)[0];
    const std::vector<std::string> names = {"siswa01", "siswa02", "siswa03", "siswa04"};
    std::vector<int64_t> sessions;
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (const std::string& name : names) {
        clients.push_back(std::make_unique<HttpClient>(student(name)));
        auto started = start(*clients.back(), "BKP002");
        ASSERT_EQ(started.status, 200) << started.body;
        sessions.push_back(started.json()["data"]["session_id"]);
    }

    // Each student saves "1", "2", "3"... into the one question; the last
    // number acknowledged is kept per student.
    std::vector<std::atomic<int>> acknowledged(names.size());
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> savers;
    for (size_t i = 0; i < names.size(); ++i)
        savers.emplace_back([&, i] {
            for (int n = 1; n <= 2000 && !stop.load(); ++n) {
                if (save(*clients[i], sessions[i], {{question, std::to_string(n)}}).status != 200) {
                    ++failures;
                    return;
                }
                acknowledged[i] = n;
            }
        });

    // Three backups, each started once student 0 has acknowledged at least 5, 10 and 15 saves.
    // Every backup therefore falls while saves are under way.
    for (int round = 0; round < 3; ++round) {
        while (acknowledged[0].load() < 5 * (round + 1)) std::this_thread::yield();
        std::vector<int> before;
        // These counts are read before the request is sent. Anything acknowledged by then must be
        // in the backup, while later saves may or may not be.
        for (auto& a : acknowledged) before.push_back(a.load());
        auto res = admin_->Get("/api/admin/backup");
        ASSERT_EQ(res.status, 200) << res.body;
        // A separate file per round, so no round reads a database left by another.
        auto db = archived_database(read_zip(res.body), server_->dir() + "/check-race-" + std::to_string(round) + ".db");
        ASSERT_TRUE(db);
        EXPECT_EQ(db->text("PRAGMA integrity_check"), "ok");
        for (size_t i = 0; i < names.size(); ++i) {
            // The answer is text, so it is cast to an integer. With before[i] = 7, a backup may
            // hold 7 or more but never 6.
            long long stored = db->integer("SELECT CAST(selected_answer AS INTEGER) FROM student_answers "
                                           "WHERE session_id = " + std::to_string(sessions[i]));
            EXPECT_GE(stored, before[i]) << names[i] << " in backup " << round;
        }
    }
    // Stop the savers, wait for all of them, then require that no save failed while backups ran.
    stop = true;
    for (auto& t : savers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A fresh server has no uploads folder, so the archive holds cbt.db alone.
TEST(BackupAlone, ServerWithoutUploadsGivesOnlyTheDatabase) {
    auto server = started_server();
    ASSERT_FALSE(fs::exists(server->dir() + "/uploads"));
    HttpClient admin = logged_in(*server, "admin", "guava738");
    auto res = admin.Get("/api/admin/backup");
    ASSERT_EQ(res.status, 200);
    auto entries = read_zip(res.body);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "cbt.db");
}

// A restore puts the other school's data in place at once: its accounts and
// exams answer the next request, its uploads are on disk, and every login
// but the restoring administrator's is gone.
TEST(Restore, ArchiveWithDatabaseInAFolderReplacesTheDataAtOnce) {
    const std::string database = other_school();
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    // A second login of the same administrator. It is a separate session, which the restore must
    // end.
    HttpClient other_admin = logged_in(*server, "admin", "guava738");
    HttpClient siswa = logged_in(*server, "siswa01", "907518");
    // Placed before the restore and missing from the archive. It must survive, because the restore
    // adds files to uploads and does not empty the folder.
    write_file(fs::path(server->dir()) / "uploads" / "lama.png", "kept");
    ASSERT_FALSE(has_student(admin, "pulih01"));

    // The database sits in a subfolder and is still found. "uploads/" is a directory entry with no
    // data.
    auto res = restore(admin, build_zip({{"backup/cbt.db", database},
                                         {"uploads/", ""},
                                         {"uploads/img_1_0001.png", "gambar"},
                                         {"uploads/snapshots/snap_1_1_periodic.jpg", "foto"}}));
    ASSERT_EQ(res.status, 200) << res.body;
    // The whole body must match, including the trailing newline.
    EXPECT_EQ(res.body, std::string(R"({"status":"success","message":")") + kRestored + "\"}\n");

    EXPECT_TRUE(has_student(admin, "pulih01"));
    auto exams = admin.Get("/api/admin/exams");
    ASSERT_EQ(exams.status, 200);
    EXPECT_NE(exams.body.find("Ujian Pulihan"), std::string::npos);
    EXPECT_EQ(read_file(fs::path(server->dir()) / "uploads" / "img_1_0001.png"), "gambar");
    EXPECT_EQ(read_file(fs::path(server->dir()) / "uploads" / "snapshots" / "snap_1_1_periodic.jpg"), "foto");
    EXPECT_EQ(read_file(fs::path(server->dir()) / "uploads" / "lama.png"), "kept");
    // A restored upload is served at once under /uploads to a client with no login.
    EXPECT_EQ(server->Client().Get("/uploads/img_1_0001.png").body, "gambar");

    // Signed out: everyone but the administrator who restored.
    EXPECT_EQ(other_admin.Get("/api/admin/dashboard/stats").status, 401);
    EXPECT_EQ(siswa.Get("/api/student/exams").status, 401);
    EXPECT_EQ(admin.Get("/api/admin/dashboard/stats").status, 200);
    Db db(server->db_path());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM auth_sessions"), 1);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    // The restored accounts log in.
    HttpClient restored = server->Client();
    EXPECT_EQ(restored.Login("pulih01", "111222").status, 200);
    // No temporary file named after the database with ".restoring" is left next to it.
    EXPECT_FALSE(fs::exists(server->db_path() + ".restoring"));
}

// An archive from an older release gets the current shape on restore, not
// at the next start: the running server's queries need it now.
TEST(Restore, OlderDatabaseIsUpgradedAtOnce) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    // An old file: no auth_sessions table, no enable_webcam column, a users
    // table without the officer roles.
    std::string old_path = server->dir() + "/old.db";
    {
        Db old(old_path);
        // The users table's CHECK allows only three roles, so the restore has to rebuild the table
        // to accept the roles of the current schema.
        old.exec(R"(CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE,
                     password_hash TEXT NOT NULL, full_name TEXT NOT NULL,
                     role TEXT NOT NULL CHECK (role IN ('admin', 'teacher', 'student')),
                     created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
                     updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP))");
        old.exec("INSERT INTO users (username, password_hash, full_name, role) VALUES "
                 "('admin', 'guava738', 'Administrator', 'admin'), ('lama01', '333', 'Siswa Lama', 'student')");
        old.exec(R"(CREATE TABLE question_banks (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE,
                     title TEXT NOT NULL, subject TEXT DEFAULT '', created_at DATETIME DEFAULT CURRENT_TIMESTAMP))");
        old.exec(R"(CREATE TABLE exams (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL,
                     bank_id INTEGER NOT NULL, token TEXT NOT NULL UNIQUE, duration_minutes INTEGER DEFAULT 60,
                     start_time DATETIME, end_time DATETIME, is_active INTEGER DEFAULT 1,
                     created_at DATETIME DEFAULT CURRENT_TIMESTAMP))");
    }
    // The archive holds the old database and nothing else.
    auto res = restore(admin, build_zip({{"cbt.db", read_file(old_path)}}));
    ASSERT_EQ(res.status, 200) << res.body;
    Db db(server->db_path());
    // The rebuilt users table's SQL now names the "monitoring" role, and exams has gained
    // enable_webcam. Both changes are made by the restore request itself.
    EXPECT_NE(db.text("SELECT sql FROM sqlite_master WHERE name = 'users'").find("monitoring"), std::string::npos);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_table_info('exams') WHERE name = 'enable_webcam'"), 1);
    EXPECT_EQ(admin.Get("/api/admin/dashboard/stats").status, 200);
    EXPECT_TRUE(has_student(admin, "lama01"));
    // The regional-officers list must answer 200 on the upgraded data.
    EXPECT_EQ(admin.Get("/api/admin/regional-officers").status, 200);
}

// Refused archives change nothing: the old data and the uploads stay and
// the server keeps working on them.
TEST(Restore, RefusalsLeaveEverythingAsItWas) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    HttpClient siswa = logged_in(*server, "siswa01", "907518");
    const fs::path uploads = fs::path(server->dir()) / "uploads";
    write_file(uploads / "asli.png", "asli");

    // The body and content type to send, with the status and message expected back.
    struct Case {
        std::string what;
        std::string body, content_type;
        int status;
        std::string message;  // the whole message, or its beginning when it ends with ": "
    };
    const std::string form = std::string("multipart/form-data; boundary=") + kBoundary;
    // This archive's database is plain text, and its uploads entries would overwrite asli.png and
    // add baru.png. The checks after the loop require that neither happens once the database is
    // refused.
    const std::string text_database = build_zip({{"cbt.db", "ini bukan database, hanya teks biasa\n"},
                                                 {"uploads/asli.png", "ditimpa"},
                                                 {"uploads/baru.png", "baru"}});
    // Each case passes one more check than the one before it: the body's type, the file field, the
    // ZIP format, the presence of cbt.db, the database's content, and reading the entry. The last
    // two fail with 500, not 400.
    const Case cases[] = {
        {"not multipart", R"({"backup_file":"x"})", "application/json", 400, "Gagal memproses berkas zip: "},
        {"no file field", multipart("berkas", "a.zip", build_zip({{"cbt.db", other_school()}})), form, 400,
         "File 'backup_file' (.zip) wajib diunggah"},
        {"not a zip", multipart("backup_file", "a.zip", "PK? bukan zip sama sekali"), form, 400,
         "Berkas bukan format ZIP yang valid: "},
        {"no database", multipart("backup_file", "a.zip", build_zip({{"data/cbt.db.bak", other_school()},
                                                                     {"uploads/asli.png", "ditimpa"}})),
         form, 400, "Berkas backup tidak valid: berkas 'cbt.db' tidak ditemukan di dalam arsip ZIP"},
        {"text named cbt.db", multipart("backup_file", "a.zip", text_database), form, 500,
         "Gagal mengganti database aktif: "},
        {"database entry encrypted",
         multipart("backup_file", "a.zip", build_zip({{"cbt.db", other_school(), false, true}, {"uploads/baru.png", "baru"}})),
         form, 500, "Gagal membaca cbt.db dari arsip: "},
    };
    // Every case runs on the same administrator session, so no refusal may sign the administrator
    // out.
    for (const Case& c : cases) {
        auto res = admin.Post("/api/admin/restore", c.body, {}, c.content_type);
        EXPECT_EQ(res.status, c.status) << c.what << ": " << res.body;
        std::string message = res.json()["message"];
        // A prefix case also requires text after the prefix, so a detail must follow the message.
        if (c.message.ends_with(": "))
            EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << c.what << ": " << message;
        else
            EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(res.json()["status"], "error");
    }

    // After all refusals the original upload is intact and the new one absent. The students'
    // session still works and the old students are still listed.
    EXPECT_EQ(read_file(uploads / "asli.png"), "asli");
    EXPECT_FALSE(fs::exists(uploads / "baru.png"));
    EXPECT_FALSE(fs::exists(server->db_path() + ".restoring"));
    EXPECT_EQ(siswa.Get("/api/student/exams").status, 200);
    EXPECT_FALSE(has_student(admin, "pulih01"));
    EXPECT_TRUE(has_student(admin, "siswa02"));
    Db db(server->db_path());
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
}

// Entries that try to leave uploads are not written anywhere; links neither
// come from the archive nor are followed when already on disk.
TEST(Restore, EntriesNeverWriteOutsideUploads) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    const fs::path dir = server->dir();
    // A folder outside uploads, and a link to it planted inside.
    const fs::path outside = dir / "luar";
    fs::create_directories(outside);
    fs::create_directories(dir / "uploads");
    fs::create_symlink(outside, dir / "uploads" / "tanam");
    // The process id keeps this absolute path unique between test runs.
    const std::string absolute = "/tmp/taruvo-restore-absolute-" + std::to_string(::getpid()) + ".txt";

    // Each harmful entry tries one way out: climbing with "..", an absolute name, a link from the
    // archive, or a path through the planted link. The last two names stay inside uploads and must
    // be written.
    auto res = restore(admin, build_zip({{"cbt.db", other_school()},
                                         {"uploads/../cbt.db", "bukan database"},
                                         {"uploads/../../etc/x", "x"},
                                         {"uploads/a/../../luar/naik.txt", "naik"},
                                         {absolute, "mutlak"},
                                         {"/uploads/mutlak.txt", "mutlak"},
                                         {"uploads/tautan", "/etc/passwd", true},
                                         {"uploads/tanam/lewat.txt", "lewat"},
                                         {"uploads/../uploads/boleh.txt", "boleh"},
                                         {"uploads/sah/berkas.txt", "sah"}}));
    // The bad entries are skipped and the rest of the restore goes on, so the request still
    // succeeds.
    ASSERT_EQ(res.status, 200) << res.body;

    Db db(server->db_path());
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(has_student(admin, "pulih01"));
    EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "etc" / "x"));
    EXPECT_FALSE(fs::exists(dir / "etc"));
    EXPECT_FALSE(fs::exists(outside / "naik.txt"));
    EXPECT_FALSE(fs::exists(outside / "lewat.txt"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(dir / "mutlak.txt"));
    EXPECT_FALSE(fs::exists(dir / "uploads" / "mutlak.txt"));
    // symlink_status sees a link even when it is dangling, so this proves that no file or link
    // named tautan was created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "uploads" / "tautan")));
    // The planted link is left in place. It was neither removed nor followed.
    EXPECT_TRUE(fs::is_symlink(dir / "uploads" / "tanam"));
    // "uploads/../uploads/boleh.txt" resolves back inside uploads, so it is written.
    EXPECT_EQ(read_file(dir / "uploads" / "boleh.txt"), "boleh");
    EXPECT_EQ(read_file(dir / "uploads" / "sah" / "berkas.txt"), "sah");
}

// Names with backslashes, as archives made on Windows have them, land in
// the same folders as names with slashes.
TEST(Restore, WindowsBackslashNamesRestoreUnderTheSameFolders) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    const fs::path dir = server->dir();
    // Backslashes act as folder separators. "cadangan\cbt.db" is found as the database,
    // "uploads\kosong\" becomes a folder, and "uploads\..\keluar.txt" climbs out and is skipped.
    auto res = restore(admin, build_zip({{"cadangan\\cbt.db", other_school()},
                                         {"uploads\\snapshots\\snap_7_7_periodic.jpg", "foto"},
                                         {"uploads\\a\\b.png", "gambar"},
                                         {"uploads\\kosong\\", ""},
                                         {"uploads\\..\\keluar.txt", "keluar"}}));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_TRUE(has_student(admin, "pulih01"));
    EXPECT_EQ(read_file(dir / "uploads" / "snapshots" / "snap_7_7_periodic.jpg"), "foto");
    EXPECT_EQ(read_file(dir / "uploads" / "a" / "b.png"), "gambar");
    EXPECT_TRUE(fs::is_directory(dir / "uploads" / "kosong"));
    EXPECT_FALSE(fs::exists(dir / "keluar.txt"));
    // No file name under uploads keeps a backslash, so the names were split into folders and not
    // stored literally.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "uploads"))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
}

// Restores while students keep saving: no request hangs, every restore
// completes, and the database is whole afterwards. Restores sign the
// students out; they log in again and go on, as the exam page does.
TEST(Restore, RestoreWhileStudentsSaveNeverDeadlocks) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    auto bank = admin.Post("/api/admin/banks", R"({"code":"RACE","title":"Bank"})");
    int64_t bank_id = bank.json()["data"]["id"];
    ASSERT_EQ(admin.Post("/api/admin/banks/" + std::to_string(bank_id) + "/questions",
                         R"({"question_text":"Soal","question_type":"ESY","options":"","correct_answer":"","score_weight":1})")
                  .status,
              201);
    nlohmann::json exam = {{"title", "Ujian"}, {"bank_id", bank_id}, {"token", "RACE01"}};
    ASSERT_EQ(admin.Post("/api/admin/exams", exam.dump()).status, 201);
    // The first question of the bank, which is the only one created above.
    int64_t question = admin.Get("/api/admin/banks/" + std::to_string(bank_id) + "/questions").json()["data"][0]["id"];

    const std::vector<std::string> names = {"siswa01", "siswa02", "siswa03", "siswa04"};
    std::vector<int64_t> sessions;
    for (const std::string& name : names) {
        // Each student logs in just to start a session. That client is dropped, and the threads
        // later log in again.
        HttpClient client = logged_in(*server, name, "907518");
        auto started = client.Post("/api/student/exams/start", R"({"token":"RACE01"})");
        ASSERT_EQ(started.status, 200) << started.body;
        sessions.push_back(started.json()["data"]["session_id"]);
    }
    // The archive holds these sessions, so saves go on after each restore.
    auto backup = admin.Get("/api/admin/backup");
    ASSERT_EQ(backup.status, 200);
    std::string archive;
    for (const ZipEntry& e : read_zip(backup.body))
        if (e.name == "cbt.db") archive = build_zip({{"cbt.db", e.data}});

    std::atomic<bool> stop{false};
    std::atomic<int> saved{0}, unexpected{0};
    std::vector<std::thread> savers;
    for (size_t i = 0; i < names.size(); ++i)
        savers.emplace_back([&, i] {
            // Each thread has its own client, and so its own session cookie.
            HttpClient client = logged_in(*server, names[i], "907518");
            for (int n = 0; n < 3000 && !stop.load(); ++n) {
                nlohmann::json body = {{"session_id", sessions[i]},
                                       {"answers", {{{"question_id", question}, {"selected_answer", std::to_string(n)}}}}};
                auto res = client.Post("/api/student/answers/save", body.dump());
                // A 200 counts as a save. A 401 means a restore signed the student out, so the
                // thread logs in again. A negative status means no HTTP answer at all, which is
                // counted and ends the thread. Other statuses are retried.
                if (res.status == 200) {
                    ++saved;
                } else if (res.status == 401) {
                    client.Login(names[i], "907518");
                } else if (res.status < 0) {
                    ++unexpected;  // no answer at all
                    return;
                }
            }
        });

    // Four restores, each sent once ten more saves have succeeded since the round began, so every
    // restore meets saves in flight.
    for (int round = 0; round < 4; ++round) {
        const int before = saved.load();
        while (saved.load() < before + 10) std::this_thread::yield();
        auto res = restore(admin, archive);
        EXPECT_EQ(res.status, 200) << res.body;
    }
    stop = true;
    for (auto& t : savers) t.join();
    EXPECT_EQ(unexpected.load(), 0);

    Db db(server->db_path());
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    // One session per student: the rows from the archive, none duplicated by the restores or the
    // saves.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM exam_sessions"), static_cast<long long>(names.size()));
    EXPECT_EQ(admin.Get("/api/admin/dashboard/stats").status, 200);
}

// Students' question lists are kept between state reads; a restore brings
// back the archive's questions, and the next read must show them.
TEST(Restore, StateReadsShowTheRestoredQuestions) {
    auto server = started_server();
    HttpClient admin = logged_in(*server, "admin", "guava738");
    int64_t bank_id = admin.Post("/api/admin/banks", R"({"code":"PULIH","title":"Bank"})").json()["data"]["id"];
    auto created = admin.Post("/api/admin/banks/" + std::to_string(bank_id) + "/questions",
                              R"({"question_text":"Sebelum","question_type":"ESY","score_weight":1})");
    ASSERT_EQ(created.status, 201) << created.body;
    int64_t question = admin.Get("/api/admin/banks/" + std::to_string(bank_id) + "/questions").json()["data"][0]["id"];
    nlohmann::json exam = {{"title", "Ujian"}, {"bank_id", bank_id}, {"token", "PULIH1"}};
    ASSERT_EQ(admin.Post("/api/admin/exams", exam.dump()).status, 201);
    HttpClient siswa = logged_in(*server, "siswa01", "907518");
    int64_t session = siswa.Post("/api/student/exams/start", R"({"token":"PULIH1"})").json()["data"]["session_id"];
    // Reads the session's state and returns the text of its first question.
    auto question_text = [&](HttpClient& client) {
        auto res = client.Get("/api/student/sessions/" + std::to_string(session));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json()["data"]["questions"][0]["question_text"].get<std::string>();
    };
    ASSERT_EQ(question_text(siswa), "Sebelum");

    auto backup = admin.Get("/api/admin/backup");
    ASSERT_EQ(backup.status, 200);
    std::string archive;
    for (const ZipEntry& e : read_zip(backup.body))
        if (e.name == "cbt.db") archive = build_zip({{"cbt.db", e.data}});
    // The question is edited after the backup. The next state read must show the edit, and the
    // restore must later bring back the earlier text.
    ASSERT_EQ(admin.Put("/api/admin/questions/" + std::to_string(question),
                        R"({"question_text":"Sesudah","question_type":"ESY","score_weight":1})")
                  .status,
              200);
    ASSERT_EQ(question_text(siswa), "Sesudah");

    ASSERT_EQ(restore(admin, archive).status, 200);
    // The old client's session was ended by the restore, so a new login is needed before reading
    // the state.
    HttpClient again = logged_in(*server, "siswa01", "907518");  // a restore signs students out
    EXPECT_EQ(question_text(again), "Sebelum");
}

// The restore's body may be gigabytes and goes to disk: who may not restore
// is refused as soon as the headers are in, before a byte of it is taken.
TEST_F(Backup, RestoreBodyIsRefusedOnItsHeadersWithoutAStaffLogin) {
    struct Case {
        std::string what, credential, length;
        std::string expected_start;
    };
    auto siswa = student("siswa01");
    // A length of 1000000000 passes the size check and 5000000000 fails it, so the limit lies
    // between the two. The staff case with Expect must get 100 Continue before sending anything.
    const Case cases[] = {
        {"no login", "", "1000000000", "HTTP/1.1 401 "},
        {"a student", "Cookie: " + siswa.cookie() + "\r\n", "1000000000", "HTTP/1.1 403 "},
        {"over the limit", "Cookie: " + admin_->cookie() + "\r\n", "5000000000", "HTTP/1.1 413 "},
        {"staff, asking to continue", "Cookie: " + admin_->cookie() + "\r\nExpect: 100-continue\r\n", "1000000000",
         "HTTP/1.1 100 Continue\r\n"},
    };
    for (const Case& c : cases) {
        // Only the headers are sent and no body. Getting a reply proves the server decided on the
        // headers alone.
        int fd = ConnectRaw(server_->port(), 5);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, "POST /api/admin/restore HTTP/1.1\r\nHost: t\r\n" + c.credential +
                                    "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: " + c.length +
                                    "\r\n\r\n"));
        char buffer[4096];
        // One recv is enough for the short status line expected. If nothing arrives, the answer is
        // empty and the check fails.
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        std::string answer(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_TRUE(answer.starts_with(c.expected_start)) << c.what << ": " << answer;
        ::close(fd);
    }
}
