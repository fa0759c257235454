#pragma once
// The operator's commands. Each returns the process's exit status: 0 when
// it did its work, non-zero after saying on standard error why not.
#include <string>

#include "config/config.hpp"

namespace taruvo::cli {

// Runs the server until SIGINT or SIGTERM.
int Serve(const config::Config& cfg);
// `archive` is where the operator asked for it, already absolute.
int Backup(const config::Config& cfg, const std::string& archive);
int Restore(const config::Config& cfg, const std::string& archive);
int Check(const config::Config& cfg);
int ResetAdminPassword(const config::Config& cfg, const std::string& username);

}  // namespace taruvo::cli
