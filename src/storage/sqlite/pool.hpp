#pragma once
// A bounded pool of SQLite connections to one database file.
//
// Every connection is opened with the same four pragmas (busy timeout, WAL,
// synchronous NORMAL, foreign keys) and keeps its own cache of prepared
// statements. A lease installs the request's Context as SQLite's progress
// handler, so a request whose deadline passes stops its SQL.
//
// The pool also counts committed writes to the questions table (through
// SQLite's update hook, so no write path can forget it): a cache of anything
// built from questions stays valid while questions_version() is unchanged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/context.hpp"
#include "common/error.hpp"

namespace taruvo::storage::sqlite {

class Connection {
public:
    Connection(const std::string& path, int busy_timeout_ms);

    SQLite::Database& db() { return db_; }
    // A prepared statement for this text, reset and with cleared bindings.
    // Statements live as long as the connection.
    SQLite::Statement& prepare(const std::string& sql);
    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
    // Which renewal of the pool opened it (Pool::renew).
    uint64_t generation = 0;
    // Set by the update hook when a statement changed a question row; the
    // lease reports it to the pool once the connection's work is over.
    bool questions_written = false;

private:
    SQLite::Database db_;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::chrono::steady_clock::time_point opened_at_;
};

struct PoolStats {
    int max_open = 0;
    int open = 0;
    int in_use = 0;
    int idle = 0;
};

class Pool;
class GroupCommit;
struct BusyWait;

// Exclusive use of one connection; gives it back when destroyed.
class Lease {
public:
    Lease(Pool* pool, std::unique_ptr<Connection> connection, const Context& context);
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    Connection& conn() { return *connection_; }
    SQLite::Database& db() { return connection_->db(); }
    SQLite::Statement& prepare(const std::string& sql) { return connection_->prepare(sql); }

private:
    Pool* pool_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Context> context_;  // stable addresses for the SQLite callbacks
    std::unique_ptr<BusyWait> busy_wait_;
};

class Pool {
public:
    Pool(std::string path, int busy_timeout_ms, int max_open, std::chrono::seconds max_lifetime);
    ~Pool();

    // Waits for a free connection until the context's deadline; opens a new
    // one while fewer than max_open exist.
    Result<Lease> acquire(const Context& context);
    PoolStats stats() const;
    // Closes every idle connection; fails when connections are still leased.
    Status close();
    // Interrupts the SQL of every leased connection (used when a shutdown
    // deadline has passed).
    void interrupt_all();
    // Closes every idle connection, and every leased one when it comes back,
    // so the next requests run on fresh connections: used after the file's
    // content was replaced underneath (a restore), so no statement prepared
    // for the old tables is used again.
    void renew();

    // Grows after every write to the questions table, once that write's
    // transaction has ended, and after every renewal. Read it before reading
    // questions: what is read then is at least as new as the version.
    uint64_t questions_version() const { return questions_version_.load(std::memory_order_acquire); }

    // The one writer of students' answers (group_commit.hpp), on its own
    // connection, started at first use. Its commits wait for the disk unless
    // set_durable_answers(false) was called before that.
    GroupCommit& answer_writer();
    void set_durable_answers(bool durable) { durable_answers_ = durable; }

    const std::string& path() const { return path_; }
    int busy_timeout_ms() const { return busy_timeout_ms_; }
    int max_open() const { return max_open_; }

private:
    friend class Lease;
    void release(std::unique_ptr<Connection> connection);

    const std::string path_;
    const int busy_timeout_ms_;
    const int max_open_;
    const std::chrono::seconds max_lifetime_;

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::vector<Connection*> leased_;
    int open_ = 0;
    uint64_t generation_ = 0;
    bool closed_ = false;
    std::atomic<uint64_t> questions_version_{0};
    bool durable_answers_ = true;
    std::once_flag answer_writer_started_;
    std::unique_ptr<GroupCommit> answer_writer_;
};

// The pool size for this machine: twice the logical processors, at least 4.
int DefaultPoolSize(unsigned logical_processors);

}  // namespace taruvo::storage::sqlite
