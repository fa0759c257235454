// The HTTP/1.1 transport: asio sockets on a pool of threads, requests read by
// RequestParser, answered by the router one at a time per connection.
//
// It is ours rather than a framework's because the front door must hold
// under abuse: a body limit per route decided from the headers before any
// body byte is kept, a clear 400/413/431 answer to malformed or oversized
// requests, every pipelined request answered in order, files sent in pieces,
// a cap on open connections below the descriptor limit, and accepting that
// always resumes after an error.
//
// With a certificate the port speaks TLS (asio's SSL layer on OpenSSL). The
// first byte a client sends tells a TLS handshake (a handshake record) from
// plain HTTP; plain HTTP is answered with a redirect to HTTPS, as on the
// optional plain port. The handshake is bounded by the head deadline and the
// connection counts against its address's limit from the accept on, so a
// client that opens connections and never finishes a handshake holds no more
// than any other slow client.
#include "http/server.hpp"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "common/log.hpp"
#include "http/body_budget.hpp"
#include "http/envelope.hpp"
#include "http/https_redirect.hpp"
#include "http/request_parser.hpp"
#include "http/storage_failure.hpp"

namespace taruvo::http {

namespace {

using tcp = asio::ip::tcp;

// Several accepts wait at once, so a classroom connecting together is taken
// in without each connection queuing behind the last.
constexpr size_t kConcurrentAccepts = 16;
constexpr size_t kReadBufferSize = 16 * 1024;
constexpr size_t kFilePieceSize = 64 * 1024;

// Buffers are only ever read up to what was written into them, so they are
// not cleared: zeroing 16 KB per request was a visible share of a state read.
std::unique_ptr<char[]> new_buffer(size_t size) { return std::make_unique_for_overwrite<char[]>(size); }

// A keep-alive connection gives its read buffer back between requests and
// takes one again for the next. Each request thread keeps a few given-back
// buffers for that, instead of a 16 KB allocation and free per request
// (which also made the allocator sweep its small free lists every time).
constexpr size_t kSpareReadBuffersPerThread = 8;
thread_local std::vector<std::unique_ptr<char[]>> spare_read_buffers;

std::unique_ptr<char[]> take_read_buffer() {
    if (spare_read_buffers.empty()) return new_buffer(kReadBufferSize);
    std::unique_ptr<char[]> buffer = std::move(spare_read_buffers.back());
    spare_read_buffers.pop_back();
    return buffer;
}

void give_back_read_buffer(std::unique_ptr<char[]> buffer) {
    if (buffer && spare_read_buffers.size() < kSpareReadBuffersPerThread)
        spare_read_buffers.push_back(std::move(buffer));
}

// After an accept error (out of descriptors, out of memory) accepting pauses
// this long and starts again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// After the last answer on a closing connection, what the client still
// sends is read and dropped for this long, so the answer is not destroyed by
// a reset before the client reads it.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Descriptors kept free for the database, uploads and logs.
constexpr size_t kReservedDescriptors = 128;

// A connection that is being answered, or is receiving a body at a fair
// rate, is never closed to make room.
constexpr int64_t kNotWaiting = INT64_MAX;

// The first byte of every TLS connection: the record type of a handshake.
// No HTTP method starts with it.
constexpr unsigned char kTlsHandshakeRecord = 0x16;
// The plain port only sends clients on, so a few waiting accepts do.
constexpr size_t kRedirectConcurrentAccepts = 4;
// Answer bodies up to this size are written together with the head.
constexpr size_t kCoalescedBodySize = 16 * 1024;
// Sessions a client can resume without a full handshake (besides tickets).
constexpr long kTlsSessionCacheSize = 20000;

// IPv4 clients of a dual-stack socket appear as ::ffff:a.b.c.d; the address
// rules work on the plain IPv4 form.
asio::ip::address plain_address(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string remote_address_text(const tcp::endpoint& endpoint) {
    asio::ip::address address = plain_address(endpoint);
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Written whole under a temporary name, then renamed, so a reader never sees
// half a number.
bool write_port_file(const std::string& path, uint16_t port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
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

// The server's TLS settings: TLS 1.2 at least, no renegotiation (a client
// could make the server repeat expensive handshakes on one connection), and
// resumption both by session tickets and by the server's session cache, so a
// browser reconnecting after an idle keep-alive skips the key exchange.
std::unique_ptr<asio::ssl::context> new_tls_context(const ServerOptions& options) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // An idle keep-alive connection (most of a classroom between saves) gives
    // its TLS buffers back.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(native, kTlsSessionCacheSize);
    static const unsigned char kSessionContext[] = "taruvo";
    SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);
    context->use_certificate_chain(asio::buffer(options.tls_certificate_chain_pem));
    context->use_private_key(asio::buffer(options.tls_private_key_pem), asio::ssl::context::pem);
    return context;
}

// The bytes of one connection: a plain TCP socket, or TLS over it once the
// client's first byte showed a handshake. Reading and writing go through
// here, so the rest of the connection does not care which it is.
class Stream {
public:
    using executor_type = tcp::socket::executor_type;
    explicit Stream(tcp::socket socket) : plain_(std::move(socket)) {}

    executor_type get_executor() { return lowest().get_executor(); }
    tcp::socket& lowest() { return tls_ ? tls_->next_layer() : plain_; }
    bool secure() const { return tls_.has_value(); }
    asio::ssl::stream<tcp::socket>& begin_tls(asio::ssl::context& context) {
        tls_.emplace(std::move(plain_), context);
        return *tls_;
    }

    template <typename Handler>
    void begin_tls_shutdown(Handler&& handler) {
        tls_->async_shutdown(std::forward<Handler>(handler));
    }

    template <typename Buffers, typename Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (tls_)
            tls_->async_read_some(buffers, std::forward<Handler>(handler));
        else
            plain_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <typename Buffers, typename Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        if (tls_)
            tls_->async_write_some(buffers, std::forward<Handler>(handler));
        else
            plain_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    tcp::socket plain_;
    std::optional<asio::ssl::stream<tcp::socket>> tls_;
};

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
    size_t reserve = 0;  // the last places below the cap; using them sheds waiting connections
    std::unique_ptr<BodyBudget> body_budget;
    uint16_t bound_port = 0;

    // Open connections per client address (the host, without the port).
    std::mutex addresses_mutex;
    std::unordered_map<std::string, size_t> per_address;
    // Sheds asked for and not yet carried out; a new pass waits for them.
    std::atomic<size_t> pending_sheds{0};

    // Set when the port speaks TLS.
    std::unique_ptr<asio::ssl::context> tls;
    uint16_t bound_redirect_port = 0;

    asio::io_context io;
    // The acceptors and their state are touched only on this strand.
    asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(io)};
    // A port and how its connections are taken: the main port, and with TLS
    // possibly a plain port whose every request is sent on to HTTPS.
    struct Listener {
        explicit Listener(asio::strand<asio::io_context::executor_type>& strand, bool redirects, size_t concurrency)
            : acceptor(strand), redirects(redirects), concurrency(concurrency) {}
        tcp::acceptor acceptor;
        bool redirects;
        size_t concurrency;  // accepts kept waiting at once
        size_t pending = 0;
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    asio::steady_timer accept_retry{accept_strand};
    size_t pending_accepts = 0;  // over all listeners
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
    void on_accept(Listener& listener, const asio::error_code& error, tcp::socket socket);
    // Opens, binds and listens; the port actually bound.
    uint16_t listen(Listener& listener, uint16_t port);
    void connection_closed(Connection* connection);
    // Takes a place for a connection from this host; false when the host has its fill.
    bool admit_address(const std::string& host);
    void release_address(const std::string& host);
    // On the accept strand, when the reserve is in use: closes the
    // connections that have waited longest for a whole request.
    void shed_waiting_connections();
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `redirects`: a plain HTTP connection whose requests are sent on to
    // HTTPS (the plain port); on the TLS port this is decided by the
    // client's first byte.
    Connection(Server::Impl& server, tcp::socket socket, std::string remote, std::string host, bool redirects)
        : server_(server),
          stream_(std::move(socket)),
          timer_(stream_.get_executor()),
          // A request that is only sent on carries no body worth reading and
          // never reaches the access rules.
          parser_(
              RequestLimits{},
              [this](std::string_view method, std::string_view path) {
                  return redirects_ ? kNoRouteBodyLimit : server_.router->BodyLimit(method, path);
              },
              [this](std::string_view method, std::string_view path) {
                  return !redirects_ && server_.router->SpoolsBody(method, path);
              },
              [this](Request& head) -> std::optional<std::pair<int, std::string>> {
                  if (redirects_) return std::nullopt;
                  return server_.router->CheckBeforeBody(head);
              },
              server.body_budget.get()),
          remote_(std::move(remote)),
          host_(std::move(host)),
          redirects_(redirects) {
        asio::error_code ec;
        stream_.lowest().set_option(tcp::no_delay(true), ec);
        stream_.lowest().non_blocking(true, ec);  // read_when_ready() reads without waiting
    }

