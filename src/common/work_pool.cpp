/*
 * Runs jobs on a fixed set of threads that share one queue guarded by mutex_. Post queues without
 * any limit; TryRun counts its jobs in admitted_, blocks its caller until the job has run, and
 * gives the place back through room_ so one waiting caller can enter. Workers sleep on wake_ and,
 * once stopping_ is set, exit only after the queue is empty.
 */
#include "common/work_pool.hpp"

#include <algorithm>

namespace taruvo {

// Both counts are raised to at least 1, so a zero still gives one worker and one place.
WorkPool::WorkPool(unsigned workers, unsigned capacity) : capacity_(std::max(1u, capacity)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkPool::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool WorkPool::TryRun(const std::function<void()>& job, std::chrono::milliseconds patience) {
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    {
        std::unique_lock lock(mutex_);
        if (admitted_ >= capacity_) {
            if (patience.count() <= 0 || patient_ >= kMaxPatientCallers) return false;
            ++patient_;
            // Woken by a freed place or by shutdown; the stopping_ check below turns shutdown into
            // a refusal.
            bool room = room_.wait_for(lock, patience, [&] { return admitted_ < capacity_ || stopping_; });
            --patient_;
            if (!room) return false;
        }
        if (stopping_) return false;
        ++admitted_;
        // The caller waits below, so the job may refer to its locals.
        queue_.push_back([&] {
            job();
            {
                std::lock_guard pool_lock(mutex_);
                // The place is given back before the caller is released, so by the time TryRun
                // returns its place is already free.
                --admitted_;
            }
            room_.notify_one();
            std::lock_guard done_lock(done_mutex);
            done = true;
            done_signal.notify_one();
        });
    }
    wake_.notify_one();
    std::unique_lock done_lock(done_mutex);
    done_signal.wait(done_lock, [&] { return done; });
    return true;
}

void WorkPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

}  // namespace taruvo
