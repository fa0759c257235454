/*
 * Reads a process's memory figures and open socket count from /proc. parse_process_status works on
 * status text alone, and sample_server feeds it the file before counting sockets.
 */
#include "server_process.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace taruvo::loadsim {

namespace {

// The number of kilobytes on the line "<name>:   1234 kB".
std::optional<uint64_t> kilobytes_of(std::string_view text, std::string_view name) {
    // The first line whose name is followed directly by ':' decides, so "VmRSS:   1234 kB" gives
    // 1234. A matching line with no digits gives nullopt without looking at later lines.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        std::string_view rest = line.substr(name.size() + 1);
        size_t digits = rest.find_first_of("0123456789");
        if (digits == std::string_view::npos) return std::nullopt;
        uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), value);
        if (ec != std::errc()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessMemory> parse_process_status(std::string_view status_text) {
    auto resident = kilobytes_of(status_text, "VmRSS");
    auto peak = kilobytes_of(status_text, "VmHWM");
    if (!resident || !peak) return std::nullopt;
    return ProcessMemory{*resident, *peak};
}

std::optional<ServerSample> sample_server(int pid) {
    const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
    std::ifstream status(proc / "status");
    if (!status) return std::nullopt;
    std::stringstream text;
    text << status.rdbuf();
    auto memory = parse_process_status(text.str());
    if (!memory) return std::nullopt;
    ServerSample sample{*memory, 0};
    std::error_code ec;
    // Each fd is a symlink, and a socket's target begins with "socket:". An unreadable link is
    // skipped, while a failure to open or advance the directory ends the count; the memory figures
    // are still returned.
    for (std::filesystem::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        auto target = std::filesystem::read_symlink(it->path(), ec);
        if (!ec && target.native().starts_with("socket:")) ++sample.sockets;
        ec.clear();
    }
    return sample;
}

}  // namespace taruvo::loadsim
