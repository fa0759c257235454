/*
 * Speaks HTTP/1.1 over a plain or TLS socket, one request at a time. send() arms a deadline timer
 * tagged with a generation number, then runs exchange(), which connects (and shakes hands) only
 * when the socket is closed, writes the request and feeds bytes to the response reader until it
 * holds a whole response. A failure on an idle keep-alive socket that was reused is sent once more
 * on a new connection. After each whole response the TLS session is kept, so the next handshake
 * can offer it.
 */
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
    // Every POST carries a Content-Type and a Content-Length, even with an empty body, so an empty
    // POST announces a length of 0; other methods get these headers only when they have a body.
    if (!json_body.empty() || method == "POST")
        text += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", json_body.size());
    text += "\r\n";
    text += json_body;
    return text;
}

Connection::Connection(asio::any_io_executor executor, tcp::endpoint endpoint, asio::ssl::context* tls,
                       std::string server_name)
    : endpoint_(endpoint), socket_(executor), tls_(tls), server_name_(std::move(server_name)), deadline_(executor) {}

Connection::~Connection() {
    // SSL_get1_session added a reference when the session was kept, and that reference is released
    // here.
    if (last_session_) SSL_SESSION_free(last_session_);
}

// With TLS the socket lives inside the stream; socket_ is never connected in that case, so only
// the stream's lower layer tells whether the connection is open.
bool Connection::is_open() const { return tls_stream_ ? tls_stream_->next_layer().is_open() : socket_.is_open(); }

void Connection::close() {
    asio::error_code ignored;
    // Errors are ignored because closing twice is normal here: a timeout and the end of send() can
    // both close the same socket.
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

// Kept after each exchange: with TLS 1.3 the server's ticket arrives after
// the handshake, with the first answer.
void Connection::remember_session() {
    if (!tls_stream_) return;
    SSL_SESSION* session = SSL_get1_session(tls_stream_->native_handle());
    if (!session) return;
    if (last_session_) SSL_SESSION_free(last_session_);
    last_session_ = session;
}

// Connects, and with TLS shakes hands (offering the last session); the
// error text, or empty.
asio::awaitable<std::string> Connection::open() {
    asio::error_code ec;
    // A new socket for every connect, so a socket that was closed or cut off by a timeout is
    // replaced rather than reopened.
    tcp::socket fresh(socket_.get_executor());
    co_await fresh.async_connect(endpoint_, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return "sambungan gagal: " + ec.message();
    // Disables Nagle's algorithm so each small request goes out without waiting for more data.
    fresh.set_option(tcp::no_delay(true), ec);
    if (!tls_) {
        socket_ = std::move(fresh);
        co_return "";
    }
    tls_stream_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(fresh), *tls_);
    SSL_set_tlsext_host_name(tls_stream_->native_handle(), server_name_.c_str());
    // Offering the kept session lets the server resume it instead of running a full handshake.
    if (last_session_) SSL_set_session(tls_stream_->native_handle(), last_session_);
    co_await tls_stream_->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return "jabat tangan TLS gagal: " + ec.message();
    co_return "";
}

asio::awaitable<Exchange> Connection::send(std::string request, std::chrono::milliseconds timeout) {
    // Each request bumps the generation; a deadline handler from an earlier request that runs late
    // sees a different number and returns, so it cannot close the socket under the next request.
    const uint64_t generation = ++generation_;
    timed_out_ = false;
    deadline_.expires_after(timeout);
    deadline_.async_wait([this, generation](const asio::error_code& ec) {
        if (ec || generation != generation_) return;
        timed_out_ = true;
        // Closing the socket makes the pending connect, write or read in exchange() fail, which is
        // how the timeout cuts the request off.
        close();
    });
    // Taken before the exchange, because exchange() may reconnect: it says whether the request
    // went out on a connection left open by an earlier one, which decides whether a failure may be
    // resent.
    const bool reused = is_open();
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
    // Cancelled so the timer cannot fire into the next request; a handler already queued is
    // stopped by the generation check instead.
    deadline_.cancel();
    // The timeout's own message replaces the read or write error that the close caused.
    if (timed_out_) result.error = "batas waktu habis";
    // A failed exchange may have left part of a response unread, so the socket is not reused;
    // neither is one the server marked as not keep-alive.
    if (!result.ok() || !result.response.keep_alive) close();
    co_return result;
}

asio::awaitable<Exchange> Connection::exchange(const std::string& request) {
    Exchange result;
    asio::error_code ec;
    // Clears the previous response, so the resend check in send() sees only the bytes of this
    // attempt.
    reader_.reset();
    if (!is_open()) {
        if (std::string failure = co_await open(); !failure.empty()) {
            result.error = failure;
            co_return result;
        }
    }
    if (tls_stream_)
        co_await asio::async_write(*tls_stream_, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    else
        co_await asio::async_write(socket_, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        result.error = "gagal mengirim: " + ec.message();
        co_return result;
    }
    while (!reader_.complete()) {
        size_t n = tls_stream_ ? co_await tls_stream_->async_read_some(asio::buffer(buffer_),
                                                                        asio::redirect_error(asio::use_awaitable, ec))
                               : co_await socket_.async_read_some(asio::buffer(buffer_),
                                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // End of stream, or a TLS stream cut without close_notify, still ends the exchange
            // normally when the reader can complete the response from what it already holds.
            const bool ended = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
            if (ended && reader_.finish()) break;
            result.error = "gagal menerima: " + ec.message();
            co_return result;
        }
        if (!reader_.feed(std::string_view(buffer_.data(), n))) {
            result.error = "jawaban HTTP rusak: " + reader_.error();
            co_return result;
        }
    }
    result.response = reader_.response();
    remember_session();
    co_return result;
}

}  // namespace taruvo::loadsim
