#pragma once
// What the operator asked for on the command line.
#include <optional>
#include <string>
#include <vector>

namespace taruvo::cli {

enum class Action { Serve, Backup, Restore, Check, ResetAdminPassword, TlsSetup };

struct Invocation {
    Action action = Action::Serve;
    std::string archive;           // backup and restore: as typed
    std::string username = "admin";  // reset-admin-password
    std::string data_dir;          // empty: the working directory
    std::vector<std::string> tls_names;      // tls-setup --name
    std::vector<std::string> tls_addresses;  // tls-setup --ip
    bool tls_new_authority = false;          // tls-setup --new-ca
};

struct ParsedCommandLine {
    // Empty when the program ends at once with exit_code: help and version
    // were printed (0), or the line was wrong and a short usage went to
    // standard error (2).
    std::optional<Invocation> invocation;
    int exit_code = 0;
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

}  // namespace taruvo::cli
