#pragma once
// The HTTP server: asio on a pool of threads, handing every request to the
// router. Nothing outside server.cpp includes asio.
#include <chrono>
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
    // Open connections at most; lowered further to stay below the process's
    // descriptor limit. Connections beyond it wait in the listen queue.
    size_t max_connections = 10000;
};

class Server {
public:
    Server(ServerOptions options, std::shared_ptr<Router> router);
    ~Server();

    // Logs the listening line and starts serving on background threads. If
    // listening fails, on_fatal is called with the error text.
    void Start(std::function<void(const std::string&)> on_fatal);
    // Stops accepting at once, lets running requests finish until the
    // deadline, then drops every connection. Fails when the deadline passed.
    Status Shutdown(std::chrono::seconds deadline, const std::function<void()>& on_deadline);

    struct Impl;  // the transport's state, shared with its connections

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace taruvo::http
