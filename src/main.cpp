// Reads the command line and the configuration, then runs what was asked:
// the server (the default) or one of the operator's commands.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "config/config.hpp"

using namespace taruvo;

namespace {

// Archive names are meant from where the command was typed, before
// --data-dir moves into the data folder.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
    if (!parsed.invocation) return parsed.exit_code;
    cli::Invocation& asked = *parsed.invocation;
    if (!asked.archive.empty()) asked.archive = absolute(asked.archive);
    if (!asked.data_dir.empty() && ::chdir(asked.data_dir.c_str()) != 0)
        return cli::Complain("tidak dapat masuk ke folder data " + asked.data_dir + ": " + std::strerror(errno));

    const config::Config cfg = config::LoadConfig();
    switch (asked.action) {
        case cli::Action::Serve: return cli::Serve(cfg);
        case cli::Action::Backup: return cli::Backup(cfg, asked.archive);
        case cli::Action::Restore: return cli::Restore(cfg, asked.archive);
        case cli::Action::Check: return cli::Check(cfg);
        case cli::Action::ResetAdminPassword: return cli::ResetAdminPassword(cfg, asked.username);
        case cli::Action::TlsSetup:
            return cli::TlsSetup(cfg, {.names = asked.tls_names,
                                       .addresses = asked.tls_addresses,
                                       .new_authority = asked.tls_new_authority});
    }
    return cli::kFailed;
}
