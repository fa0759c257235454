#pragma once
// One keep-alive HTTP/1.1 connection, as one browser holds it: one request at
// a time, reconnecting when the server closed it or a request failed.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>

#include "response_reader.hpp"

namespace taruvo::loadsim {

struct Exchange {
    HttpResponse response;
    std::string error;  // empty when a whole response arrived
    bool resent = false;  // sent a second time after a closed keep-alive connection
    bool ok() const { return error.empty(); }
};

// The text of a request; `cookie` is "name=value" or empty, a non-empty
// `json_body` is sent as application/json.
std::string http_request(const std::string& method, const std::string& target, const std::string& host,
                         const std::string& cookie, const std::string& json_body = "");

class Connection {
public:
    // With `tls` the connection speaks HTTPS (server name `server_name`),
    // resuming its last TLS session on a reconnect as a browser does.
    Connection(asio::any_io_executor executor, asio::ip::tcp::endpoint endpoint, asio::ssl::context* tls = nullptr,
               std::string server_name = "");
    ~Connection();

    // Sends one request and reads its response; a request that takes longer
    // than `timeout` is cut off and the connection closed.
    asio::awaitable<Exchange> send(std::string request, std::chrono::milliseconds timeout);
    void close();

private:
    asio::awaitable<Exchange> exchange(const std::string& request);
    asio::awaitable<std::string> open();
    bool is_open() const;
    asio::ip::tcp::socket& socket() { return tls_stream_ ? tls_stream_->next_layer() : socket_; }
    void remember_session();

    asio::ip::tcp::endpoint endpoint_;
    asio::ip::tcp::socket socket_;
    asio::ssl::context* tls_ = nullptr;
    std::string server_name_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_stream_;  // while connected over TLS
    SSL_SESSION* last_session_ = nullptr;
    asio::steady_timer deadline_;
    uint64_t generation_ = 0;  // which request a deadline belongs to
    bool timed_out_ = false;
    ResponseReader reader_;
    std::array<char, 8 * 1024> buffer_{};
};

}  // namespace taruvo::loadsim
