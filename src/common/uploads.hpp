#pragma once
// Files the server writes into the uploads folder under generated names.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace taruvo::uploads {

// Why a save failed, so callers can pick their own message.
enum class SaveStage { CreateDirectory, CreateFile, Write };

struct SaveError {
    SaveStage stage;
    std::string cause;
};

struct WriteError {
    bool exists = false;   // the name is taken
    SaveStage stage = SaveStage::CreateFile;
    std::string message;   // names the path and the cause
};

// Creates `path` (never replacing an existing file) with `data` and the
// given permissions; on failure no partial file is left.
std::expected<void, WriteError> WriteNewFile(const std::filesystem::path& path, std::string_view data, int mode);

// Writes `data` into `directory` (created with its parents when missing,
// rwxr-xr-x) as "<prefix>_<unix seconds>_<4 random digits><extension>".
// A name that exists already is never overwritten: another random number is
// drawn. A failed write leaves no partial file. Returns the file name.
std::expected<std::string, SaveError> SaveWithGeneratedName(const std::filesystem::path& directory,
                                                            std::string_view prefix, std::string_view extension,
                                                            std::string_view data);

}  // namespace taruvo::uploads
