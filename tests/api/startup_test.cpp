// Start-up, restart and shutdown of the real executable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {
// Starts the real server executable through TestServer and checks its log, its exit code and its
// database file across start, restart, failed start and shutdown. Most tests follow the same
// order: Start, then act, then Stop or WaitExit, then read Log() and the database. The positions
// of log lines are compared to prove the order of start-up steps. Shutdown tests hold a write lock
// with a second Db connection, so a login request stays blocked inside the server when SIGTERM
// arrives. The helper records a failure for a missing line but still returns npos.
size_t position(const std::string& log, const std::string& text) {
    size_t pos = log.find(text);
    EXPECT_NE(pos, std::string::npos) << "missing log text: " << text << "\nlog:\n" << log;
    return pos;
}
}  // namespace

TEST(Startup, FreshFileGetsSchemaSeedsAndLogLines) {
    TestServer server;
    server.Start();
    ASSERT_TRUE(server.running()) << server.Log();
    EXPECT_EQ(server.Stop(), 0);

    std::string log = server.Log();
    // Every line starts with the local date and time.
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line.substr(0, 20), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"))) << line;

    size_t banner = position(log, " ==================================================\n");
    position(log, "      Taruvo Server v2.5.6\n");
    position(log, "      Next-Gen Computer Based Assessment System   \n");
    position(log, "      Versi Rilis Terverifikasi: v2.5.6\n");
    // The log text only starts here, because the pool size that follows is not pinned.
    size_t init = position(log, "[INFO] SQLite initialized successfully at cbt.db (WAL mode, busy_timeout=5000ms, pool=");
    size_t migrating = position(log, "[INFO] Executing database auto-migration...");
    size_t migrated = position(log, "[INFO] Auto-migration completed successfully.");
    size_t listening = position(log, "[INFO] Taruvo Server v2.5.6 listening on http://localhost:" + std::to_string(server.port()));
    size_t stopping = position(log, "[INFO] Shutting down Taruvo server gracefully...");
    size_t exited = position(log, "[INFO] Taruvo server exited cleanly.");
    // Each pair must be in order, so together these fix the whole start-up sequence from the
    // banner to the final exit line.
    EXPECT_LT(banner, init);
    EXPECT_LT(init, migrating);
    EXPECT_LT(migrating, migrated);
    EXPECT_LT(migrated, listening);
    EXPECT_LT(listening, stopping);
    EXPECT_LT(stopping, exited);
    EXPECT_EQ(log.find("[WARN]"), std::string::npos);
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos);

    Db db(server.db_path());
    // Each of the 12 tables must exist exactly once after the first start.
    for (const char* table : {"users", "settings", "question_banks", "questions", "exams", "exam_stages",
                              "exam_sessions", "student_answers", "session_violations", "session_snapshots",
                              "results", "auth_sessions"})
        EXPECT_EQ(db.integer(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + table + "'"), 1) << table;
    // Each of the 14 indexes must exist exactly once after the first start.
    for (const char* index : {"idx_questions_bank_id", "idx_exams_bank_id", "idx_exams_token", "idx_exams_is_active",
                              "idx_exam_sessions_exam_id", "idx_exam_sessions_user_id", "idx_exam_sessions_token",
                              "idx_exam_sessions_status", "idx_student_answers_session_id",
                              "idx_student_answers_question_id", "idx_results_session_id", "idx_results_user_id",
                              "idx_results_exam_id", "idx_session_snapshots_session_id"})
        EXPECT_EQ(db.integer(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='") + index + "'"), 1) << index;
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users"), 13);
    // With no passwords configured, each seed group gets its default text in password_hash:
    // monitoring accounts, students, and the admin below.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE role='monitoring' AND password_hash='palung640'"), 6);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users WHERE role='student' AND password_hash='907518' AND session_group='Sesi 1'"), 6);
    EXPECT_EQ(db.text("SELECT cabang FROM users WHERE username='siswa05'"), "Kab. Banyumas");
    EXPECT_EQ(db.text("SELECT school FROM users WHERE username='mon_pati'"), "Wilayah Kab. Pati");
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='admin'"), "guava738");
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
}

TEST(Startup, ConfiguredSeedPasswordsAndRestartKeepsRows) {
    TestServer first({{{"ADMIN_DEFAULT_PASSWORD", "rahasia-admin"}, {"STUDENT_DEFAULT_PASSWORD", "111111"}}, ""});
    // keep_dir keeps the data directory after this server stops, so the second server can start on
    // the same file.
    first.keep_dir();
    first.Start();
    EXPECT_EQ(first.Stop(), 0);
    {
        Db db(first.db_path());
        EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='admin'"), "rahasia-admin");
        EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='siswa01'"), "111111");
        // The administrator changes the password; two seed students are deleted.
        db.exec("UPDATE users SET password_hash='ganti-sendiri' WHERE username='admin'");
        // Deleting two seed students shows below that a restart seeds missing accounts again and
        // leaves existing ones alone.
        db.exec("DELETE FROM users WHERE username IN ('siswa01', 'siswa06')");
        db.exec("UPDATE settings SET value='Sekolah Kami' WHERE key='school_name'");
    }

    // The second server starts in the first server's directory and is given a new student password
    // only.
    TestServer second({{{"STUDENT_DEFAULT_PASSWORD", "222222"}}, first.dir()});
    second.Start();
    EXPECT_EQ(second.Stop(), 0);
    Db db(second.db_path());
    // The count is back to 13, so siswa01 and siswa06 were created again.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM users"), 13);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM settings"), 11);
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='admin'"), "ganti-sendiri");
    // The student created again takes the password configured now; siswa02 kept the one from the
    // first run.
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='siswa01'"), "222222");
    EXPECT_EQ(db.text("SELECT password_hash FROM users WHERE username='siswa02'"), "111111");
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key='school_name'"), "Sekolah Kami");
    // Because of keep_dir, the first directory has to be removed here.
    RemoveTree(first.dir());
}

TEST(Startup, VersionAndBusyTimeoutFromEnvironment) {
    // The padding around the version checks that it is trimmed; it shows as 3.0.1 in the log.
    TestServer server({{{"APP_VERSION", "  3.0.1 "}, {"DB_BUSY_TIMEOUT", "250"}}, ""});
    server.Start();
    auto health = server.Client().Get("/api/health");
    ASSERT_EQ(health.status, 200);
    // The HTTP answers keep 2.5.6 while the log lines below use the version from the environment,
    // so the two sources stay separate.
    EXPECT_EQ(health.json()["version"], "2.5.6");
    auto settings = server.Client().Get("/api/settings");
    EXPECT_EQ(settings.json()["data"]["app_version"], "2.5.6");
    EXPECT_EQ(server.Stop(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("      Taruvo Server v3.0.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Versi Rilis Terverifikasi: v3.0.1\n"), std::string::npos);
    EXPECT_NE(log.find("Taruvo Server v3.0.1 listening on"), std::string::npos);
    EXPECT_NE(log.find("busy_timeout=250ms"), std::string::npos);
}

TEST(Startup, PortInUseIsFatalAfterMigration) {
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening keeps the port taken, so the server's own bind on it fails.
    ASSERT_EQ(::listen(blocker, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);

    TestServer server({{{"APP_PORT", std::to_string(port)}}, ""});
    server.Start();
    auto code = server.WaitExit(std::chrono::seconds(10));
    ::close(blocker);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    std::string log = server.Log();
    size_t migrated = log.find("[INFO] Auto-migration completed successfully.");
    // The fatal line must come after the migration line, so binding the port happens after the
    // database is ready.
    size_t fatal = log.find("[FATAL] HTTP server error: ");
    ASSERT_NE(fatal, std::string::npos) << log;
    EXPECT_LT(migrated, fatal);
    EXPECT_EQ(log.find("exited cleanly"), std::string::npos);
}

TEST(Startup, UnopenableDatabasePathIsFatal) {
    // The relative path names directories that do not exist, so opening the database fails at its
    // first ping.
    TestServer server({{{"DB_PATH", "missing-dir/sub/cbt.db"}}, ""});
    server.Start();
    auto code = server.WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(server.Log().find("[FATAL] Failed to initialize SQLite database: failed to ping database: "),
              std::string::npos)
        << server.Log();
}

TEST(Startup, CorruptDatabaseFileFailsMigration) {
    TestServer server;
    {
        std::ofstream garbage(server.db_path(), std::ios::binary);
        // 8192 bytes of the same letter are not a valid database file. Depending on when that is
        // noticed, start-up fails either while opening or while migrating, and both messages are
        // accepted.
        garbage << std::string(8192, 'x');
    }
    server.Start();
    auto code = server.WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    std::string log = server.Log();
    EXPECT_TRUE(log.find("[FATAL] Database auto-migration failed: auto-migration error: ") != std::string::npos ||
                log.find("[FATAL] Failed to initialize SQLite database: ") != std::string::npos)
        << log;
}

// A request that is still waiting for the database when SIGTERM arrives is
// allowed to finish; the process then exits cleanly.
TEST(Shutdown, RunningRequestFinishesAfterSigterm) {
    // A 4000 ms busy timeout lets the blocked login wait long enough for the lock to be released
    // at about 1000 ms.
    TestServer server({{{"DB_BUSY_TIMEOUT", "4000"}}, ""});
    server.Start();
    Db locker(server.db_path());
    // BEGIN IMMEDIATE takes the write lock at once, and the UPDATE holds it until the COMMIT
    // below.
    locker.exec("BEGIN IMMEDIATE");
    locker.exec("UPDATE settings SET value = value WHERE key = 'app_title'");

    // The login runs on its own thread because it stays blocked until the lock is released.
    auto login = std::async(std::launch::async, [&] { return server.Client().Login("admin", "guava738"); });
    // The 300 ms pause lets the request reach the server before the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server.pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The lock is released about 700 ms after SIGTERM, while the server is already shutting down.
    locker.exec("COMMIT");

    HttpResult result = login.get();
    EXPECT_EQ(result.status, 200) << result.body;
    auto code = server.WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    std::string log = server.Log();
    size_t stopping = log.find("Shutting down Taruvo server gracefully...");
    size_t exited = log.find("Taruvo server exited cleanly.");
    ASSERT_NE(stopping, std::string::npos);
    EXPECT_LT(stopping, exited);
    // Finishing within the grace period means no forced-shutdown line is written.
    EXPECT_EQ(log.find("forced"), std::string::npos) << log;
}

TEST(Shutdown, DeadlinePassesAndProcessStillExitsZero) {
    // A 9000 ms busy timeout keeps the login blocked for longer than the server waits during
    // shutdown.
    TestServer server({{{"DB_BUSY_TIMEOUT", "9000"}}, ""});
    server.Start();
    Db locker(server.db_path());
    locker.exec("BEGIN IMMEDIATE");
    locker.exec("UPDATE settings SET value = value WHERE key = 'app_title'");

    auto login = std::async(std::launch::async, [&] { return server.Client().Login("admin", "guava738"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    kill(server.pid(), SIGTERM);
    // The lock is still held here, so the server can only exit by giving up on the running
    // request.
    auto code = server.WaitExit(std::chrono::seconds(15));
    auto took = std::chrono::steady_clock::now() - started;
    locker.exec("ROLLBACK");
    // get() collects the client's result after the rollback, once the server has gone; the test
    // does not check what that result is.
    login.get();

    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    // At least 4.5 s between SIGTERM and exit shows that the server waited out its grace period
    // before forcing the shutdown.
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    std::string log = server.Log();
    size_t forced = log.find("[ERROR] Server forced to shutdown: ");
    size_t exited = log.find("[INFO] Taruvo server exited cleanly.");
    ASSERT_NE(forced, std::string::npos) << log;
    EXPECT_LT(forced, exited);
}

// A client that never finishes sending its body is cut off by the server.
TEST(Shutdown, SlowRequestBodyIsCutOff) {
    TestServer server;
    server.Start();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Content-Length promises 100 bytes but only 6 body bytes follow, so the server waits for a
    // body that never arrives.
    std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"user";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    timeval wait{14, 0};
    // The 14 s receive timeout stops recv from hanging if the server never closes the connection.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto started = std::chrono::steady_clock::now();
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    // 0 means the server closed the connection. The upper bound below rules out the 14 s client
    // timeout as the cause.
    EXPECT_LE(n, 0);  // closed without an answer
    // The window of 9 to 13 s pins when the server stops waiting for the body.
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(13));
    EXPECT_EQ(server.Stop(), 0);
}
