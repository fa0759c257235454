#pragma once
// A bounded pool of connections to one PostgreSQL database.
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
    // while fewer than max_open exist.
    Result<Lease> acquire(const Context& context);
    int max_open() const { return max_open_; }
    int open() const;
    int idle() const;

private:
    friend class Lease;
    void release(std::unique_ptr<Connection> connection);

    const std::string url_;
    const int max_open_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;
};

}  // namespace taruvo::storage::postgres
