#include "storage/postgres/pool.hpp"

#include <algorithm>

namespace taruvo::storage::postgres {

namespace {

// How often a waiting acquire looks at its context again when nothing is
// given back (a cancel flag has no wake-up of its own).
constexpr std::chrono::milliseconds kWaitStep{200};

// Attempts to reach a database that is away are spaced out, doubling up to
// the longest spacing: a stopped server is not knocked at by every request.
constexpr std::chrono::milliseconds kFirstAttemptSpacing{100};
constexpr std::chrono::milliseconds kLongestAttemptSpacing{1000};

}  // namespace

Lease::Lease(Pool* pool, std::unique_ptr<Connection> connection, const Context& context)
    : pool_(pool), connection_(std::move(connection)), context_(context) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), context_(other.context_) {
    other.pool_ = nullptr;
}

Lease::~Lease() {
    if (pool_ && connection_) pool_->release(std::move(connection_));
}

Pool::Pool(std::string url, int max_open) : url_(std::move(url)), max_open_(max_open) {}

Result<Lease> Pool::acquire(const Context& context) {
    std::unique_lock lock(mutex_);
    // Only while the database is away: how long this caller waits for it.
    const auto patience_ends = std::min(context.deadline(), Context::Clock::now() + kReconnectPatience);
    while (true) {
        if (auto connection = take_idle(lock)) return Lease(this, std::move(connection), context);
        const auto now = Context::Clock::now();
        if (open_ < max_open_ && may_open(now)) {
            auto connection = open_one(lock);
            if (connection) return Lease(this, std::move(*connection), context);
        }
        if (unreachable_ && Context::Clock::now() >= patience_ends) return fail(last_failure_);
        if (context.done()) return fail(Error::internal("context deadline exceeded"));
        auto wake = std::min(context.deadline(), Context::Clock::now() + kWaitStep);
        if (unreachable_) wake = std::min(wake, patience_ends);
        // A running attempt wakes the waiters when it ends; else the next may start.
        if (unreachable_ && !attempt_running_ && next_attempt_ > Context::Clock::now()) wake = std::min(wake, next_attempt_);
        available_.wait_until(lock, wake);
    }
}

std::unique_ptr<Connection> Pool::take_idle(std::unique_lock<std::mutex>& lock) {
    while (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        // Reading what the server sent while the connection was idle costs
        // no round trip; after a restart it finds every idle one closed.
        connection->notice_closed_by_server();
        if (connection->usable()) return connection;
        --open_;
        lock.unlock();
        connection.reset();
        lock.lock();
    }
    return nullptr;
}

bool Pool::may_open(Context::Clock::time_point now) const {
    return !unreachable_ || (!attempt_running_ && now >= next_attempt_);
}

Result<std::unique_ptr<Connection>> Pool::open_one(std::unique_lock<std::mutex>& lock) {
    ++open_;
    const bool probing = unreachable_;
    if (probing) attempt_running_ = true;
    lock.unlock();
    auto connection = Connection::Open(url_);
    lock.lock();
    if (probing) attempt_running_ = false;
    if (connection) {
        unreachable_ = false;
        attempt_spacing_ = std::chrono::milliseconds(0);
    } else {
        --open_;
        unreachable_ = true;
        attempt_spacing_ = std::clamp(attempt_spacing_ * 2, kFirstAttemptSpacing, kLongestAttemptSpacing);
        next_attempt_ = Context::Clock::now() + attempt_spacing_;
        last_failure_ = connection.error();
    }
    available_.notify_all();
    return connection;
}

void Pool::release(std::unique_ptr<Connection> connection) {
    // A statement stopped half-way or an early return can leave a
    // transaction open; it must not reach the next request.
    if (connection->usable() && connection->in_transaction()) (void)connection->exec("ROLLBACK");
    std::unique_ptr<Connection> to_close;
    {
        std::lock_guard lock(mutex_);
        if (connection->usable() && !connection->in_transaction()) {
            idle_.push_back(std::move(connection));
        } else {
            to_close = std::move(connection);
            --open_;
        }
    }
    available_.notify_one();
    // to_close is destroyed (and the connection closed) outside the lock.
}

int Pool::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int Pool::idle() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

}  // namespace taruvo::storage::postgres
