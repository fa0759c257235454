#include "connection.hpp"

#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

namespace taruvo::loadsim {

using asio::ip::tcp;

std::string http_request(const std::string& method, const std::string& target, const std::string& host,
                         const std::string& cookie, const std::string& json_body) {
    std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: taruvo-loadsim\r\n", method, target, host);
    if (!cookie.empty()) text += "Cookie: " + cookie + "\r\n";
    if (!json_body.empty() || method == "POST")
        text += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", json_body.size());
    text += "\r\n";
    text += json_body;
    return text;
}

Connection::Connection(asio::any_io_executor executor, tcp::endpoint endpoint)
    : endpoint_(endpoint), socket_(executor), deadline_(executor) {}

void Connection::close() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

asio::awaitable<Exchange> Connection::send(std::string request, std::chrono::milliseconds timeout) {
    const uint64_t generation = ++generation_;
    timed_out_ = false;
    deadline_.expires_after(timeout);
    deadline_.async_wait([this, generation](const asio::error_code& ec) {
        if (ec || generation != generation_) return;
        timed_out_ = true;
        close();
    });
    const bool reused = socket_.is_open();
    Exchange result = co_await exchange(request);
    // A keep-alive connection that the server (or a proxy before it) closed
    // while it was idle fails before any byte of an answer arrives. A browser
    // then sends the request again on a new connection, and so does this
    // client, once; the time of both attempts counts.
    if (!result.ok() && reused && !timed_out_ && reader_.response().bytes == 0) {
        close();
        result = co_await exchange(request);
        result.resent = true;
    }
    deadline_.cancel();
    if (timed_out_) result.error = "batas waktu habis";
    if (!result.ok() || !result.response.keep_alive) close();
    co_return result;
}

asio::awaitable<Exchange> Connection::exchange(const std::string& request) {
    Exchange result;
    asio::error_code ec;
    reader_.reset();
    if (!socket_.is_open()) {
        co_await socket_.async_connect(endpoint_, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            result.error = "sambungan gagal: " + ec.message();
            co_return result;
        }
        socket_.set_option(tcp::no_delay(true), ec);
    }
    co_await asio::async_write(socket_, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        result.error = "gagal mengirim: " + ec.message();
        co_return result;
    }
    while (!reader_.complete()) {
        size_t n = co_await socket_.async_read_some(asio::buffer(buffer_), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::eof && reader_.finish()) break;
            result.error = "gagal menerima: " + ec.message();
            co_return result;
        }
        if (!reader_.feed(std::string_view(buffer_.data(), n))) {
            result.error = "jawaban HTTP rusak: " + reader_.error();
            co_return result;
        }
    }
    result.response = reader_.response();
    co_return result;
}

}  // namespace taruvo::loadsim
