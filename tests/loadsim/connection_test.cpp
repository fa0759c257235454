// The simulator's keep-alive connection against a small server of the
// test's own on loopback: requests on one connection, and a request sent
// again on a new connection when the server had closed the idle one, but
// never when part of an answer had arrived.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "connection.hpp"

using namespace taruvo::loadsim;
using asio::ip::tcp;

namespace {

// What the test server does with each connection it accepts, in order: the
// answers it writes, one per request read, then it closes the connection.
using Script = std::vector<std::vector<std::string>>;

asio::awaitable<void> serve(tcp::acceptor& acceptor, Script script, int& accepted) {
    for (const auto& answers : script) {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        ++accepted;
        for (const auto& answer : answers) {
            asio::streambuf request;
            co_await asio::async_read_until(socket, request, "\r\n\r\n", asio::use_awaitable);
            co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
        }
        socket.close();
    }
}

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Outcome {
    std::vector<Exchange> exchanges;
    int accepted = 0;
};

Outcome run(Script script, int requests) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    Outcome outcome;
    // The server's last accept ends with an error when the acceptor closes.
    asio::co_spawn(io, serve(acceptor, std::move(script), outcome.accepted), [](std::exception_ptr) {});
    Connection connection(io.get_executor(), acceptor.local_endpoint());
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < requests; ++i)
                outcome.exchanges.push_back(
                    co_await connection.send(http_request("GET", "/x", "test", ""), std::chrono::seconds(10)));
            acceptor.close();
        },
        asio::detached);
    io.run();
    return outcome;
}

}  // namespace

TEST(LoadsimConnection, KeepsOneConnectionForManyRequests) {
    auto outcome = run({{ok("a"), ok("b"), ok("c")}}, 3);
    ASSERT_EQ(outcome.exchanges.size(), 3u);
    for (const auto& ex : outcome.exchanges) {
        EXPECT_TRUE(ex.ok()) << ex.error;
        EXPECT_FALSE(ex.resent);
    }
    EXPECT_EQ(outcome.exchanges[2].response.body, "c");
    EXPECT_EQ(outcome.accepted, 1);
}

TEST(LoadsimConnection, SendsAgainWhenTheServerClosedTheIdleConnection) {
    // The first connection carries one answer and is then closed by the
    // server; the second request goes out again on a new connection.
    auto outcome = run({{ok("first")}, {ok("second")}}, 2);
    ASSERT_EQ(outcome.exchanges.size(), 2u);
    EXPECT_TRUE(outcome.exchanges[0].ok());
    EXPECT_TRUE(outcome.exchanges[1].ok()) << outcome.exchanges[1].error;
    EXPECT_TRUE(outcome.exchanges[1].resent);
    EXPECT_EQ(outcome.exchanges[1].response.body, "second");
    EXPECT_EQ(outcome.accepted, 2);
}

TEST(LoadsimConnection, APartAnswerIsAnErrorAndNotSentAgain) {
    auto outcome = run({{ok("first"), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, {ok("never")}}, 2);
    ASSERT_EQ(outcome.exchanges.size(), 2u);
    EXPECT_TRUE(outcome.exchanges[0].ok());
    EXPECT_FALSE(outcome.exchanges[1].ok());
    EXPECT_FALSE(outcome.exchanges[1].resent);
    EXPECT_EQ(outcome.accepted, 1);
}

TEST(LoadsimConnection, ARefusedConnectionIsAnError) {
    asio::io_context io;
    tcp::endpoint closed_port;
    {
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closed_port = probe.local_endpoint();
    }
    Connection connection(io.get_executor(), closed_port);
    Exchange result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            result = co_await connection.send(http_request("GET", "/", "test", ""), std::chrono::seconds(5));
        },
        asio::detached);
    io.run();
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("sambungan gagal"), std::string::npos) << result.error;
}
