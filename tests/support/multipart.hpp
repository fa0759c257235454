#pragma once
// A multipart/form-data body holding one file, as a browser's upload form
// sends it.
#include <string>

namespace taruvo::test {

inline constexpr const char* kFormBoundary = "b0undary";
inline const std::string kFormContentType = std::string("multipart/form-data; boundary=") + kFormBoundary;

inline std::string MultipartFile(const std::string& field, const std::string& filename, const std::string& data,
                                 const std::string& content_type = "application/octet-stream",
                                 const std::string& boundary = kFormBoundary) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: " + content_type + "\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

}  // namespace taruvo::test
