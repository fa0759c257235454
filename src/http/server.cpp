// The HTTP/1.1 transport: asio sockets on a pool of threads, requests read by
// RequestParser, answered by the router one at a time per connection.
//
// It is ours rather than a framework's because the front door must hold
// under abuse: a body limit per route decided from the headers before any
// body byte is kept, a clear 400/413/431 answer to malformed or oversized
// requests, every pipelined request answered in order, files sent in pieces,
// a cap on open connections below the descriptor limit, and accepting that
// always resumes after an error.
#include "http/server.hpp"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "common/log.hpp"
#include "http/envelope.hpp"
#include "http/request_parser.hpp"

namespace taruvo::http {

namespace {

using tcp = asio::ip::tcp;

// Several accepts wait at once, so a classroom connecting together is taken
// in without each connection queuing behind the last.
constexpr size_t kConcurrentAccepts = 16;
constexpr size_t kReadBufferSize = 16 * 1024;
constexpr size_t kFilePieceSize = 64 * 1024;
// After an accept error (out of descriptors, out of memory) accepting pauses
// this long and starts again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// After the last answer on a closing connection, what the client still
// sends is read and dropped for this long, so the answer is not destroyed by
// a reset before the client reads it.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Descriptors kept free for the database, uploads and logs.
constexpr size_t kReservedDescriptors = 128;

// IPv4 clients of a dual-stack socket appear as ::ffff:a.b.c.d; the address
// rules work on the plain IPv4 form.
std::string remote_address_text(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

bool ipv6_available() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<uint16_t> parse_port(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long value = std::stoul(text);
    if (value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Raises the soft descriptor limit to the hard one and returns the limit in force.
size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return static_cast<size_t>(wanted);
    rlimit raised{wanted, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return static_cast<size_t>(wanted);
    return static_cast<size_t>(limit.rlim_cur);
}

std::string response_head(const Response& response, bool close_after) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, ReasonPhrase(response.status));
    for (const auto& [name, value] : response.headers.all()) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (response.status != 304 && response.status >= 200)
        head += fmt::format("Content-Length: {}\r\n", response.body_size());
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace

class Connection;

struct Server::Impl {
    // Declared before the io_context: connections that outlive the threads
    // are destroyed with it and still report their closing here.
    std::mutex connections_mutex;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    std::atomic<size_t> open_connections{0};

    std::mutex drain_mutex;
    std::condition_variable drained;
    int in_flight = 0;  // requests received whose answer is not written yet
    std::atomic<bool> shutting_down{false};
    std::atomic<bool> cancel_requests{false};
    std::atomic<bool> stopped{false};  // no more accepting, ever

    ServerOptions options;
    std::shared_ptr<Router> router;
    size_t max_connections = 0;

    asio::io_context io;
    // The acceptor and its state are touched only on this strand.
    asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(io)};
    tcp::acceptor acceptor{accept_strand};
    asio::steady_timer accept_retry{accept_strand};
    size_t pending_accepts = 0;
    bool retry_scheduled = false;
    std::vector<std::thread> threads;

    void request_started() {
        std::lock_guard lock(drain_mutex);
        ++in_flight;
    }
    void request_finished() {
        std::lock_guard lock(drain_mutex);
        if (--in_flight == 0) drained.notify_all();
    }

    // On the accept strand: keeps kConcurrentAccepts accepts waiting while
    // there is room below the connection cap.
    void accept_while_room();
    void on_accept(const asio::error_code& error, tcp::socket socket);
    void connection_closed(Connection* connection);
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, tcp::socket socket)
        : server_(server),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          parser_(
              RequestLimits{},
              [router = server.router](std::string_view method, std::string_view path) {
                  return router->BodyLimit(method, path);
              },
              [router = server.router](std::string_view method, std::string_view path) {
                  return router->SpoolsBody(method, path);
              },
              [router = server.router](const Request& head) { return router->CheckBeforeBody(head); }),
          buffer_(std::make_unique<char[]>(kReadBufferSize)) {
        asio::error_code ec;
        auto endpoint = socket_.remote_endpoint(ec);
        if (!ec) remote_ = remote_address_text(endpoint);
        socket_.set_option(tcp::no_delay(true), ec);
    }

    ~Connection() {
        if (answering_) server_.request_finished();
        server_.connection_closed(this);
    }

    void start() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->process(); });
    }

    // Shutdown: a connection waiting for its next request is closed now; one
    // in the middle of a request or an answer finishes first.
    void close_if_idle() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (!self->answering_ && !self->parser_.in_request() && self->begin_ == self->end_) self->close();
        });
    }

