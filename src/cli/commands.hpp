#pragma once
// The operator's commands. Each returns the process's exit status: 0 when
// it did its work, non-zero after saying on standard error why not.
#include <string>
#include <vector>

#include "config/config.hpp"

namespace taruvo::cli {

// Runs the server until SIGINT or SIGTERM.
int Serve(const config::Config& cfg);
// `archive` is where the operator asked for it, already absolute.
int Backup(const config::Config& cfg, const std::string& archive);
int Restore(const config::Config& cfg, const std::string& archive);
int Check(const config::Config& cfg);
int ResetAdminPassword(const config::Config& cfg, const std::string& username);

struct TlsSetupRequest {
    std::vector<std::string> names;      // DNS names students type
    std::vector<std::string> addresses;  // IP addresses students type
    bool new_authority = false;          // replace the school's CA even when tls/ has one
};
// The school's CA (kept when there is one) and a server certificate in tls/.
int TlsSetup(const config::Config& cfg, const TlsSetupRequest& request);

}  // namespace taruvo::cli
