#include "storage/sqlite/pool.hpp"

#include "storage/sqlite/group_commit.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace taruvo::storage::sqlite {

// Waits for a lock like SQLite's own busy timeout, but gives up as soon as
// the request's context is done, so a deadline or a shutdown is not held up
// by a writer that keeps the file locked.
struct BusyWait {
    const Context* context;
    int timeout_ms;
};

namespace {
constexpr size_t kStatementCacheLimit = 256;

void row_change_callback(void* connection, int, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "questions") == 0) static_cast<Connection*>(connection)->questions_written = true;
}

int progress_callback(void* context) { return static_cast<const Context*>(context)->done() ? 1 : 0; }

int busy_callback(void* state, int attempt) {
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int kSteps = sizeof kDelays / sizeof kDelays[0];
    const auto* wait = static_cast<const BusyWait*>(state);
    if (wait->context->done()) return 0;
    int waited = 0;
    for (int i = 0; i < attempt; ++i) waited += kDelays[i < kSteps ? i : kSteps - 1];
    int delay = kDelays[attempt < kSteps ? attempt : kSteps - 1];
    if (waited + delay > wait->timeout_ms) {
        delay = wait->timeout_ms - waited;
        if (delay <= 0) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}
}  // namespace

int DefaultPoolSize(unsigned logical_processors) {
    return std::max(4, static_cast<int>(logical_processors) * 2);
}

Connection::Connection(const std::string& path, int busy_timeout_ms)
    : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, busy_timeout_ms),
      opened_at_(std::chrono::steady_clock::now()) {
    db_.exec(fmt::format("PRAGMA busy_timeout = {};", busy_timeout_ms));
    db_.exec("PRAGMA journal_mode = WAL;");
    db_.exec("PRAGMA synchronous = NORMAL;");
    db_.exec("PRAGMA foreign_keys = ON;");
    // A log that grew under load is cut back to this when it starts over.
    db_.exec("PRAGMA journal_size_limit = 33554432;");
    sqlite3_update_hook(db_.getHandle(), row_change_callback, this);
}

SQLite::Statement& Connection::prepare(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        // tryReset: after a failed step, reset reports that old failure
        // again; it belongs to the earlier caller, not to this one.
        it->second->tryReset();
        it->second->clearBindings();
        return *it->second;
    }
    // Texts come from the code, so the set is small; the limit only guards
    // against a caller that builds many distinct texts.
    if (statements_.size() >= kStatementCacheLimit) statements_.clear();
    auto statement = std::make_unique<SQLite::Statement>(db_, sql);
    auto& ref = *statement;
    statements_.emplace(sql, std::move(statement));
    return ref;
}

Lease::Lease(Pool* pool, std::unique_ptr<Connection> connection, const Context& context)
    : pool_(pool), connection_(std::move(connection)), context_(std::make_unique<Context>(context)),
      busy_wait_(std::make_unique<BusyWait>(BusyWait{context_.get(), pool->busy_timeout_ms()})) {
    sqlite3* handle = connection_->db().getHandle();
    sqlite3_progress_handler(handle, 1000, progress_callback, context_.get());
    sqlite3_busy_handler(handle, busy_callback, busy_wait_.get());
}

Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_),
      connection_(std::move(other.connection_)),
      context_(std::move(other.context_)),
      busy_wait_(std::move(other.busy_wait_)) {
    other.pool_ = nullptr;
}

Lease::~Lease() {
    if (!pool_ || !connection_) return;
    sqlite3* handle = connection_->db().getHandle();
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    sqlite3_busy_timeout(handle, pool_->busy_timeout_ms());
    // A statement that was read only up to its first row, or that failed,
    // still holds a read transaction: it would pin an old snapshot of the
    // file for the next request and block checkpoints. Reset them all.
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt))
        sqlite3_reset(stmt);
    // A caller that failed half-way may leave a transaction open; never hand
    // such a connection to the next request.
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    // Only now is the write committed (or rolled back, which costs a
    // needless invalidation and nothing else).
    if (connection_->questions_written) {
        connection_->questions_written = false;
        pool_->questions_version_.fetch_add(1, std::memory_order_release);
    }
    pool_->release(std::move(connection_));
}

Pool::Pool(std::string path, int busy_timeout_ms, int max_open, std::chrono::seconds max_lifetime)
    : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms), max_open_(max_open), max_lifetime_(max_lifetime) {}

Pool::~Pool() { (void)close(); }

GroupCommit& Pool::answer_writer() {
    std::call_once(answer_writer_started_, [this] {
        answer_writer_ = std::make_unique<GroupCommit>(path_, busy_timeout_ms_, durable_answers_);
    });
    return *answer_writer_;
}

Result<Lease> Pool::acquire(const Context& context) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (closed_) return fail(Error::internal("sql: database is closed"));
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            leased_.push_back(connection.get());
            return Lease(this, std::move(connection), context);
        }
        if (open_ < max_open_) {
            ++open_;
            lock.unlock();
            try {
                auto connection = std::make_unique<Connection>(path_, busy_timeout_ms_);
                lock.lock();
                connection->generation = generation_;
                leased_.push_back(connection.get());
                return Lease(this, std::move(connection), context);
            } catch (const std::exception& e) {
                lock.lock();
                --open_;
                available_.notify_one();
                return fail(Error::internal(e.what()));
            }
        }
        if (context.done()) return fail(Error::internal("context deadline exceeded"));
        if (context.deadline() == Context::Clock::time_point::max()) {
            available_.wait(lock);
        } else {
            available_.wait_until(lock, std::min(context.deadline(), Context::Clock::now() + std::chrono::milliseconds(200)));
        }
    }
}

void Pool::release(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> to_close;
    {
        std::lock_guard lock(mutex_);
        leased_.erase(std::remove(leased_.begin(), leased_.end(), connection.get()), leased_.end());
        bool expired = std::chrono::steady_clock::now() - connection->opened_at() > max_lifetime_ ||
                       connection->generation != generation_;
        if (closed_ || expired) {
            to_close = std::move(connection);
            --open_;
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    available_.notify_one();
    // to_close is destroyed (and the connection closed) outside the lock.
}

PoolStats Pool::stats() const {
    std::lock_guard lock(mutex_);
    PoolStats s;
    s.max_open = max_open_;
    s.open = open_;
    s.in_use = static_cast<int>(leased_.size());
    s.idle = static_cast<int>(idle_.size());
    return s;
}

Status Pool::close() {
    std::vector<std::unique_ptr<Connection>> to_close;
    size_t still_leased = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return {};
        closed_ = true;
        to_close.swap(idle_);
        open_ -= static_cast<int>(to_close.size());
        still_leased = leased_.size();
    }
    available_.notify_all();
    to_close.clear();
    if (still_leased > 0)
        return fail(Error::internal(fmt::format("{} connection(s) still in use", still_leased)));
    return {};
}

void Pool::renew() {
    std::vector<std::unique_ptr<Connection>> to_close;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        questions_version_.fetch_add(1, std::memory_order_release);
        to_close.swap(idle_);
        open_ -= static_cast<int>(to_close.size());
    }
    answer_writer().renew();
    available_.notify_all();
    // Closed outside the lock.
}

void Pool::interrupt_all() {
    std::lock_guard lock(mutex_);
    for (Connection* connection : leased_) sqlite3_interrupt(connection->db().getHandle());
}

}  // namespace taruvo::storage::sqlite
