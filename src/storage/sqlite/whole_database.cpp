/*
 * Wraps one SQLite database file and its busy timeout as a repository::WholeDatabase, so callers
 * can copy the whole file or swap its content without knowing the engine. Snapshots and restores
 * are passed to the sqlite backup helpers with this object's path and timeout. NewWholeDatabase is
 * the only way out of this file to get one.
 */
#include "repository/whole_database.hpp"

#include "storage/sqlite/backup.hpp"
#include "storage/sqlite/repositories.hpp"

namespace taruvo::storage::sqlite {

namespace {

// A restore waits this long for running writers to let it take the
// database's write lock.
constexpr std::chrono::seconds kReplaceDeadline{30};

class sqliteWholeDatabase final : public repository::WholeDatabase {
public:
    sqliteWholeDatabase(std::string path, int busy_timeout_ms) : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms) {}

    Status SnapshotInto(const std::string& path) override { return sqlite::SnapshotInto(path_, path, busy_timeout_ms_); }
    std::string LiveFile() const override { return path_; }
    // The live file at path_ takes its content from prepared_path. The restore gets both the
    // per-statement busy timeout and the fixed kReplaceDeadline for taking the write lock.
    Status ReplaceWith(const std::string& prepared_path) override {
        return ReplaceLiveContent(path_, prepared_path, busy_timeout_ms_, kReplaceDeadline);
    }

private:
    // The same path is the snapshot source, the restore target and what LiveFile reports, so all
    // three always name one file.
    const std::string path_;
    const int busy_timeout_ms_;
};

}  // namespace

std::shared_ptr<repository::WholeDatabase> NewWholeDatabase(std::string path, int busy_timeout_ms) {
    return std::make_shared<sqliteWholeDatabase>(std::move(path), busy_timeout_ms);
}

}  // namespace taruvo::storage::sqlite
