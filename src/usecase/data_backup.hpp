#pragma once
// The whole data set as one archive (the database and the uploads folder):
// written and put back the same way by the backup routes and by the
// `taruvo backup` and `taruvo restore` commands.
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "config/config.hpp"
#include "repository/whole_database.hpp"
#include "storage/sqlite/backup.hpp"

namespace taruvo::usecase {

// Where the server keeps its data, relative to its working directory.
struct DataFolder {
    std::string db_path = "cbt.db";
    std::filesystem::path uploads_dir = "uploads";
    int busy_timeout_ms = 5000;
    // For the upgrade steps a restored file goes through.
    config::DefaultPasswords passwords;
};

struct WrittenBackup {
    // False when the database could not be copied; the archive then holds
    // the uploads alone, and `database_problem` says why.
    bool has_database = true;
    std::string database_problem;
};

// Writes the archive to archive_path (replaced if it exists), with the
// database copied as a SQLite file into work_dir (an existing private
// folder) first, so writers are never blocked. Nothing is held in memory.
Result<WrittenBackup> WriteBackupArchive(const DataFolder& data, repository::WholeDatabase& database,
                                         const std::filesystem::path& work_dir, const std::string& archive_path);

// Puts an archive back: the database is found, checked whole, brought to the
// current schema and swapped in as one transaction, then the upload entries
// are written inside the uploads folder. A refused archive (not a ZIP, no
// database) is Invalid; anything else that fails is Internal; in both cases
// the live data is untouched. `database_replaced` runs right after the swap
// (the server renews its connections there). Returns the number of upload
// files written.
Result<size_t> RestoreFromArchive(const DataFolder& data, repository::WholeDatabase& database,
                                  const std::string& archive_path,
                                  const storage::sqlite::KeptLogin& kept, const std::function<void()>& database_replaced);

}  // namespace taruvo::usecase
