#pragma once
// The HTTP server: asio on a pool of threads, handing every request to the
// router. Nothing outside server.cpp includes asio.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

    // HTTPS. When the certificate chain and key (PEM text, checked by
    // LoadTlsFiles) are set, the port speaks TLS. A plain HTTP request that
    // arrives on it anyway is answered with a redirect to the same address
    // over HTTPS (308), so a typed http:// address still ends up right.
    std::string tls_certificate_chain_pem;
    std::string tls_private_key_pem;
    // With TLS: a second port for plain HTTP (for example 80) that sends
    // every request on to the HTTPS port. Empty: none.
    std::string redirect_port;
    // Paths (exact, or a prefix ending in '/') that the plain HTTP side
    // answers as usual instead of sending on: what a device needs before it
    // trusts the school's certificate authority.
    std::vector<std::string> plain_http_paths;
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
    // The plain HTTP port that sends on to HTTPS, once Start succeeded; 0 when none.
    uint16_t redirect_port() const;
    // Stops accepting at once, lets running requests finish until the
    // deadline, then drops every connection. Fails when the deadline passed.
    Status Shutdown(std::chrono::seconds deadline, const std::function<void()>& on_deadline);

    struct Impl;  // the transport's state, shared with its connections

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace taruvo::http
