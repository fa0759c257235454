#pragma once
// multipart/form-data bodies, as browsers send file uploads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "http/types.hpp"

namespace taruvo::http {

// A form of the API has a handful of fields; a body with more parts than
// this is refused before it costs memory or time.
inline constexpr size_t kMaxFormParts = 64;

// Whether a Content-Type value names a multipart/form-data body: its media
// type (before any ';'), trimmed, compared without regard to case. This is
// the one reading of that question, for the parser and the access rules alike.
bool IsMultipartFormData(std::string_view content_type);

// The name and file name are unquoted copies; content type and data are
// views into the body.
struct MultipartPart {
    std::string name;               // the form field
    std::string filename;           // empty for plain fields
    std::string_view content_type;  // of the part, when given; points into the request body
    std::string_view data;          // points into the request body
};

class MultipartForm {
public:
    // Fails with a short reason when the request is not a well-formed
    // multipart/form-data body. The form refers to the request's body, which
    // must outlive it.
    static Result<MultipartForm> Parse(const Request& request);
    // The same, from the Content-Type value and the body it describes.
    static Result<MultipartForm> Parse(std::string_view content_type, std::string_view body);

    // The first part of that field that carries a file name.
    const MultipartPart* File(std::string_view field) const;
    // The first plain (non-file) value of that field.
    std::optional<std::string> Value(std::string_view field) const;
    const std::vector<MultipartPart>& parts() const { return parts_; }

private:
    std::vector<MultipartPart> parts_;
};

}  // namespace taruvo::http
