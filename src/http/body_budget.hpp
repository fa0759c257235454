#pragma once
// The memory that request bodies may hold at once, across every connection.
// Each route's own limit bounds one body; this bounds them all together, so a
// crowd of slow uploads cannot make the server hold gigabytes. A body that
// does not fit is refused with 503 and Retry-After, never half kept.
#include <atomic>
#include <cstddef>
#include <memory>

namespace taruvo::http {

class BodyBudget {
public:
    explicit BodyBudget(size_t limit_bytes) : limit_(limit_bytes) {}

    // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
    bool TryTake(size_t bytes) {
        size_t held = held_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ || held > limit_ - bytes) return false;
        } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void Give(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

    size_t held() const { return held_.load(std::memory_order_relaxed); }
    size_t limit() const { return limit_; }

private:
    const size_t limit_;
    std::atomic<size_t> held_{0};
};

// Bytes taken from a budget for one body, given back when the body goes.
class BodyReservation {
public:
    BodyReservation() = default;
    explicit BodyReservation(BodyBudget* budget) : budget_(budget) {}
    ~BodyReservation() { release(); }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;
    BodyReservation(BodyReservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
        other.bytes_ = 0;
    }
    BodyReservation& operator=(BodyReservation&& other) noexcept {
        if (this != &other) {
            release();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.bytes_ = 0;
        }
        return *this;
    }

    // Grows the reservation; false when the budget has no room (no budget
    // means no shared limit).
    bool Grow(size_t bytes) {
        if (!budget_ || bytes == 0) return true;
        if (!budget_->TryTake(bytes)) return false;
        bytes_ += bytes;
        return true;
    }
    size_t bytes() const { return bytes_; }
    void release() {
        if (budget_ && bytes_) budget_->Give(bytes_);
        bytes_ = 0;
    }

private:
    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace taruvo::http
