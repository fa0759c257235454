#pragma once
// A file an export made, with the name the browser saves it under.
#include <string>

namespace taruvo::usecase {

struct ExportedFile {
    std::string Bytes;
    std::string FileName;
};

}  // namespace taruvo::usecase
