#pragma once
// A small, bounded pool of threads for expensive CPU work (password hashing)
// that must never occupy the request threads by the dozen: a caller either
// gets a place at once or is refused at once, and the number of callers that
// can be waiting is fixed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace taruvo {

class WorkPool {
public:
    // `workers` threads; at most `capacity` jobs of TryRun queued or running.
    WorkPool(unsigned workers, unsigned capacity);
    // Lets the jobs already queued finish, then joins the threads.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Runs the job on a pool thread and waits for it to end. When `capacity`
    // jobs are already admitted, waits up to `patience` for a place and
    // returns false, without running it, if none came; only a few callers
    // (kMaxPatientCallers) may wait so at once, the others are refused at
    // once, so waiting never ties up more than a few request threads. The
    // job must not throw.
    bool TryRun(const std::function<void()>& job, std::chrono::milliseconds patience = {});
    // Queues a job outside the bound and returns at once (start-up work).
    void Post(std::function<void()> job);

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
    unsigned capacity() const { return capacity_; }

private:
    void work();

    const unsigned capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;  // a place was given back
    std::deque<std::function<void()>> queue_;
    unsigned admitted_ = 0;  // TryRun jobs queued or running
    unsigned patient_ = 0;   // callers waiting for a place
    static constexpr unsigned kMaxPatientCallers = 2;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace taruvo
