#pragma once
// The simulator's command line.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace taruvo::loadsim {

struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    std::string admin_user = "admin";
    std::string admin_password;  // from --admin-password or LOADSIM_ADMIN_PASSWORD
    int students = 100;
    double ramp_seconds = 30;
    double duration_seconds = 60;
    uint64_t seed = 1;
    int questions = 40;
    std::string token;   // an existing exam's token; empty: a new exam is made
    std::string prefix;  // user names are prefix + number; empty: a new prefix per run
    std::string student_password = "simulasi123";
    bool existing_students = false;
    bool keep = false;  // leave the exam, students and bank made for the run
    double violation_share = 0.2;
    double timeout_seconds = 30;
    double wait_seconds = 0;  // how long to wait for the server to come up
    bool tls = false;         // HTTPS to the server
    std::string ca_file;      // with tls: check the server's certificate against this CA (PEM)
    int proctors = 1;         // each polls the monitoring list of the whole exam
    int connections_per_student = 1;  // 2: reads on one, saves and reports on the other
    int server_pid = 0;       // the server's process on this machine, for memory and connections; 0: unknown
    // Meet 503/429 and lost connections as the exam page does: keep the
    // answers queued and send them with the next round; counted apart from
    // the errors.
    bool retry_busy = false;
    bool help = false;
};

// Reads the arguments (without the program name). The error is a message
// for the person who typed them.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace taruvo::loadsim
