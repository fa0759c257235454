// The front door under abuse: descriptor storms, oversized and malformed
// requests, deep pipelines, and large files on disk.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// Returns everything after the first blank line that ends the headers; an answer with no such line
// yields an empty string.
std::string body_of(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Sends raw bytes on a fresh connection and reads until the server closes it.
std::string exchange(int port, const std::string& bytes) {
    // A failed connect returns an empty answer instead of failing the test here.
    int fd = ConnectRaw(port);
    if (fd < 0) return {};
    SendAll(fd, bytes);
    // Reading until close rather than to a length lets one call collect every response of a
    // pipeline. It only returns once the server closes, so each request sent through here must
    // make the server end the connection, either by erroring or by Connection: close.
    std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    return answer;
}

void write_file(const std::string& path, const std::string& data) {
    // Parent folders are created first so tests can place files deep inside the served uploads
    // tree.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace

TEST(Transport, AcceptsAgainAfterADescriptorStorm) {
    // The test itself holds more sockets than the server may.
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    // Each storm holds 1100 sockets plus the test's own descriptors, all under the hard limit, so
    // 1300 leaves room; with a lower ceiling the storm could not be built.
    if (own.rlim_max < 1300) GTEST_SKIP() << "descriptor limit too low for this test";
    // Raising the soft limit to the hard one lets this process hold all the storm's sockets at
    // once.
    rlimit raised{own.rlim_max, own.rlim_max};
    setrlimit(RLIMIT_NOFILE, &raised);

    TestServer::Options options;
    // The server is capped at 1024 descriptors, below the 1100 connections opened next, so it runs
    // out while they stay open.
    options.max_open_files = 1024;
    TestServer server(options);
    server.Start();

    std::vector<int> idle;
    for (int i = 0; i < 1100; ++i) {
        int fd = ConnectRaw(server.port());
        if (fd >= 0) idle.push_back(fd);
    }
    // Proves the storm really took place; if most connects failed, the later checks would pass
    // without testing recovery.
    EXPECT_GT(idle.size(), 1000u);
    for (int fd : idle) ::close(fd);

    // Every descriptor is free again: a normal request gets its answer.
    HttpClient client = server.Client();
    HttpResult health = client.Get("/api/health");
    EXPECT_EQ(health.status, 200) << health.body;
    // And the next storm and the next request too.
    for (int i = 0; i < 1100; ++i) {
        int fd = ConnectRaw(server.port());
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(server.Client().Get("/api/settings").status, 200);
}

TEST(Transport, BodiesOverTheRouteLimitAreRefusedUnread) {
    TestServer server;
    server.Start();
    // Only the headers are sent: the answer may not wait for 300 MB.
    std::string announced = exchange(server.port(),
                                     "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                                     "Content-Length: 314572800\r\n\r\n");
    // Content-Length 314572800 is 300 × 1024 × 1024. The 413 must come from the header alone: no
    // body bytes follow, and exchange would otherwise wait.
    EXPECT_EQ(StatusOf(announced), 413) << announced;
    EXPECT_NE(body_of(announced).find("melebihi batas 4 MB"), std::string::npos) << announced;
    // Even an error answer carries the nosniff header.
    EXPECT_NE(announced.find("X-Content-Type-Options: nosniff"), std::string::npos);

    std::string chunk(64 * 1024, 'x');
    std::string chunked = "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each size line "10000" is hex for 65536, so 80 chunks send 80 × 64 KiB = 5 MiB, past the 4
    // MB limit without any Content-Length to judge by.
    for (int i = 0; i < 80; ++i) chunked += "10000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(StatusOf(exchange(server.port(), chunked)), 413);

    // The same size is welcome where pictures go.
    HttpClient admin = server.Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    // The data starts with the PNG signature and carries 6 MiB, more than the login route allows,
    // so this checks that the upload route has its own higher limit.
    std::string picture = "\x89PNG\r\n\x1a\n" + std::string(6 * 1024 * 1024, 'p');
    std::string form = "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"big.png\"\r\n"
                       "Content-Type: image/png\r\n\r\n" + picture + "\r\n--b--\r\n";
    HttpResult upload = admin.Post("/api/admin/uploads", form, {}, "multipart/form-data; boundary=b");
    EXPECT_LT(upload.status, 300) << upload.body;
    EXPECT_EQ(server.Client().Get("/api/health").status, 200);
}

TEST(Transport, MalformedRequestsGetAnAnswer) {
    TestServer server;
    server.Start();
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"request line", "HELLO\r\n\r\n", 400},
        {"bad length", "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: 1x\r\n\r\n", 400},
        {"two lengths", "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
        {"negative length", "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n", 400},
        {"huge header", "GET / HTTP/1.1\r\nHost: t\r\nCookie: " + std::string(100 * 1024, 'c') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        std::string answer = exchange(server.port(), c.bytes);
        // Only the first 200 bytes are logged, so a failure does not echo the 100 KiB header back.
        EXPECT_EQ(StatusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
        // Every malformed request must also end the connection; otherwise exchange, which reads
        // until close, would never return.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
    }
    EXPECT_EQ(server.Client().Get("/api/health").status, 200);
}

TEST(Transport, EveryPipelinedRequestIsAnsweredInOrder) {
    TestServer server;
    server.Start();
    const int count = 60;
    std::string batch;
    // With count 60, indexes 1, 4, 7 and so on are the 20 logins; the other 40 are health checks.
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 1) {
            // An empty password is refused before any check or failure count.
            const std::string body = R"({"username":"nobody","password":""})";
            batch += "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            batch += "GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n";
        }
    }
    // This closing request makes the server end the connection after answering, which lets
    // exchange return with all 61 answers.
    batch += "GET /api/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    std::string answers = exchange(server.port(), batch);
    std::vector<int> statuses;
    // Each status line is found by its "HTTP/1.1 " prefix, and atoi reads the three digits that
    // start at offset 9.
    for (size_t pos = answers.find("HTTP/1.1 "); pos != std::string::npos; pos = answers.find("HTTP/1.1 ", pos + 1))
        statuses.push_back(std::atoi(answers.c_str() + pos + 9));
    // One status per request: the 60 in the loop plus the closing one.
    ASSERT_EQ(statuses.size(), static_cast<size_t>(count + 1));
    // Checks order as well as count: position i must hold 401 exactly where a login was sent.
    for (int i = 0; i < count; ++i) EXPECT_EQ(statuses[i], i % 3 == 1 ? 401 : 200) << "request " << i;
}

TEST(Transport, ExpectContinueIsHonoured) {
    TestServer server;
    server.Start();
    int fd = ConnectRaw(server.port());
    ASSERT_GE(fd, 0);
    const std::string body = R"({"username":"nobody","password":""})";
    SendAll(fd, "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nConnection: close\r\n"
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    char buf[256];
    // This single recv must get the interim response before any body is sent, so the server may
    // not wait for the body before answering 100.
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(buf, static_cast<size_t>(n)).starts_with("HTTP/1.1 100 Continue\r\n\r\n"));
    SendAll(fd, body);
    std::string rest = ReadUntilClosed(fd);
    ::close(fd);
    // The empty password yields 401, which shows the body was read after the interim reply.
    EXPECT_NE(rest.find("HTTP/1.1 401"), std::string::npos) << rest;
}

TEST(Transport, UploadedFilesAreStreamedWithRangesAndNoScripts) {
    TestServer server;
    server.Start();
    std::string big(48 * 1024 * 1024, '\0');
    // Each byte steps 7919 mod 26 = 15 letters from the one before it (byte 0 is 'a', byte 1 is
    // 'p'), so a slice taken at a wrong offset would not match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
    write_file(server.dir() + "/uploads/snapshots/big.jpg", big);
    write_file(server.dir() + "/uploads/x.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");

    HttpClient client = server.Client();
    // Range bounds are inclusive: 40000000 through 40000010 is 11 bytes.
    HttpResult range = client.Get("/uploads/snapshots/big.jpg", {{"Range", "bytes=40000000-40000010"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, big.substr(40000000, 11));
    // The total after the slash is the full size, 48 × 1024 × 1024 = 50331648.
    EXPECT_EQ(range.header("Content-Range"), "bytes 40000000-40000010/" + std::to_string(big.size()));

    HttpResult head = client.Head("/uploads/snapshots/big.jpg");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(big.size()));

    // Four clients at once take the whole file; the server never holds it whole.
    long before = ProcessMemoryKiB(server.pid(), "VmHWM");
    std::vector<std::future<bool>> downloads;
    for (int i = 0; i < 4; ++i)
        downloads.push_back(std::async(std::launch::async, [&] {
            HttpResult whole = server.Client().Get("/uploads/snapshots/big.jpg");
            return whole.status == 200 && whole.body == big;
        }));
    for (auto& d : downloads) EXPECT_TRUE(d.get());
    long after = ProcessMemoryKiB(server.pid(), "VmHWM");
    // Four whole copies would take 192 MiB. The bound of 16 × 1024 KiB = 16 MiB leaves room only
    // for buffers, so the file must be streamed.
    EXPECT_LT(after - before, 16 * 1024) << "peak memory grew by " << (after - before) << " KiB";

    HttpResult svg = client.Get("/uploads/x.svg");
    EXPECT_EQ(svg.status, 200);
    // An SVG can carry script, so the served copy must come with a policy that forbids loading
    // anything and sandboxes the document.
    std::string policy = svg.header("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("sandbox"), std::string::npos) << policy;
}
