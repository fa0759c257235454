// The simulator's command line: defaults, both spellings of a value, and
// clear refusals.
#include <gtest/gtest.h>

#include "options.hpp"

using namespace taruvo::loadsim;

TEST(LoadsimOptions, DefaultsAndValues) {
    // This mixes the separate "--name value" form with the "--name=value" form.
    auto o = parse_options({"--students", "250", "--ramp=10", "--duration", "30.5", "--port", "9000", "--seed=42",
                            "--admin-password", "rahasia"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->students, 250);
    EXPECT_DOUBLE_EQ(o->ramp_seconds, 10);
    EXPECT_DOUBLE_EQ(o->duration_seconds, 30.5);
    EXPECT_EQ(o->port, 9000);
    EXPECT_EQ(o->seed, 42u);
    EXPECT_EQ(o->admin_password, "rahasia");
    // The options not given here must take their defaults.
    EXPECT_EQ(o->host, "127.0.0.1");
    EXPECT_EQ(o->questions, 40);
    EXPECT_FALSE(o->existing_students);
    EXPECT_FALSE(o->keep);
    EXPECT_EQ(o->proctors, 1);
    EXPECT_EQ(o->connections_per_student, 1);
    EXPECT_EQ(o->server_pid, 0);
    EXPECT_FALSE(o->retry_busy);  // other benches keep counting a 503 as an error
    // Each parse is independent; nothing carries over from the previous call.
    auto district = parse_options({"--proctors", "20", "--connections-per-student=2", "--server-pid", "4242"});
    ASSERT_TRUE(district) << district.error();
    EXPECT_EQ(district->proctors, 20);
    EXPECT_EQ(district->connections_per_student, 2);
    EXPECT_EQ(district->server_pid, 4242);
    // Zero proctors is accepted, while -1 is refused below.
    auto unwatched = parse_options({"--proctors=0"});
    ASSERT_TRUE(unwatched) << unwatched.error();
    EXPECT_EQ(unwatched->proctors, 0);
    // --existing-students is accepted together with --prefix; given alone, it is refused below.
    auto flags = parse_options({"--keep", "--existing-students", "--prefix", "kelas9_"});
    ASSERT_TRUE(flags) << flags.error();
    EXPECT_TRUE(flags->keep);
    EXPECT_TRUE(flags->existing_students);
    EXPECT_EQ(flags->prefix, "kelas9_");
    auto patient = parse_options({"--retry-busy", "--students", "5"});
    ASSERT_TRUE(patient) << patient.error();
    EXPECT_TRUE(patient->retry_busy);
    EXPECT_EQ(patient->students, 5);
    // A boolean flag refuses an attached value, even "1".
    EXPECT_FALSE(parse_options({"--retry-busy=1"}));  // a flag takes no value
}

TEST(LoadsimOptions, Refusals) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each refusal must name the option or the fault. "12x" is refused whole rather than read as
    // 12, port 70000 is above 65535, and 3 connections per student is refused although 2 passes. A
    // server pid of 0 is refused when given, even though it is the default.
    for (const auto& c : {Case{{"--students", "0"}, "--students"}, Case{{"--students", "12x"}, "--students"},
                          Case{{"--port", "70000"}, "--port"}, Case{{"--ramp"}, "memerlukan nilai"},
                          Case{{"--speed", "3"}, "tidak dikenal"}, Case{{"extra"}, "tidak dikenal"},
                          Case{{"--existing-students"}, "--prefix"}, Case{{"--violation-share", "1.5"}, "violation-share"},
                          Case{{"--proctors", "-1"}, "--proctors"}, Case{{"--proctors", "dua"}, "--proctors"},
                          Case{{"--connections-per-student", "3"}, "--connections-per-student"},
                          Case{{"--server-pid", "0"}, "--server-pid"}}) {
        auto o = parse_options(c.args);
        // The first argument labels the failing case in the test output.
        ASSERT_FALSE(o) << c.args[0];
        EXPECT_NE(o.error().find(c.says), std::string::npos) << o.error();
    }
}

TEST(LoadsimOptions, HelpIsRecognised) {
    auto o = parse_options({"--help"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->help);
    // The usage text must mention each of these options.
    for (const char* option : {"--students", "--proctors", "--connections-per-student", "--server-pid"})
        EXPECT_NE(usage_text().find(option), std::string::npos) << option;
}
