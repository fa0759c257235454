/*
 * Runs the taruvo binary once in a forked child, with standard input, output and error redirected
 * to files in a fresh temporary folder. The parent waits for the child, reads both output files
 * back and removes the folder. The child's environment comes from ServerEnvironment, given a free
 * port and the caller's variables. On PostgreSQL it also gets a DATABASE_URL for the data folder
 * the command is given.
 */
#include "support/command.hpp"

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_server.hpp"

namespace taruvo::test {

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CommandOutcome RunTaruvo(const std::vector<std::string>& args, const std::string& dir, const std::string& input,
                         const std::map<std::string, std::string>& env) {
    char folder[] = "/tmp/taruvo-command-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    const std::string io = folder;
    const std::string in_path = io + "/in", out_path = io + "/out", err_path = io + "/err";
    std::ofstream(in_path, std::ios::binary) << input;

    // On PostgreSQL a command works on the database of the data folder it is
    // given, as the server on that folder does.
    std::map<std::string, std::string> command_env = env;
    if (OnPostgres() && !command_env.count("DATABASE_URL")) {
        auto data_dir = std::find(args.begin(), args.end(), "--data-dir");
        // The folder after "--data-dir" wins; for example {"restore", "--data-dir", "/d"} uses
        // "/d", while a trailing "--data-dir" with no value falls back to `dir`.
        const std::string folder_path = data_dir != args.end() && data_dir + 1 != args.end() ? *(data_dir + 1) : dir;
        if (std::filesystem::is_directory(folder_path)) command_env["DATABASE_URL"] = PostgresDatabaseFor(folder_path);
    }
    std::vector<std::string> env_lines = ServerEnvironment(FreePort(), command_env);
    std::vector<char*> envp;
    // envp and argv point into the strings of env_lines and argv_strings, so those vectors must
    // stay alive and unchanged until execve; they are built before fork.
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{TARUVO_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // Exit code 127 marks a failed chdir or execve, which cannot be told apart from the
        // command itself returning 127.
        if (::chdir(dir.c_str()) != 0) _exit(127);
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(TARUVO_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CommandOutcome outcome;
    // A signal death is reported as a shell does, as 128 plus the signal; SIGKILL (9) gives 137.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    // The outputs are already read into memory, so the folder can go.
    RemoveTree(io);
    return outcome;
}

}  // namespace taruvo::test
