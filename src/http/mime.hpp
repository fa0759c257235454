#pragma once
#include <string>
#include <string_view>

namespace taruvo::http {

// Content type from the file name's extension; when the extension tells
// nothing, from the first bytes of the content.
std::string ContentTypeFor(std::string_view file_name, std::string_view content);

}  // namespace taruvo::http
