#pragma once
// Reads HTTP/1.1 requests from the bytes of one connection, one request at a
// time, with every limit checked while reading: the size of the request line
// and headers, the number of headers, and the body limit of the route the
// request is for, known as soon as the headers are in and before any body
// byte is kept. Free of sockets, so it is tested and fuzzed on its own.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "http/body_budget.hpp"
#include "http/types.hpp"

namespace taruvo::http {

struct RequestLimits {
    size_t max_header_bytes = 32 * 1024;  // request line and headers together
    size_t max_header_count = 100;
};

// The body limit for a request, from its method and decoded path.
using BodyLimitFor = std::function<size_t(std::string_view method, std::string_view path)>;
// Whether a request's body goes to a temporary file instead of memory
// (Request::spooled_body), from its method and decoded path.
using BodySpoolFor = std::function<bool(std::string_view method, std::string_view path)>;
// For a request that carries a body: a refusal (status and message) decided
// from the request line and headers alone, such as the access rules, so that
// nobody who may not use the route makes the server keep a large body in
// memory or on disk. nullopt admits the body. The check may note what it
// learnt on the request (Request::checked_user).
using HeadCheck = std::function<std::optional<std::pair<int, std::string>>(Request& head)>;

class RequestParser {
public:
    enum class State {
        NeedMore,  // every byte given was taken; feed more
        Complete,  // one request is ready: Take() it, then feed the rest
        Failed,    // the connection must answer error() and close
    };

    // Why reading failed, as the answer the client should get.
    struct Failure {
        int status = 400;     // 400, 413, 431 or 501; the head check's refusal; 503 when the
                              // body memory of the whole server is spent; 500 when a
                              // spooled body cannot be written
        std::string message;  // Indonesian, for the answer body
        int retry_after = 0;  // seconds, for a 503
    };

    // `budget`, when given, is shared by every connection: bodies kept in
    // memory take their size from it while they are held.
    RequestParser(RequestLimits limits, BodyLimitFor body_limit, BodySpoolFor spool_body = {},
                  HeadCheck check_head = {}, BodyBudget* budget = nullptr);
    ~RequestParser();
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    // Reads from data until one request is complete, more is needed or the
    // input is refused; returns how many bytes were taken. Bytes after a
    // complete request are left for the next call (pipelining).
    size_t Feed(std::string_view data);

    State state() const { return state_; }
    const Failure& failure() const { return failure_; }

    // The complete request; the parser then starts on the next one.
    Request Take();
    // Whether the connection may stay open after answering the last request taken.
    bool keep_alive() const { return keep_alive_; }
    // True once per request whose client waits for "100 Continue" before
    // sending its body (and whose announced body fits the limit).
    bool TakeContinue();
    // True while a request has begun but is not complete.
    bool in_request() const { return in_request_; }
    // True once the current request's headers are all in (its body, if any, follows).
    bool in_body() const { return in_request_ && headers_done_; }
    // Body bytes of the current request received so far.
    size_t body_bytes_received() const { return body_received_; }

private:
    struct Callbacks;
    friend struct Callbacks;

    int fail(int status, std::string message, int retry_after = 0);
    void finish_header_pair();
    int headers_complete();
    int check_framing();
    int keep_in_memory(const char* at, size_t n);
    int spool(const char* at, size_t n);
    int finish_spool();
    void drop_spool();

    RequestLimits limits_;
    BodyLimitFor body_limit_;
    BodySpoolFor spool_body_;
    HeadCheck check_head_;
    BodyBudget* budget_;
    BodyReservation reservation_;  // the memory the current body holds
    struct ParserState;
    std::unique_ptr<ParserState> parser_;

    State state_ = State::NeedMore;
    Failure failure_;
    Request current_;
    std::string url_;
    std::string field_, value_;
    bool reading_value_ = false;
    size_t header_bytes_ = 0;
    size_t header_count_ = 0;
    size_t body_limit_bytes_ = 0;
    bool spooling_ = false;  // this request's body goes to spool_fd_
    int spool_fd_ = -1;      // opened with the first body byte
    size_t spooled_bytes_ = 0;
    bool continue_pending_ = false;
    bool keep_alive_ = true;
    bool in_request_ = false;
    bool headers_done_ = false;  // header fields after this are trailers, and are dropped
    size_t body_received_ = 0;
};

// Splits a request target into its decoded path and its raw query; false
// when the path does not decode.
bool SplitTarget(std::string_view target, std::string& path, std::string& raw_query);

}  // namespace taruvo::http
