#pragma once
// Plain HTTP when the server speaks HTTPS: where a request is sent instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.hpp"

namespace taruvo::http {

// Said when a plain HTTP request cannot be sent on (no usable Host header).
inline constexpr const char* kHttpsOnly = "Server ini memakai HTTPS. Buka alamatnya dengan https://";

// Where a plain HTTP request is sent (308; the browser keeps the method and
// body): the same host and target over HTTPS on `https_port`. nullopt when
// the request names no host that can stand in an address (answered 400
// with kHttpsOnly).
std::optional<std::string> HttpsLocation(const Request& request, uint16_t https_port);

// Whether a path is one of `paths`: an exact path, or under a prefix that ends in '/'.
bool PathListed(std::string_view path, const std::vector<std::string>& paths);

}  // namespace taruvo::http
