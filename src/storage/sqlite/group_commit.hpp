#pragma once
// One writer that commits the small writes waiting at a moment together.
//
// An answer is acknowledged only once it is on disk, so that a power cut
// (not only a crash of the process) cannot take it back. Syncing costs a few
// milliseconds on an ordinary disk; syncing once per answer would cap a
// school's server at a few hundred saves a second. Here one thread takes
// every write waiting, runs each under its own savepoint inside one
// transaction, commits and syncs once, and only then answers them all: the
// sync is shared by everyone who arrived during the previous one.
//
// A write that throws is rolled back to its savepoint alone; the others in
// the batch still commit. A failed commit fails every write of the batch,
// and none of them is acknowledged.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

class GroupCommit {
public:
    // sync_each_commit: the commit waits for the disk (synchronous=FULL);
    // without it a commit is safe from a crash of the process only.
    GroupCommit(std::string path, int busy_timeout_ms, bool sync_each_commit);
    ~GroupCommit();  // finishes every write already handed in

    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Runs `work` in the next batch and waits until that batch is committed.
    // An exception thrown by `work` becomes the error returned.
    Status run(std::function<void(Connection&)> work);

    // The statements prepared so far are dropped before the next batch (the
    // file's content was replaced underneath, as by a restore).
    void renew();

    // How many batches and writes were committed (for tests and figures).
    uint64_t batches() const;
    uint64_t writes() const;
    // Writes handed in and not yet taken into a batch.
    size_t waiting() const;

private:
    struct Job;
    void write_loop();
    void commit_batch(std::deque<std::shared_ptr<Job>>& batch);
    Status open_connection();

    const std::string path_;
    const int busy_timeout_ms_;
    const bool sync_each_commit_;
    std::unique_ptr<Connection> connection_;  // used by the writer thread only

    mutable std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    bool renew_ = false;
    uint64_t batches_ = 0;
    uint64_t writes_ = 0;
    std::thread writer_;
};

}  // namespace taruvo::storage::sqlite