private:
    using Clock = std::chrono::steady_clock;

    // Reads what is buffered; answers a complete request, refuses a bad one
    // or waits for more bytes.
    void process() {
        if (closed_) return;
        if (begin_ < end_) begin_ += parser_.Feed({buffer_.get() + begin_, end_ - begin_});
        switch (parser_.state()) {
            case RequestParser::State::Complete: {
                Request request = parser_.Take();
                request.remote_address = remote_;
                answer(request, parser_.keep_alive());
                return;
            }
            case RequestParser::State::Failed:
                refuse(parser_.failure());
                return;
            case RequestParser::State::NeedMore:
                break;
        }
        begin_ = end_ = 0;
        if (parser_.TakeContinue()) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            arm_timer(server_.options.write_timeout);
            asio::async_write(socket_, asio::buffer(kContinue),
                              [self = shared_from_this()](const asio::error_code& ec, size_t) {
                                  if (ec) return self->close();
                                  self->read_more();
                              });
            return;
        }
        read_more();
    }

    void read_more() {
        if (closed_) return;
        if (server_.shutting_down.load() && !parser_.in_request()) return close();
        arm_timer(server_.options.read_timeout);
        socket_.async_read_some(asio::buffer(buffer_.get() + end_, kReadBufferSize - end_),
                                [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                    if (ec) return self->close();
                                    self->end_ += n;
                                    self->process();
                                });
    }

    void answer(const Request& request, bool keep_alive) {
        disarm_timer();
        begin_answer();
        Context ctx(server_.options.write_timeout);
        ctx.set_cancel_flag(&server_.cancel_requests);
        Response response = server_.router->Handle(request, ctx);  // catches every exception itself
        const bool close_after = !keep_alive || server_.shutting_down.load();
        send(std::move(response), request.method == "HEAD", close_after);
    }

    void refuse(const RequestParser::Failure& failure) {
        Response response = JSONError(failure.status, failure.message);
        FinalizeResponse(Request{}, response);
        begin_answer();
        send(std::move(response), false, true);
    }

    // From here until answered() (or the connection's end) the request
    // counts as in flight, so a shutdown waits for its answer.
    void begin_answer() {
        answering_ = true;
        server_.request_started();
    }

    void send(Response response, bool head_only, bool close_after) {
        close_after_ = close_after;
        head_ = response_head(response, close_after);
        response_ = std::move(response);
        if (head_only) {
            response_.body.clear();
            response_.file.reset();
        }
        arm_timer(server_.options.write_timeout);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(response_.body)};
        asio::async_write(socket_, buffers, [self = shared_from_this()](const asio::error_code& ec, size_t) {
            if (ec) return self->close();
            self->file_sent_ = 0;
            self->send_file_piece();
        });
    }

    // Files go out a piece at a time: never more than one piece in memory.
    void send_file_piece() {
        const FileBody* file = response_.file.get();
        if (!file || file_sent_ >= file->length) return answered();
        if (!piece_) piece_ = std::make_unique<char[]>(kFilePieceSize);
        size_t want = static_cast<size_t>(std::min<int64_t>(kFilePieceSize, file->length - file_sent_));
        ssize_t got = ::pread(file->fd, piece_.get(), want, file->offset + file_sent_);
        if (got <= 0) {
            // The file shrank or failed under us: the length is promised, so
            // the connection cannot carry on.
            log::warn("failed to read a served file: {}", got < 0 ? std::strerror(errno) : "unexpected end");
            return close();
        }
        file_sent_ += got;
        arm_timer(server_.options.write_timeout);
        asio::async_write(socket_, asio::buffer(piece_.get(), static_cast<size_t>(got)),
                          [self = shared_from_this()](const asio::error_code& ec, size_t) {
                              if (ec) return self->close();
                              self->send_file_piece();
                          });
    }

    void answered() {
        response_ = Response{};
        head_.clear();
        piece_.reset();
        answering_ = false;
        server_.request_finished();
        if (close_after_) return linger_and_close();
        process();  // the next pipelined request may already be buffered
    }

    void linger_and_close() {
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        arm_timer(kLingerTime);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(buffer_.get(), kReadBufferSize),
                                [self = shared_from_this()](const asio::error_code& ec, size_t) {
                                    if (ec) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        disarm_timer();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

    // One timer per connection; a generation number tells a stale expiry
    // (queued before the timer was re-armed) from a real one.
    void arm_timer(Clock::duration timeout) {
        timer_.expires_after(timeout);
        timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](const asio::error_code& ec) {
            if (ec || generation != self->timer_generation_) return;
            self->close();
        });
    }
    void disarm_timer() {
        ++timer_generation_;
        timer_.cancel();
    }

    Server::Impl& server_;
    tcp::socket socket_;  // its executor is this connection's strand
    asio::steady_timer timer_;
    uint64_t timer_generation_ = 0;
    RequestParser parser_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0, end_ = 0;  // unread bytes in buffer_
    std::string remote_;

    std::string head_;
    Response response_;
    std::unique_ptr<char[]> piece_;
    int64_t file_sent_ = 0;
    bool close_after_ = false;
    bool answering_ = false;
    bool closed_ = false;
};

