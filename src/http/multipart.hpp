#pragma once
// multipart/form-data bodies, as browsers send file uploads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "http/types.hpp"

namespace taruvo::http {

struct MultipartPart {
    std::string name;          // the form field
    std::string filename;      // empty for plain fields
    std::string content_type;  // of the part, when given
    std::string_view data;     // points into the request body
};

class MultipartForm {
public:
    // Fails with a short reason when the request is not a well-formed
    // multipart/form-data body. The form refers to the request's body, which
    // must outlive it.
    static Result<MultipartForm> Parse(const Request& request);

    // The first part of that field that carries a file name.
    const MultipartPart* File(std::string_view field) const;
    // The first plain (non-file) value of that field.
    std::optional<std::string> Value(std::string_view field) const;
    const std::vector<MultipartPart>& parts() const { return parts_; }

private:
    std::vector<MultipartPart> parts_;
};

}  // namespace taruvo::http
