#pragma once
// gzip for text answers.
#include <string>
#include <string_view>

#include "http/types.hpp"

namespace taruvo::http {

inline constexpr size_t kGzipMinimumSize = 1024;

std::string GzipCompress(std::string_view data, int level);
bool IsCompressibleType(std::string_view content_type);
bool AcceptsGzip(const Request& request);

}  // namespace taruvo::http
