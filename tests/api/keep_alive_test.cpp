// Browsers keep connections open and often send a POST's headers and body
// in separate packets; every request on the connection must be answered.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// Reads until `count` complete JSON answers (each ends with "}\n") arrived.
bool read_answers(int fd, int count, std::string& seen) {
    std::string data;
    char buf[8192];
    while (true) {
        int complete = 0;
        for (size_t pos = data.find("}\n"); pos != std::string::npos; pos = data.find("}\n", pos + 2)) ++complete;
        if (complete >= count) {
            seen = data;
            return true;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            seen = data;
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

TEST(KeepAlive, HeadersAndBodyInSeparatePackets) {
    TestServer server;
    server.Start();
    int fd = ConnectRaw(server.port());
    ASSERT_GE(fd, 0);
    // An empty password is refused before any password check or failure
    // count, so two thousand of them test the transport and nothing else.
    const std::string body = R"({"username":"nobody","password":""})";
    const std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::send(fd, body.data(), body.size(), 0), static_cast<ssize_t>(body.size()));
        std::string seen;
        ASSERT_TRUE(read_answers(fd, 1, seen)) << "request " << i << " got no answer";
        ASSERT_NE(seen.find("HTTP/1.1 401"), std::string::npos) << seen;
    }
    ::close(fd);
}

TEST(KeepAlive, PipelinedRequestsAreAllAnswered) {
    TestServer server;
    server.Start();
    int fd = ConnectRaw(server.port());
    ASSERT_GE(fd, 0);
    std::string batch;
    for (int i = 0; i < 6; ++i) batch += "GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_EQ(::send(fd, batch.data(), batch.size(), 0), static_cast<ssize_t>(batch.size()));
    std::string seen;
    EXPECT_TRUE(read_answers(fd, 6, seen)) << seen;
    ::close(fd);
}
