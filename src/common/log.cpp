#include "common/log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace taruvo::log {

std::string prefix_for(long long unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
    return buf;
}

namespace {
std::mutex write_mutex;

void emit(std::string_view message) {
    std::string line = prefix_for(std::time(nullptr));
    line.append(message);
    line.push_back('\n');
    // One write() per line so lines from different threads never interleave.
    std::lock_guard lock(write_mutex);
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

void write_line(std::string_view message) { emit(message); }

void write_fatal(std::string_view message) {
    emit(message);
    // _Exit: other threads may still be running, so static destructors must not.
    std::_Exit(1);
}

}  // namespace taruvo::log
