#pragma once
// A bounded pool of connections to one PostgreSQL database.
//
// The database may go away (stopped, restarted, a standby taking over) and
// come back; the pool reconnects by itself. An idle connection the server
// closed is dropped, not given out. While new connections cannot be opened,
// one caller at a time tries again, the attempts spaced out, and the others
// wait a short while for its outcome and are then answered busy (503 with
// Retry-After), well before their deadline.
//
// A lease carries the request's Context: every statement run through it stops
// (on the server too) when the context's deadline passes or it is cancelled,
// as the SQLite pool's progress handler does for SQLite.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "storage/postgres/connection.hpp"

namespace taruvo::storage::postgres {

class Pool;

// Exclusive use of one connection; gives it back when destroyed. A
// transaction left open is rolled back first, so the next user starts clean.
class Lease {
public:
    Lease(Pool* pool, std::unique_ptr<Connection> connection, const Context& context);
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    // A statement under the lease's context.
    Result<Rows> exec(std::string_view sql, const std::vector<Param>& params = {}) {
        return connection_->exec(context_, sql, params);
    }
    Connection& conn() { return *connection_; }

private:
    Pool* pool_;
    std::unique_ptr<Connection> connection_;
    Context context_;
};

class Pool {
public:
    Pool(std::string url, int max_open);

    // Waits for a free connection until the context is done; opens a new one
    // while fewer than max_open exist. While the database cannot be reached,
    // fails busy after kReconnectPatience at most.
    Result<Lease> acquire(const Context& context);
    int max_open() const { return max_open_; }
    int open() const;
    int idle() const;

private:
    friend class Lease;
    void release(std::unique_ptr<Connection> connection);
    // An idle connection still open as far as can be told; closes the others.
    std::unique_ptr<Connection> take_idle(std::unique_lock<std::mutex>& lock);
    // Whether this caller may open a connection now.
    bool may_open(Context::Clock::time_point now) const;
    // Opens one (the lock released meanwhile) and records the outcome.
    Result<std::unique_ptr<Connection>> open_one(std::unique_lock<std::mutex>& lock);

    const std::string url_;
    const int max_open_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;
    // Set by a failed attempt to connect, cleared by a successful one.
    bool unreachable_ = false;
    bool attempt_running_ = false;
    Context::Clock::time_point next_attempt_{};
    std::chrono::milliseconds attempt_spacing_{0};
    Error last_failure_;
};

// How long a request waits for the database to come back before it is
// answered busy; far under a request's deadline (10 s by default).
inline constexpr std::chrono::seconds kReconnectPatience{2};

}  // namespace taruvo::storage::postgres
