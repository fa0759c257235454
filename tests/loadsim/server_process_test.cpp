// Reading the server's memory and sockets from /proc.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "server_process.hpp"

using namespace taruvo::loadsim;

TEST(ServerProcess, ReadsResidentAndPeakMemory) {
    auto memory = parse_process_status("Name:\ttaruvo\nVmPeak:\t 1200000 kB\nVmHWM:\t  445120 kB\nVmRSS:\t  431008 kB\n");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->resident_kb, 431008u);
    EXPECT_EQ(memory->peak_kb, 445120u);
    // A kernel thread has no memory lines; a name that merely starts alike does not count.
    EXPECT_FALSE(parse_process_status("Name:\tkworker\nState:\tI (idle)\n"));
    EXPECT_FALSE(parse_process_status("VmRSSx:\t1 kB\nVmHWM:\t2 kB\n"));
}

TEST(ServerProcess, SamplesThisProcess) {
    auto before = sample_server(static_cast<int>(getpid()));
    ASSERT_TRUE(before);
    EXPECT_GT(before->memory.resident_kb, 0u);
    EXPECT_GE(before->memory.peak_kb, before->memory.resident_kb);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto after = sample_server(static_cast<int>(getpid()));
    close(pair[0]);
    close(pair[1]);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sockets, before->sockets + 2);
    EXPECT_FALSE(sample_server(0));
}
