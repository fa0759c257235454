#include "storage/postgres/pool.hpp"

#include <algorithm>

namespace taruvo::storage::postgres {

namespace {

// How often a waiting acquire looks at its context again when nothing is
// given back (a cancel flag has no wake-up of its own).
constexpr std::chrono::milliseconds kWaitStep{200};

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
    while (true) {
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection), context);
        }
        if (open_ < max_open_) {
            ++open_;
            lock.unlock();
            auto connection = Connection::Open(url_);
            if (!connection) {
                lock.lock();
                --open_;
                available_.notify_one();
                return fail(connection.error());
            }
            return Lease(this, std::move(*connection), context);
        }
        if (context.done()) return fail(Error::internal("context deadline exceeded"));
        available_.wait_until(lock, std::min(context.deadline(), Context::Clock::now() + kWaitStep));
    }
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
