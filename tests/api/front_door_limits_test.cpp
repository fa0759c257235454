// The front door against one client that tries to take it all: slow heads
// and bodies, a crowd of connections from one address, anonymous bodies,
// logins under new names by the hundred, trailers that pose as headers, and a
// database too busy to answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using Clock = std::chrono::steady_clock;

namespace {

// A connection whose source address is `source` (any 127.x.y.z works on
// loopback), so a test can be two clients at once. Reads time out after 15 s.
int connect_from(const char* source, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // The 15-second receive timeout keeps a read on a silent server from hanging the test.
    timeval timeout{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to `source` before connect fixes the source address; the port stays 0, so the system
    // picks one.
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // On any failure the socket is closed and -1 is returned, which callers check with ASSERT_GE
    // or skip past.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection (or reset it) within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
    // Splits the wait into seconds and microseconds: 2000 ms gives {2, 0} and 300 ms gives {0,
    // 300000}.
    timeval timeout{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buf[4096];
    // Any bytes the server sends first, such as an error response, are read and dropped. Only end
    // of stream or a reset counts as closed; a timeout or any other error gives false.
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// Closes fd after reading, so the caller must not use it again.
std::string send_and_read(int fd, const std::string& bytes) {
    SendAll(fd, bytes);
    std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    return answer;
}

// `extra` holds whole header lines, each ending in \r\n, placed before Content-Length. Connection:
// close lets the reply end with the connection.
std::string login_request(const std::string& username, const std::string& password, const std::string& extra = "") {
    std::string body = "{\"username\":\"" + username + "\",\"password\":\"" + password + "\"}";
    return "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nConnection: close\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunk sizes are written in lower-case hex; the 33-byte bank body below becomes "21".
std::string fmt_hex(size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

}  // namespace

// ---- slow clients ------------------------------------------------------------

TEST(SlowClients, ATricklingCrowdCannotLockOthersOut) {
    // A total cap of 200 connections; the crowd below is made larger than that.
    TestServer server({{{"HTTP_MAX_CONNECTIONS", "200"}, {"HTTP_MAX_CONNECTIONS_PER_ADDRESS", "0"}}, ""});
    server.Start();
    // More connections than the cap, each sending a header byte now and then.
    std::vector<int> crowd;
    for (int i = 0; i < 260; ++i)
        if (int fd = connect_from("127.0.0.3", server.port()); fd >= 0) crowd.push_back(fd);
    // The test needs more than 200 connected sockets, so the crowd of 260 overshoots the cap.
    ASSERT_GT(crowd.size(), 200u);
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        const std::string head = "GET /api/health HTTP/1.1\r\nX-Slow: ";
        for (size_t round = 0; trickling && round < 40; ++round) {
            // Each round sends the next byte of the head, wrapping around, to every socket.
            // MSG_DONTWAIT keeps a full or closed socket from blocking the thread, and
            // MSG_NOSIGNAL keeps a closed one from raising SIGPIPE. At 40 rounds of 250 ms, the
            // trickle lasts at most 10 s.
            for (int fd : crowd) ::send(fd, &head[round % head.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    // Two seconds lets the crowd connect and start trickling before the first health check.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Three fresh clients must each get a 200 in under a second while the crowd is still
    // trickling.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HttpClient client = server.Client();
        auto started = Clock::now();
        auto health = client.Get("/api/health");
        auto took = Clock::now() - started;
        EXPECT_EQ(health.status, 200) << health.body;
        EXPECT_LT(took, std::chrono::seconds(1)) << "attempt " << attempt;
    }
    // Stops the trickle early so join does not wait out the remaining rounds.
    trickling = false;
    trickle.join();
    for (int fd : crowd) ::close(fd);
}

TEST(SlowClients, AHeadHasTenSecondsHoweverItTrickles) {
    TestServer server;
    server.Start();
    int fd = connect_from("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    // One byte a second would re-arm an idle timeout forever.
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
        // The head is 64 bytes: 34 of request line and header name, and 30 of 'a'. It never
        // reaches the blank line, so at one byte a second it would run for 64 s.
        const std::string head = "GET /api/health HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        // Checking `closed` lets the thread stop once the server has dropped the connection.
        for (size_t i = 0; !closed && i < head.size(); ++i) {
            ::send(fd, &head[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    auto started = Clock::now();
    // Waits up to 16 s. The server must close within 13 s, which leaves 3 s of slack over a
    // ten-second limit for the whole head.
    closed = closed_within(fd, std::chrono::seconds(16));
    auto took = Clock::now() - started;
    trickle.join();
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(took, std::chrono::seconds(13));
    // A new client is still served afterwards.
    EXPECT_EQ(server.Client().Get("/api/health").status, 200);
}

TEST(SlowClients, OneAddressCannotTakeEveryPlace) {
    // At most five connections per source address.
    TestServer server({{{"HTTP_MAX_CONNECTIONS_PER_ADDRESS", "5"}}, ""});
    server.Start();
    std::vector<int> held;
    for (int i = 0; i < 5; ++i) {
        int fd = connect_from("127.0.0.2", server.port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // Let the server take them in before the sixth comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The sixth connection from the same address may complete the TCP handshake, but the server
    // must close it within 2 s.
    int sixth = connect_from("127.0.0.2", server.port());
    ASSERT_GE(sixth, 0);
    EXPECT_TRUE(closed_within(sixth, std::chrono::seconds(2)));
    ::close(sixth);
    // Another address is served, and so is the first once it has room.
    EXPECT_EQ(server.Client().Get("/api/health").status, 200);
    ::close(held.back());
    held.pop_back();
    // The pause lets the server notice the freed place before the same address connects again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string answer = send_and_read(connect_from("127.0.0.2", server.port()),
                                  "GET /api/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    for (int fd : held) ::close(fd);
}

// ---- bodies ------------------------------------------------------------------

TEST(Bodies, AnonymousUploadsAreRefusedOnTheirHeaders) {
    TestServer server;
    server.Start();
    // Resident memory before the wave, in KiB, is the baseline for the check after it.
    const long idle = ProcessMemoryKiB(server.pid(), "VmRSS");
    // A wave of anonymous 19 MB snapshots and 63 MB Word imports: each is
    // answered 401 on its headers, before a body byte is sent.
    std::vector<int> wave;
    for (int i = 0; i < 60; ++i) {
        int fd = connect_from("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        const std::string target =
            i % 2 ? "/api/student/sessions/snapshot" : "/api/admin/banks/1/import-docx";
        // Odd i sends a 19 MiB snapshot length and even i a 63 MiB import length. Across 60
        // requests the headers claim 30 × 19 + 30 × 63 = 2460 MiB, while each sends only 64 KiB of
        // body.
        const size_t length = i % 2 ? 19u << 20 : 63u << 20;
        SendAll(fd, "POST " + target + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n" + std::string(64 * 1024, 'x'));
        wave.push_back(fd);
    }
    for (int fd : wave) {
        std::string answer = ReadUntilClosed(fd);
        EXPECT_EQ(StatusOf(answer), 401) << answer.substr(0, 200);
        ::close(fd);
    }
    // Growth must stay under 8 MiB (8 × 1024 KiB), far below what buffering the claimed bodies
    // would need.
    EXPECT_LT(ProcessMemoryKiB(server.pid(), "VmRSS") - idle, 8 * 1024);

    // A trailer cannot log a chunked request in either.
    HttpClient admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    // The session token is the cookie value after its first '='.
    const std::string token = admin.cookie().substr(admin.cookie().find('=') + 1);
    const std::string bank = R"({"code":"TRAILER","title":"Bank"})";
    // The Authorization header comes only in the chunked trailer, after the zero-size chunk, so
    // the request must still count as anonymous.
    std::string answer = send_and_read(
        connect_from("127.0.0.1", server.port()),
        "POST /api/admin/banks HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n" +
            fmt_hex(bank.size()) + "\r\n" + bank + "\r\n0\r\nAuthorization: Bearer " + token + "\r\nX-After: 1\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), 401) << answer;
    // A fresh Db checks that no bank was created.
    EXPECT_EQ(Db(server.db_path()).integer("SELECT COUNT(*) FROM question_banks WHERE code = 'TRAILER'"), 0);
}

TEST(Bodies, BodiesInFlightShareABoundedMemory) {
    // All request bodies in flight may together hold 4 MB.
    TestServer server({{{"HTTP_BODY_MEMORY_MB", "4"}}, ""});
    server.Start();
    HttpClient admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    // Each upload claims 3 MiB, so two at once exceed the 4 MB budget.
    const std::string head = "POST /api/admin/uploads HTTP/1.1\r\nHost: t\r\nCookie: " + admin.cookie() +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                             std::to_string(3u << 20) + "\r\n\r\n";
    // The first slow upload holds 3 MB of the 4; the second must wait.
    int first = connect_from("127.0.0.1", server.port());
    // The first upload sends only "--b" of its body and stays open, keeping its 3 MiB reserved.
    SendAll(first, head + "--b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A second upload of the same length is refused with 503 and a Retry-After header while the
    // first still holds its share.
    std::string refused = send_and_read(connect_from("127.0.0.1", server.port()), head);
    EXPECT_EQ(StatusOf(refused), 503) << refused.substr(0, 300);
    EXPECT_NE(refused.find("Retry-After: "), std::string::npos);
    // Once the first is gone, its memory is free again.
    ::close(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Once the first connection is closed its share is released. A full 3 MiB upload is then no
    // longer refused for memory, and it must get an answer with a status.
    int third = connect_from("127.0.0.1", server.port());
    SendAll(third, head + std::string(3u << 20, 'x'));
    std::string answered = ReadUntilClosed(third);
    ::close(third);
    EXPECT_NE(StatusOf(answered), 503) << answered.substr(0, 300);
    EXPECT_NE(StatusOf(answered), 0);
}

// ---- framing -----------------------------------------------------------------

TEST(Framing, AmbiguousRequestsAreRefused) {
    TestServer server;
    server.Start();
    const std::string body = R"({"username":"admin","password":"x"})";
    // Each case is sent on its own connection. Malformed or duplicated headers expect 400, and a
    // transfer coding list naming identity before chunked expects 501.
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"space before the colon",
         "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length : " + std::to_string(body.size()) + "\r\n\r\n" + body, 400},
        {"no Host", "GET /api/health HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /api/health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"identity, chunked",
         "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity, chunked\r\n\r\n0\r\n\r\n", 501},
        {"chunked twice",
         "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        std::string answer = send_and_read(connect_from("127.0.0.1", server.port()), c.bytes);
        EXPECT_EQ(StatusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
    }
}

// ---- logins ------------------------------------------------------------------

TEST(LoginFlood, NewNamesFromOneAddressDoNotKeepStaffOut) {
    TestServer server;
    server.Start();
    HttpClient admin = server.Client();
    // The first login turns the seeded password into a hash.
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);

    // Six clients behind one address (a proxy names it), each a new unknown
    // name on every attempt.
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    std::vector<std::thread> flood;
    // Six threads each send up to 2000 failed logins under names tamu<t>_<i>, pausing 20 ms
    // between them, all tagged with the same forwarded address 10.66.0.9.
    for (int t = 0; t < 6; ++t) {
        flood.emplace_back([&, t] {
            for (int i = 0; flooding && i < 2000; ++i) {
                int fd = connect_from("127.0.0.1", server.port());
                if (fd < 0) continue;
                send_and_read(fd, login_request("tamu" + std::to_string(t) + "_" + std::to_string(i), "salah",
                                           "X-Forwarded-For: 10.66.0.9\r\n"));
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // A second of flood comes first, so the staff logins below meet it in progress.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Staff logins come without the X-Forwarded-For header and must each succeed within 2 s while
    // the flood runs.
    for (int attempt = 0; attempt < 4; ++attempt) {
        HttpClient staff = server.Client();
        auto started = Clock::now();
        auto res = staff.Login("admin", "guava738");
        auto took = Clock::now() - started;
        EXPECT_EQ(res.status, 200) << res.body;
        EXPECT_LT(took, std::chrono::seconds(2)) << "attempt " << attempt;
    }
    flooding = false;
    for (auto& t : flood) t.join();
    // More than 20 sent requests shows the flood actually ran.
    EXPECT_GT(sent.load(), 20);
    // The address must wait once it has failed often, whatever name it
    // tries: new names do not start a new count.
    int waits = 0;
    // Stops at the first 429, so waits can only be 0 or 1. Within 25 new names, the flooded
    // address must be told to wait.
    for (int i = 0; i < 25 && waits == 0; ++i) {
        std::string answer = send_and_read(connect_from("127.0.0.1", server.port()),
                                           login_request("nama_baru_" + std::to_string(i), "salah",
                                                         "X-Forwarded-For: 10.66.0.9\r\n"));
        if (StatusOf(answer) == 429) ++waits;
    }
    EXPECT_EQ(waits, 1);
}

// ---- database texts ----------------------------------------------------------

TEST(StorageFailures, ABusyDatabaseIsA503WithoutTheDriversWords) {
    // DB_BUSY_TIMEOUT is set to 200, so a write that meets the lock below gives up quickly.
    TestServer server({{{"DB_BUSY_TIMEOUT", "200"}}, ""});
    server.Start();
    HttpClient admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    {
        Db other(server.db_path());
        other.exec("BEGIN IMMEDIATE");  // another program holds the write lock
        // The bank create cannot get the write lock and must come back as 503, with Retry-After 2
        // and a fixed Indonesian message.
        auto res = admin.Post("/api/admin/banks", R"({"code":"SIBUK","title":"Bank"})");
        EXPECT_EQ(res.status, 503) << res.body;
        EXPECT_EQ(res.header("Retry-After"), "2");
        EXPECT_EQ(res.json().value("message", ""), "Server sedang sibuk, silakan coba lagi sebentar.");
        // Rolled back inside the block, so the lock is gone and the Db is closed before the retry.
        other.exec("ROLLBACK");
    }
    // The driver's "database is locked" text appears in the server log, while the response carries
    // only the fixed message.
    EXPECT_NE(server.Log().find("database is locked"), std::string::npos);
    // With the lock gone, the same bank is created with 201.
    EXPECT_EQ(admin.Post("/api/admin/banks", R"({"code":"SIBUK","title":"Bank"})").status, 201);
}

// ---- the port ------------------------------------------------------------------

TEST(ListeningPort, PortZeroIsChosenBySystemAndNamed) {
    // Every TestServer starts this way; two at once must not collide.
    TestServer one, two;
    // Each server binds port 0, so the system gives each its own port, and the log line names the
    // one chosen.
    one.Start();
    two.Start();
    EXPECT_NE(one.port(), two.port());
    EXPECT_GT(one.port(), 0);
    EXPECT_NE(one.Log().find("listening on http://localhost:" + std::to_string(one.port())), std::string::npos)
        << one.Log();
    EXPECT_EQ(one.Client().Get("/api/health").status, 200);
    EXPECT_EQ(two.Client().Get("/api/health").status, 200);
}