void Server::Impl::accept_while_room() {
    if (stopped.load()) return;
    while (pending_accepts < kConcurrentAccepts && open_connections.load() + pending_accepts < max_connections) {
        ++pending_accepts;
        acceptor.async_accept(asio::make_strand(io), [this](const asio::error_code& error, tcp::socket socket) {
            on_accept(error, std::move(socket));
        });
    }
}

void Server::Impl::on_accept(const asio::error_code& error, tcp::socket socket) {
    --pending_accepts;
    if (stopped.load() || error == asio::error::operation_aborted) return;
    if (error) {
        // Out of descriptors or memory, or a client that gave up: accepting
        // starts again after a pause, never stops for good.
        if (!retry_scheduled) {
            log::warn("failed to accept a connection: {}", error.message());
            retry_scheduled = true;
            accept_retry.expires_after(kAcceptRetryDelay);
            accept_retry.async_wait([this](const asio::error_code&) {
                retry_scheduled = false;
                accept_while_room();
            });
        }
        return;
    }
    ++open_connections;
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    {
        std::lock_guard lock(connections_mutex);
        connections.emplace(connection.get(), connection);
    }
    connection->start();
    if (!retry_scheduled) accept_while_room();
}

void Server::Impl::connection_closed(Connection* connection) {
    {
        std::lock_guard lock(connections_mutex);
        connections.erase(connection);
    }
    --open_connections;
    // A slot under the cap is free again.
    if (!stopped.load()) asio::post(accept_strand, [this] {
        if (!retry_scheduled) accept_while_room();
    });
}

Server::Server(ServerOptions options, std::shared_ptr<Router> router) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->router = std::move(router);
}

Server::~Server() {
    impl_->stopped = true;
    if (!impl_->threads.empty()) {
        impl_->io.stop();
        for (auto& t : impl_->threads) t.join();
    }
}

void Server::Start(std::function<void(const std::string&)> on_fatal) {
    Impl& s = *impl_;
    log::info("Taruvo Server v{} listening on http://localhost:{}", s.options.version, s.options.port);

    auto port = parse_port(s.options.port);
    if (!port) {
        on_fatal("listen tcp :" + s.options.port + ": invalid port");
        return;
    }
    size_t descriptors = raise_descriptor_limit();
    size_t room = descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors : descriptors / 2;
    s.max_connections = std::max<size_t>(1, std::min(s.options.max_connections, room));

    try {
        const bool dual_stack = ipv6_available();
        tcp::endpoint endpoint(dual_stack ? tcp::v6() : tcp::v4(), *port);
        s.acceptor.open(endpoint.protocol());
        s.acceptor.set_option(tcp::acceptor::reuse_address(true));
        if (dual_stack) s.acceptor.set_option(asio::ip::v6_only(false));
        s.acceptor.bind(endpoint);
        s.acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const std::exception& e) {
        on_fatal("listen tcp :" + s.options.port + ": " + e.what());
        return;
    }
    asio::post(s.accept_strand, [&s] { s.accept_while_room(); });
    for (unsigned i = 0; i < std::max(1u, s.options.threads); ++i)
        s.threads.emplace_back([&s] { s.io.run(); });
}

Status Server::Shutdown(std::chrono::seconds deadline, const std::function<void()>& on_deadline) {
    Impl& s = *impl_;
    auto until = std::chrono::steady_clock::now() + deadline;
    s.shutting_down = true;

    // Close the listener first, so no new connection comes in while draining.
    std::promise<void> closed;
    auto closed_future = closed.get_future();
    asio::post(s.accept_strand, [&s, &closed] {
        s.stopped = true;
        asio::error_code ec;
        s.acceptor.close(ec);
        s.accept_retry.cancel();
        closed.set_value();
    });
    closed_future.wait_until(until);

    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(s.connections_mutex);
        for (auto& [raw, weak] : s.connections)
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
    for (auto& connection : open) connection->close_if_idle();
    open.clear();

    bool drained;
    {
        std::unique_lock lock(s.drain_mutex);
        drained = s.drained.wait_until(lock, until, [&s] { return s.in_flight == 0; });
    }
    if (!drained) {
        // Past the deadline: make running SQL give up so the threads return.
        s.cancel_requests = true;
        if (on_deadline) on_deadline();
    }
    s.io.stop();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    if (!drained) return fail(Error::internal("context deadline exceeded"));
    return {};
}

}  // namespace taruvo::http
