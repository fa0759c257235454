#pragma once
// Runs the taruvo executable once as an operator would on a data folder: its
// arguments, the folder as working directory, a given standard input, and
// what it printed and how it ended.
#include <map>
#include <string>
#include <vector>

namespace taruvo::test {

struct CommandOutcome {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// `dir` is the working directory, `input` the whole standard input (not a
// terminal), `env` is added to a clean server environment whose APP_PORT is
// a free port (so no server seems to be running).
CommandOutcome RunTaruvo(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {});

}  // namespace taruvo::test
