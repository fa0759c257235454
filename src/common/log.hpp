#pragma once
// The one line logger: every line goes to standard error, prefixed with the
// local date and time as "YYYY/MM/DD HH:MM:SS ".
#include <string_view>

#include <fmt/format.h>

namespace taruvo::log {

void write_line(std::string_view message);
[[noreturn]] void write_fatal(std::string_view message);
// The prefix for a moment, split out so it can be tested.
std::string prefix_for(long long unix_seconds);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    write_line("[INFO] " + fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    write_line("[WARN] " + fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    write_line("[ERROR] " + fmt::format(format, std::forward<Args>(args)...));
}
// Logs the line and ends the process with status 1 at once.
template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) {
    write_fatal("[FATAL] " + fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace taruvo::log
