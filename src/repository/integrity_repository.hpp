#pragma once
// What the `taruvo check` command reads: SQLite's own checks of the file and
// every text that may point at a file in the uploads folder.
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"

namespace taruvo::repository {

// A stored text that may hold "/uploads/..." addresses, and where it is kept
// ("soal #12", "snapshot #3", "pengaturan app_logo").
struct StoredText {
    std::string owner;
    std::string text;
};

class IntegrityRepository {
public:
    virtual ~IntegrityRepository() = default;
    // The lines of PRAGMA integrity_check; empty when the file is whole.
    virtual Result<std::vector<std::string>> IntegrityProblems(const Context& ctx) = 0;
    // One line per row of PRAGMA foreign_key_check.
    virtual Result<std::vector<std::string>> ForeignKeyProblems(const Context& ctx) = 0;
    // Question texts and options, snapshot addresses and settings values.
    virtual Result<std::vector<StoredText>> TextsReferringToUploads(const Context& ctx) = 0;
};

}  // namespace taruvo::repository
