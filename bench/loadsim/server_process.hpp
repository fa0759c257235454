#pragma once
// What the server's process holds, read from /proc when the simulator runs
// on the same machine: resident memory now and at its peak, and the
// sockets it has open (its connections and its listening sockets).
#include <cstdint>
#include <optional>
#include <string_view>

namespace taruvo::loadsim {

struct ProcessMemory {
    uint64_t resident_kb = 0;  // VmRSS
    uint64_t peak_kb = 0;      // VmHWM
};

struct ServerSample {
    ProcessMemory memory;
    uint64_t sockets = 0;
};

// VmRSS and VmHWM from the text of /proc/<pid>/status; nullopt when either
// is missing.
std::optional<ProcessMemory> parse_process_status(std::string_view status_text);
// Reads both from /proc; nullopt when the process cannot be read.
std::optional<ServerSample> sample_server(int pid);

}  // namespace taruvo::loadsim
