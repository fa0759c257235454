#include "storage/sqlite/group_commit.hpp"

#include <sqlite3.h>

#include <future>

#include "common/log.hpp"

namespace taruvo::storage::sqlite {

namespace {
// Enough to share one sync among every student of a large school at once,
// small enough that one batch's transaction stays short.
constexpr size_t kMostWritesPerBatch = 512;

// The write-ahead log under constant load: SQLite's own checkpoint (after
// 1,000 pages) copies what it can, but the log only starts over once no
// reader still needs it, and with players reading every few seconds there
// always is one, so the file grows without end. Past kRestartPages the writer
// waits briefly for the readers of the moment to finish and restarts the log;
// a reader that takes longer (an export) only postpones it to a later commit.
constexpr int kPassivePages = 1000;
constexpr int kRestartPages = 4096;  // 16 MB of 4 KB pages
constexpr int kRestartWaitMs = 200;

int wal_committed(void* busy_timeout_ms, sqlite3* db, const char* name, int pages) {
    if (pages >= kRestartPages) {
        sqlite3_busy_timeout(db, kRestartWaitMs);
        int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, *static_cast<const int*>(busy_timeout_ms));
        if (rc == SQLITE_OK) return SQLITE_OK;
    }
    if (pages >= kPassivePages) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// A statement read only up to its first row keeps a read open; none may
// outlive the write that ran it.
void reset_statements(SQLite::Database& db) {
    sqlite3* handle = db.getHandle();
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt))
        sqlite3_reset(stmt);
}
}  // namespace

struct GroupCommit::Job {
    std::function<void(Connection&)> work;
    std::promise<Status> done;
    Status outcome;  // of the work itself, before the commit
};

GroupCommit::GroupCommit(std::string path, int busy_timeout_ms, bool sync_each_commit)
    : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms), sync_each_commit_(sync_each_commit) {
    writer_ = std::thread([this] { write_loop(); });
}

GroupCommit::~GroupCommit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    waiting_.notify_all();
    writer_.join();
}

Status GroupCommit::run(std::function<void(Connection&)> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    auto done = job->done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return fail(Error::internal("sql: database is closed"));
        queue_.push_back(std::move(job));
    }
    waiting_.notify_one();
    return done.get();
}

void GroupCommit::renew() {
    std::lock_guard lock(mutex_);
    renew_ = true;
}

uint64_t GroupCommit::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

size_t GroupCommit::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

uint64_t GroupCommit::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

Status GroupCommit::open_connection() {
    try {
        connection_ = std::make_unique<Connection>(path_, busy_timeout_ms_);
        connection_->db().exec(sync_each_commit_ ? "PRAGMA synchronous = FULL;" : "PRAGMA synchronous = NORMAL;");
        sqlite3_wal_hook(connection_->db().getHandle(), wal_committed, const_cast<int*>(&busy_timeout_ms_));
        return {};
    } catch (const std::exception& e) {
        connection_.reset();
        return fail(Error::internal(e.what()));
    }
}

void GroupCommit::write_loop() {
    while (true) {
        std::deque<std::shared_ptr<Job>> batch;
        {
            std::unique_lock lock(mutex_);
            waiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and every write handed in is answered
            while (!queue_.empty() && batch.size() < kMostWritesPerBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            if (renew_) {
                renew_ = false;
                connection_.reset();
            }
        }
        commit_batch(batch);
    }
}

void GroupCommit::commit_batch(std::deque<std::shared_ptr<Job>>& batch) {
    auto fail_all = [&](const std::string& cause) {
        for (auto& job : batch) job->done.set_value(fail(Error::internal(cause)));
    };
    if (!connection_) {
        if (auto opened = open_connection(); !opened) return fail_all(opened.error().message);
    }
    SQLite::Database& db = connection_->db();
    try {
        db.exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
        return fail_all(std::string("failed to begin transaction: ") + e.what());
    }
    for (auto& job : batch) {
        try {
            db.exec("SAVEPOINT one_write");
            try {
                job->work(*connection_);
                reset_statements(db);
                db.exec("RELEASE one_write");
            } catch (const std::exception& e) {
                job->outcome = fail(Error::internal(e.what()));
                reset_statements(db);
                db.exec("ROLLBACK TO one_write");
                db.exec("RELEASE one_write");
            }
        } catch (const std::exception& e) {
            // The savepoint itself failed: the transaction is no longer sound.
            sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
            return fail_all(e.what());
        }
    }
    try {
        db.exec("COMMIT");
    } catch (const std::exception& e) {
        sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        log::warn("A batch of {} writes failed to commit: {}", batch.size(), e.what());
        return fail_all(std::string("failed to commit: ") + e.what());
    }
    {
        std::lock_guard lock(mutex_);
        ++batches_;
        writes_ += batch.size();
    }
    for (auto& job : batch) job->done.set_value(std::move(job->outcome));
}

}  // namespace taruvo::storage::sqlite
