#pragma once
// Answers for one file's content: conditional requests, byte ranges and the
// pre-compressed gzip variant.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <memory>

#include "http/types.hpp"

namespace taruvo::http {

struct FileContent {
    std::string_view data;                 // content held in memory, or
    std::shared_ptr<FileBody> disk;        // an open file of disk_size bytes
    int64_t disk_size = 0;
    std::string content_type;
    std::string etag;                      // with its quotes
    std::string_view gzip_data;            // empty when there is no variant
    std::optional<int64_t> last_modified;  // unix seconds, for files on disk
};

Response ServeContent(const Request& request, const FileContent& file);

// "Mon, 02 Jan 2006 15:04:05 GMT"
std::string FormatHTTPDate(int64_t unix_seconds);
std::optional<int64_t> ParseHTTPDate(std::string_view text);

}  // namespace taruvo::http
