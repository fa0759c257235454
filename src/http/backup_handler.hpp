#pragma once
// The whole data set as one archive: the database and the uploads folder,
// saved and put back while the server runs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "config/config.hpp"
#include "database/pool.hpp"
#include "http/call.hpp"

namespace taruvo::http {

struct BackupOptions {
    std::string db_path = "cbt.db";
    std::filesystem::path uploads_dir = "uploads";
    int busy_timeout_ms = 5000;
    // For the upgrade steps a restored file goes through.
    config::DefaultPasswords passwords;
};

class BackupHandler {
public:
    // The pool is renewed after a restore, so no connection keeps using
    // statements prepared for the old content.
    BackupHandler(BackupOptions options, std::shared_ptr<database::Pool> pool)
        : options_(std::move(options)), pool_(std::move(pool)) {}

    Response BackupDatabase(Call& call);
    Response RestoreDatabase(Call& call);

private:
    Response restore_from(const std::string& archive_path, Call& call);

    BackupOptions options_;
    std::shared_ptr<database::Pool> pool_;
    // Two restores at once would share the ".restoring" file.
    std::mutex restore_mutex_;
};

}  // namespace taruvo::http
