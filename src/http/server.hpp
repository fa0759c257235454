#pragma once
// The HTTP server: asio on a pool of threads, handing every request to the
// router. Nothing outside server.cpp includes asio.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "http/router.hpp"

namespace taruvo::http {

struct ServerOptions {
    std::string port = "8080";
    std::string version;  // shown in the listening line
    unsigned threads = 4;
    // Reading a request (and waiting on an idle keep-alive connection).
    std::chrono::seconds read_timeout{10};
    // Producing and writing an answer.
    std::chrono::seconds write_timeout{10};
    // Open connections at most; 0 (the default) means as many as the
    // process's descriptor limit allows, and a set value is lowered to it
    // too. The last few places are a reserve: once they are in use, the
    // connections that have waited longest without sending a whole request
    // are closed to make room, so a new client is always served.
    size_t max_connections = 0;
    // Open connections from one client address at most; more are closed at
    // once. 0 means no limit.
    size_t max_connections_per_address = 1000;
    // A request's line and headers must arrive within this time altogether,
    // however the bytes trickle in.
    std::chrono::seconds head_timeout{10};
    // A body must keep arriving at this many bytes per second on average
    // (after a first read_timeout of grace).
    size_t min_body_rate = 1024;
    // Memory that request bodies may hold at once, across all connections.
    size_t body_memory_limit = size_t{256} * 1024 * 1024;
    // When set, the port actually listened on is written to this file once
    // the server listens (useful with port "0", where the system picks one).
    std::string port_file;
};

class Server {
public:
    Server(ServerOptions options, std::shared_ptr<Router> router);
    ~Server();

    // Logs the listening line and starts serving on background threads. If
    // listening fails, on_fatal is called with the error text.
    void Start(std::function<void(const std::string&)> on_fatal);
    // The port listened on, once Start succeeded.
    uint16_t port() const;
    // Stops accepting at once, lets running requests finish until the
    // deadline, then drops every connection. Fails when the deadline passed.
    Status Shutdown(std::chrono::seconds deadline, const std::function<void()>& on_deadline);

    struct Impl;  // the transport's state, shared with its connections

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace taruvo::http
