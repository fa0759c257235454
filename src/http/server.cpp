#include "http/server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <restinio/all.hpp>

#include "common/log.hpp"
#include "common/strings.hpp"

namespace taruvo::http {

namespace {

using server_t = restinio::http_server_t<restinio::default_traits_t>;

constexpr std::size_t kConcurrentAccepts = 64;

// IPv4 clients of a dual-stack socket appear as ::ffff:a.b.c.d; the address
// rules work on the plain IPv4 form.
std::string remote_address_text(const asio::ip::tcp::endpoint& endpoint) {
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

Request to_request(const restinio::request_handle_t& req) {
    Request r;
    const auto& header = req->header();
    r.method = header.method().c_str();
    std::string raw_path(header.path());
    if (!text::percent_decode(raw_path, r.path, false)) r.path = raw_path;
    r.raw_query = std::string(header.query());
    header.for_each_field([&](const restinio::http_header_field_t& field) {
        r.headers.add(std::string(field.name()), std::string(field.value()));
    });
    r.body = req->body();
    r.remote_address = remote_address_text(req->remote_endpoint());
    return r;
}

}  // namespace

struct Server::Impl {
    ServerOptions options;
    std::shared_ptr<Router> router;
    asio::io_context io;
    std::unique_ptr<server_t> server;
    std::vector<std::thread> threads;

    // Requests received whose answer has not been written yet.
    std::mutex drain_mutex;
    std::condition_variable drained;
    int in_flight = 0;
    std::atomic<bool> shutting_down{false};
    std::atomic<bool> cancel_requests{false};

    void request_started() {
        std::lock_guard lock(drain_mutex);
        ++in_flight;
    }
    void request_finished() {
        std::lock_guard lock(drain_mutex);
        if (--in_flight == 0) drained.notify_all();
    }

    restinio::request_handling_status_t handle(const restinio::request_handle_t& req) {
        request_started();
        try {
            Request request = to_request(req);
            Context ctx(options.write_timeout);
            ctx.set_cancel_flag(&cancel_requests);
            Response response = router->Handle(request, ctx);

            auto builder = req->create_response<restinio::user_controlled_output_t>(restinio::http_status_line_t{
                restinio::http_status_code_t{static_cast<std::uint16_t>(response.status)},
                std::string(ReasonPhrase(response.status))});
            for (const auto& [name, value] : response.headers.all()) builder.append_header(name, value);
            // While stopping, keep-alive connections are closed after their answer.
            if (shutting_down.load()) builder.connection_close();
            builder.set_content_length(response.body.size());
            if (request.method != "HEAD") builder.set_body(std::move(response.body));
            builder.done([this](const asio::error_code&) { request_finished(); });
        } catch (const std::exception& e) {
            log::error("failed to answer a request: {}", e.what());
            request_finished();
            return restinio::request_rejected();
        }
        return restinio::request_accepted();
    }
};

Server::Server(ServerOptions options, std::shared_ptr<Router> router) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->router = std::move(router);
}

Server::~Server() {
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
    const bool dual_stack = ipv6_available();
    s.server = std::make_unique<server_t>(restinio::external_io_context(s.io), [&](auto& settings) {
        settings.port(*port)
            .protocol(dual_stack ? asio::ip::tcp::v6() : asio::ip::tcp::v4())
            .address(dual_stack ? "::" : "0.0.0.0")
            .acceptor_options_setter([dual_stack](restinio::acceptor_options_t& acceptor) {
                acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
                if (dual_stack) acceptor.set_option(asio::ip::v6_only(false));
            })
            .read_next_http_message_timelimit(s.options.read_timeout)
            .write_http_response_timelimit(s.options.write_timeout)
            .handle_request_timeout(s.options.write_timeout)
            // With one response slot, an answer written from inside the handler
            // makes RESTinio start reading the next request twice, and the
            // second start resets the parser in the middle of a request whose
            // headers and body arrived in separate packets. A second slot keeps
            // the slot free when the answer goes out, so reading starts once.
            .max_pipelined_requests(4)
            // A classroom of browsers connects at once; with a single pending
            // accept each new connection waits behind every request already
            // queued on the worker threads, seconds at the back of a burst.
            .concurrent_accepts_count(kConcurrentAccepts)
            .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(s.options.max_body_bytes))
            .request_handler([&s](const restinio::request_handle_t& req) { return s.handle(req); });
    });

    s.server->open_async([] {},
                         [on_fatal, port_text = s.options.port](std::exception_ptr error) {
                             try {
                                 std::rethrow_exception(error);
                             } catch (const std::exception& e) {
                                 on_fatal("listen tcp :" + port_text + ": " + e.what());
                             }
                         });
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
    s.server->close_async([&closed] { closed.set_value(); },
                          [&closed](std::exception_ptr) { closed.set_value(); });
    closed_future.wait_until(until);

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
