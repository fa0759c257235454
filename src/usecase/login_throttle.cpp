#include "usecase/login_throttle.hpp"

#include <algorithm>

#include "common/crypto.hpp"
#include "common/strings.hpp"

namespace taruvo::usecase {

std::string LoginThrottle::KeyFor(std::string_view username, std::string_view client_address) {
    std::string name = text::trim(username);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    // Hashed so an entry has a fixed size whatever was typed, and the table
    // holds no user names in the clear.
    std::string material = name;
    material.push_back('\0');
    material += client_address;
    return crypto::sha256_hex(material);
}

std::optional<std::chrono::seconds> LoginThrottle::WaitFor(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (stale(it->second, now)) {
        erase(it);
        return std::nullopt;
    }
    if (now >= it->second.blocked_until) return std::nullopt;
    // Rounded up, so a client that waits exactly this long is let in.
    auto left = std::chrono::ceil<std::chrono::seconds>(it->second.blocked_until - now);
    return std::max(left, std::chrono::seconds(1));
}

void LoginThrottle::RecordFailure(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && stale(it->second, now)) {
        erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        if (entries_.size() >= options_.max_entries) erase(entries_.find(oldest_first_.front()));
        oldest_first_.push_back(key);
        it = entries_.emplace(key, Entry{.age = std::prev(oldest_first_.end())}).first;
    } else {
        oldest_first_.splice(oldest_first_.end(), oldest_first_, it->second.age);
    }
    Entry& entry = it->second;
    ++entry.failures;
    entry.last_failure = now;
    if (entry.failures >= options_.free_failures) entry.blocked_until = now + wait_after(entry.failures);
}

void LoginThrottle::Clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
}

size_t LoginThrottle::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool LoginThrottle::stale(const Entry& entry, Clock::time_point now) const {
    return now >= entry.blocked_until && now - entry.last_failure >= options_.forget_after;
}

void LoginThrottle::erase(std::unordered_map<std::string, Entry>::iterator it) {
    oldest_first_.erase(it->second.age);
    entries_.erase(it);
}

// The failure that uses up the free ones earns the first wait; each one after
// it doubles the wait, up to the longest.
std::chrono::seconds LoginThrottle::wait_after(int failures) const {
    int doublings = failures - options_.free_failures;
    std::chrono::seconds wait = options_.first_wait;
    for (int i = 0; i < doublings && wait < options_.longest_wait; ++i) wait *= 2;
    return std::min(wait, options_.longest_wait);
}

}  // namespace taruvo::usecase
