#pragma once
// File downloads: exports and templates the browser saves under a name.
#include <string>
#include <string_view>

#include "http/types.hpp"

namespace taruvo::http {

// `attachment; filename="<name>"` with the name quoted safely: quotes and
// backslashes are escaped, and so is every control character or byte that
// is not UTF-8 (\n, \x01, \u2028...), so no name can end or add a header.
std::string AttachmentDisposition(std::string_view file_name);

// A 200 answer carrying the file as an attachment of that name.
Response FileDownload(std::string bytes, std::string_view content_type, std::string_view file_name);

inline constexpr std::string_view kCSVContentType = "text/csv; charset=utf-8";
inline constexpr std::string_view kXLSXContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

}  // namespace taruvo::http