    ~Connection() {
        if (answering_) server_.request_finished();
        server_.release_address(host_);
        server_.connection_closed(this);
    }

    // Since when this connection has waited for a whole request (steady
    // clock, nanoseconds); kNotWaiting while it is answered or receives a body.
    int64_t waiting_since() const { return waiting_since_.load(std::memory_order_relaxed); }

    // Closes the connection to make room, unless it has meanwhile begun
    // receiving a body or being answered.
    void shed() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            --self->server_.pending_sheds;
            if (!self->answering_ && !self->parser_.in_body()) self->close();
        });
    }

    void start() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->server_.tls && !self->redirects_)
                self->tell_tls_from_plain();
            else
                self->process();
        });
    }

    // Shutdown: a connection waiting for its next request is closed now; one
    // in the middle of a request or an answer finishes first.
    void close_if_idle() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->answering_ && !self->parser_.in_request() && self->begin_ == self->end_) self->close();
        });
    }

private:
    using Clock = std::chrono::steady_clock;

    // On the TLS port: waits for the client's first byte without taking it.
    // Waiting and the handshake share the head deadline.
    void tell_tls_from_plain() {
        arm_timer(server_.options.head_timeout);
        stream_.lowest().async_receive(asio::buffer(&first_byte_, 1), tcp::socket::message_peek,
                                       [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                           if (ec || n == 0) return self->close();
                                           if (self->first_byte_ == kTlsHandshakeRecord) return self->handshake();
                                           self->redirects_ = true;  // plain HTTP on the HTTPS port
                                           self->process();
                                       });
    }

    void handshake() {
        stream_.begin_tls(*server_.tls).async_handshake(asio::ssl::stream_base::server,
                                                        [self = shared_from_this()](const asio::error_code& ec) {
                                                            if (ec) return self->close();
                                                            self->process();
                                                        });
    }

    // Reads what is buffered; answers a complete request, refuses a bad one
    // or waits for more bytes.
    void process() {
        if (closed_) return;
        if (begin_ < end_) begin_ += parser_.Feed({buffer_.get() + begin_, end_ - begin_});
        note_progress();
        switch (parser_.state()) {
            case RequestParser::State::Complete: {
                Request request = parser_.Take();
                head_deadline_.reset();
                body_started_.reset();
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
            asio::async_write(stream_, asio::buffer(kContinue),
                              [self = shared_from_this()](const asio::error_code& ec, size_t) {
                                  if (ec) return self->close();
                                  self->read_more();
                              });
            return;
        }
        read_more();
    }

    // The clocks of the request being read: its head has head_timeout in
    // all, its body a first read_timeout and then must keep min_body_rate.
    void note_progress() {
        if (!parser_.in_request()) return;
        const Clock::time_point now = Clock::now();
        if (!head_deadline_) head_deadline_ = now + server_.options.head_timeout;
        if (parser_.in_body() && !body_started_) {
            body_started_ = now;
            waiting_since_ = kNotWaiting;
        }
    }

    Clock::time_point read_deadline() const {
        Clock::time_point until = Clock::now() + server_.options.read_timeout;
        if (body_started_) {
            const size_t rate = std::max<size_t>(1, server_.options.min_body_rate);
            auto earned = std::chrono::milliseconds(parser_.body_bytes_received() * 1000 / rate);
            return std::min(until, *body_started_ + server_.options.read_timeout + earned);
        }
        if (head_deadline_) return std::min(until, *head_deadline_);
        return until;
    }

    void read_more() {
        if (closed_) return;
        if (server_.shutting_down.load() && !parser_.in_request()) return close();
        arm_timer_until(read_deadline());
        if (!parser_.in_request() && begin_ == end_ && !stream_.secure()) {
            // Between requests a plain keep-alive connection holds no read
            // buffer: most connections of a busy exam wait here most of the
            // time, and the buffer would be most of what each of them costs.
            // (A TLS connection may hold a whole request inside its TLS layer
            // with the socket quiet, so it keeps reading through that layer;
            // its own buffers are given back between records.)
            give_back_read_buffer(std::move(buffer_));
            stream_.lowest().async_wait(tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
                if (ec) return self->close();
                self->read_when_ready();
            });
            return;
        }
        read_into_buffer();
    }

    // The socket has bytes (or its end): read them at once, on this thread,
    // rather than through another trip of the event loop. Plain connections only.
    void read_when_ready() {
        if (closed_) return;
        if (!buffer_) buffer_ = take_read_buffer();
        asio::error_code ec;
        const size_t n = stream_.lowest().read_some(asio::buffer(buffer_.get() + end_, kReadBufferSize - end_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return read_more();  // woken for nothing
        if (ec) return close();
        end_ += n;
        process();
    }

    void read_into_buffer() {
        if (closed_) return;
        if (!buffer_) buffer_ = take_read_buffer();
        stream_.async_read_some(asio::buffer(buffer_.get() + end_, kReadBufferSize - end_),
                                [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                    if (ec) return self->close();
                                    self->end_ += n;
                                    self->process();
                                });
    }

    void answer(const Request& request, bool keep_alive) {
        disarm_timer();
        waiting_since_ = kNotWaiting;
        begin_answer();
        Context ctx(server_.options.write_timeout);
        ctx.set_cancel_flag(&server_.cancel_requests);
        // A request sent on to HTTPS ends its connection: the browser
        // follows on another one.
        const bool sent_on = redirects_ && !PathListed(request.path, server_.options.plain_http_paths);
        Response response = sent_on ? sent_on_to_https(request)
                                    : server_.router->Handle(request, ctx);  // catches every exception itself
        const bool close_after = !keep_alive || sent_on || server_.shutting_down.load();
        send(std::move(response), request.method == "HEAD", close_after);
    }

    Response sent_on_to_https(const Request& request) {
        std::optional<std::string> location = HttpsLocation(request, server_.bound_port);
        Response response = JSONError(location ? 308 : 400, kHttpsOnly);
        if (location) response.headers.set("Location", *location);
        FinalizeResponse(request, response);
        return response;
    }

    void refuse(const RequestParser::Failure& failure) {
        waiting_since_ = kNotWaiting;
        Response response = JSONError(failure.status, failure.message);
        if (failure.retry_after > 0) response.headers.set("Retry-After", std::to_string(failure.retry_after));
        // The access check on the headers reads the database too.
        ReplaceStorageFailureText(Request{}, response);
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
        // Over TLS every buffer written becomes a record (and a send) of its
        // own: a small answer goes out whole in one.
        if (stream_.secure() && response_.body.size() <= kCoalescedBodySize) {
            head_ += response_.body;
            response_.body.clear();
        }
        arm_timer(server_.options.write_timeout);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(response_.body)};
        asio::async_write(stream_, buffers, [self = shared_from_this()](const asio::error_code& ec, size_t) {
            if (ec) return self->close();
            self->file_sent_ = 0;
            self->send_file_piece();
        });
    }

    // Files go out a piece at a time: never more than one piece in memory.
    void send_file_piece() {
        const FileBody* file = response_.file.get();
        if (!file || file_sent_ >= file->length) return answered();
        if (!piece_) piece_ = new_buffer(kFilePieceSize);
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
        asio::async_write(stream_, asio::buffer(piece_.get(), static_cast<size_t>(got)),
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
        waiting_since_ = steady_now_ns();
        process();  // the next pipelined request may already be buffered
    }

    void linger_and_close() {
        arm_timer(kLingerTime);
        if (stream_.secure()) {
            // close_notify, then the client's own until the linger time ends:
            // the client reads the answer as complete, not as cut off.
            return stream_.begin_tls_shutdown([self = shared_from_this()](const asio::error_code&) {
                self->close();
            });
        }
        asio::error_code ec;
        stream_.lowest().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        drain();
    }

    void drain() {
        if (!buffer_) buffer_ = take_read_buffer();
        stream_.lowest().async_read_some(asio::buffer(buffer_.get(), kReadBufferSize),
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
        stream_.lowest().shutdown(tcp::socket::shutdown_both, ec);
        stream_.lowest().close(ec);
    }

    // One timer per connection; a generation number tells a stale expiry
    // (queued before the timer was re-armed) from a real one.
    void arm_timer(Clock::duration timeout) { arm_timer_until(Clock::now() + timeout); }
    void arm_timer_until(Clock::time_point until) {
        timer_.expires_at(until);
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
    Stream stream_;  // its executor is this connection's strand
    asio::steady_timer timer_;
    uint64_t timer_generation_ = 0;
    RequestParser parser_;
    std::unique_ptr<char[]> buffer_;  // only while a request is read: none between requests
    size_t begin_ = 0, end_ = 0;  // unread bytes in buffer_
    std::string remote_;  // "host:port"
    std::string host_;    // the client address alone, for the per-address count
    std::optional<Clock::time_point> head_deadline_;  // set when a request's first byte arrives
    std::optional<Clock::time_point> body_started_;   // set when its headers are complete
    std::atomic<int64_t> waiting_since_{steady_now_ns()};

    std::string head_;
    Response response_;
    std::unique_ptr<char[]> piece_;
    int64_t file_sent_ = 0;
    bool close_after_ = false;
    bool answering_ = false;
    bool closed_ = false;
    bool redirects_ = false;  // plain HTTP where HTTPS is spoken: requests are sent on
    unsigned char first_byte_ = 0;
};

void Server::Impl::accept_while_room() {
    if (stopped.load()) return;
    for (auto& listener : listeners) {
        while (listener->pending < listener->concurrency &&
               open_connections.load() + pending_accepts < max_connections) {
            ++listener->pending;
            ++pending_accepts;
            listener->acceptor.async_accept(
                asio::make_strand(io), [this, &listener = *listener](const asio::error_code& error, tcp::socket socket) {
                    on_accept(listener, error, std::move(socket));
                });
        }
    }
}

void Server::Impl::on_accept(Listener& listener, const asio::error_code& error, tcp::socket socket) {
    --listener.pending;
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
    asio::error_code ec;
    tcp::endpoint endpoint = socket.remote_endpoint(ec);
    if (ec) {
        socket.close(ec);  // gone before it was taken in
        if (!retry_scheduled) accept_while_room();
        return;
    }
    std::string host = plain_address(endpoint).to_string();
    if (!admit_address(host)) {
        // One address may not take every place: the rest of the school
        // still gets in.
        socket.close(ec);
        if (!retry_scheduled) accept_while_room();
        return;
    }
    ++open_connections;
    auto connection = std::make_shared<Connection>(*this, std::move(socket), remote_address_text(endpoint),
                                                   std::move(host), listener.redirects);
    {
        std::lock_guard lock(connections_mutex);
        connections.emplace(connection.get(), connection);
    }
    connection->start();
    if (open_connections.load() + reserve >= max_connections && pending_sheds.load() == 0) shed_waiting_connections();
    if (!retry_scheduled) accept_while_room();
}

bool Server::Impl::admit_address(const std::string& host) {
    std::lock_guard lock(addresses_mutex);
    size_t& count = per_address[host];
    if (options.max_connections_per_address > 0 && count >= options.max_connections_per_address) {
        if (count == 0) per_address.erase(host);
        return false;
    }
    ++count;
    return true;
}

void Server::Impl::release_address(const std::string& host) {
    std::lock_guard lock(addresses_mutex);
    auto it = per_address.find(host);
    if (it == per_address.end()) return;
    if (--it->second == 0) per_address.erase(it);
}

void Server::Impl::shed_waiting_connections() {
    std::vector<std::pair<int64_t, std::shared_ptr<Connection>>> waiting;
    {
        std::lock_guard lock(connections_mutex);
        waiting.reserve(connections.size());
        for (auto& [raw, weak] : connections) {
            auto connection = weak.lock();
            if (!connection) continue;
            int64_t since = connection->waiting_since();
            if (since != kNotWaiting) waiting.emplace_back(since, std::move(connection));
        }
    }
    // A quarter of the reserve at a time: room for the newcomers without
    // closing more than the moment needs.
    const size_t count = std::min(waiting.size(), std::max<size_t>(1, reserve / 4));
    std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count), waiting.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    pending_sheds += count;
    for (size_t i = 0; i < count; ++i) waiting[i].second->shed();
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

uint16_t Server::Impl::listen(Listener& listener, uint16_t port) {
    const bool dual_stack = ipv6_available();
    tcp::endpoint endpoint(dual_stack ? tcp::v6() : tcp::v4(), port);
    listener.acceptor.open(endpoint.protocol());
    listener.acceptor.set_option(tcp::acceptor::reuse_address(true));
    if (dual_stack) listener.acceptor.set_option(asio::ip::v6_only(false));
    listener.acceptor.bind(endpoint);
    listener.acceptor.listen(asio::socket_base::max_listen_connections);
    return listener.acceptor.local_endpoint().port();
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
    auto port = parse_port(s.options.port);
    if (!port) {
        on_fatal("listen tcp :" + s.options.port + ": invalid port");
        return;
    }
    size_t descriptors = raise_descriptor_limit();
    size_t room = descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors : descriptors / 2;
    // A browser holds one or two connections per tab, so the descriptors the
    // service unit grants (LimitNOFILE) are the natural cap: an idle
    // connection costs a few kilobytes, far less than a student's session.
    const size_t wanted = s.options.max_connections == 0 ? room : s.options.max_connections;
    s.max_connections = std::max<size_t>(1, std::min(wanted, room));
    s.reserve = std::max<size_t>(1, s.max_connections / 16);
    s.body_budget = std::make_unique<BodyBudget>(s.options.body_memory_limit);

    const bool secure = !s.options.tls_certificate_chain_pem.empty();
    std::optional<uint16_t> redirect_port;
    if (secure && !s.options.redirect_port.empty()) {
        redirect_port = parse_port(s.options.redirect_port);
        if (!redirect_port) {
            on_fatal("listen tcp :" + s.options.redirect_port + ": invalid port");
            return;
        }
    }
    if (secure) {
        try {
            s.tls = new_tls_context(s.options);
        } catch (const std::exception& e) {
            on_fatal(std::string("TLS certificate or key refused: ") + e.what());
            return;
        }
        // The context holds the key now; no second copy stays in memory.
        OPENSSL_cleanse(s.options.tls_private_key_pem.data(), s.options.tls_private_key_pem.size());
        s.options.tls_private_key_pem.clear();
    }
    s.listeners.push_back(std::make_unique<Impl::Listener>(s.accept_strand, false, kConcurrentAccepts));
    try {
        s.bound_port = s.listen(*s.listeners.back(), *port);
    } catch (const std::exception& e) {
        on_fatal("listen tcp :" + s.options.port + ": " + e.what());
        return;
    }
    if (redirect_port) {
        s.listeners.push_back(std::make_unique<Impl::Listener>(s.accept_strand, true, kRedirectConcurrentAccepts));
        try {
            s.bound_redirect_port = s.listen(*s.listeners.back(), *redirect_port);
        } catch (const std::exception& e) {
            on_fatal("listen tcp :" + s.options.redirect_port + ": " + e.what());
            return;
        }
    }
    log::info("Taruvo Server v{} listening on {}://localhost:{}", s.options.version, secure ? "https" : "http",
              s.bound_port);
    if (s.bound_redirect_port)
        log::info("Plain HTTP on port {} is sent on to HTTPS on port {}", s.bound_redirect_port, s.bound_port);
    if (!s.options.port_file.empty() && !write_port_file(s.options.port_file, s.bound_port)) {
        on_fatal("cannot write the port file " + s.options.port_file + ": " + std::strerror(errno));
        return;
    }
    asio::post(s.accept_strand, [&s] { s.accept_while_room(); });
    for (unsigned i = 0; i < std::max(1u, s.options.threads); ++i)
        s.threads.emplace_back([&s] { s.io.run(); });
}

uint16_t Server::port() const { return impl_->bound_port; }
uint16_t Server::redirect_port() const { return impl_->bound_redirect_port; }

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
        for (auto& listener : s.listeners) listener->acceptor.close(ec);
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
