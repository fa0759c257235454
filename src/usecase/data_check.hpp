#pragma once
// The health of a stopped server's data folder: SQLite's integrity and
// foreign-key checks, and the pictures and snapshots the database points at
// that are missing from the uploads folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "repository/integrity_repository.hpp"

namespace taruvo::usecase {

struct MissingUpload {
    std::string owner;    // where the address is kept, e.g. "soal #12"
    std::string address;  // as stored, e.g. "/uploads/img_1700000000_0042.png"
};

struct DataCheckReport {
    std::vector<std::string> integrity_problems;
    std::vector<std::string> foreign_key_problems;
    std::vector<MissingUpload> missing_uploads;
    size_t checked_addresses = 0;

    bool healthy() const {
        return integrity_problems.empty() && foreign_key_problems.empty() && missing_uploads.empty();
    }
};

// Every "/uploads/<path>" address in a text (HTML, JSON or a plain address),
// each as "/uploads/<path>", in order of appearance, without repeats. The
// path ends at a quote, a bracket, blank space, a backslash, '?' or '#'.
std::vector<std::string> UploadAddressesIn(std::string_view text);

// A database SQLite cannot even read fails as a whole.
Result<DataCheckReport> CheckDataFolder(repository::IntegrityRepository& repository,
                                        const std::filesystem::path& uploads_dir);

}  // namespace taruvo::usecase
