#pragma once
// Slows down guessing: failed logins are counted per (user name, client
// address), and after a few of them that pair must wait before trying again,
// a wait that doubles with every further failure.
//
// This is one of the few pieces of mutable state in the server and an
// in-memory table by design: it is bounded (the oldest entries make room),
// entries are forgotten after a quiet spell, and a restart clears it, which
// costs an attacker nothing a restart would not cost them anyway.
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace taruvo::usecase {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int free_failures = 5;                       // failures before any wait
        std::chrono::seconds first_wait{2};          // after the first failure beyond those
        std::chrono::seconds longest_wait{300};      // the doubling stops here
        std::chrono::seconds forget_after{15 * 60};  // quiet time after which the count restarts
        size_t max_entries = 10000;
    };

    LoginThrottle() : LoginThrottle(Options{}) {}
    explicit LoginThrottle(Options options) : options_(options) {}

    // The table key: the user name as the store matches it (trimmed, ASCII
    // letters in lower case) and the client address.
    static std::string KeyFor(std::string_view username, std::string_view client_address);

    // How long this key must still wait; nullopt when it may try now.
    std::optional<std::chrono::seconds> WaitFor(const std::string& key, Clock::time_point now);
    void RecordFailure(const std::string& key, Clock::time_point now);
    // A successful login starts the count afresh.
    void Clear(const std::string& key);

    size_t size() const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure{};
        Clock::time_point blocked_until{};
        std::list<std::string>::iterator age{};  // place in oldest_first_
    };

    bool stale(const Entry& entry, Clock::time_point now) const;
    void erase(std::unordered_map<std::string, Entry>::iterator it);
    std::chrono::seconds wait_after(int failures) const;

    const Options options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> oldest_first_;  // keys by their last failure, oldest first
};

}  // namespace taruvo::usecase
