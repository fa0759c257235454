#pragma once
// The client's address and the LAN-only admission of students.
#include <string>

#include "common/error.hpp"
#include "http/types.hpp"
#include "repository/settings_repository.hpp"

namespace taruvo::http {

inline constexpr const char* kDefaultAllowedPrefixes = "192.168.,10.,172.16.,127.0.0.1,::1";

// Proxy headers count only when the connection comes from this machine
// (a reverse proxy beside the server); anyone else could forge them.
std::string GetClientIP(const Request& request);

// The address a new exam session records: the first X-Forwarded-For entry
// from a proxy on this machine, else the connection's "host:port".
std::string GetSessionClientAddress(const Request& request);

// Admits everyone unless lan_only_mode begins with '1'; then only loopback
// and addresses that begin with one of the allowed prefixes. A refusal is a
// Forbidden error carrying the message for the user.
Status CheckLANRestriction(const Request& request, const repository::SettingsMap& settings);

}  // namespace taruvo::http
