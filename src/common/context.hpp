#pragma once
// A request's deadline and cancel flag, passed from the handler down to the
// SQL so that work nobody waits for any more stops.
#include <atomic>
#include <chrono>

namespace taruvo {

class Context {
public:
    using Clock = std::chrono::steady_clock;

    Context() : deadline_(Clock::time_point::max()) {}
    explicit Context(Clock::duration timeout) : deadline_(Clock::now() + timeout) {}

    Context with_timeout(Clock::duration timeout) const {
        Context child = *this;
        auto candidate = Clock::now() + timeout;
        if (candidate < child.deadline_) child.deadline_ = candidate;
        return child;
    }
    // A flag owned elsewhere (the server sets it when it gives up on requests).
    void set_cancel_flag(const std::atomic<bool>* flag) { cancel_flag_ = flag; }

    bool done() const {
        if (cancel_flag_ && cancel_flag_->load(std::memory_order_relaxed)) return true;
        return deadline_ != Clock::time_point::max() && Clock::now() >= deadline_;
    }
    Clock::time_point deadline() const { return deadline_; }

private:
    Clock::time_point deadline_;
    const std::atomic<bool>* cancel_flag_ = nullptr;
};

}  // namespace taruvo
