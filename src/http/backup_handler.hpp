#pragma once
// The whole data set as one archive: the database and the uploads folder,
// saved and put back while the server runs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "storage/sqlite/pool.hpp"
#include "http/call.hpp"
#include "usecase/data_backup.hpp"

namespace taruvo::http {

class BackupHandler {
public:
    // The pool is renewed after a restore, so no connection keeps using
    // statements prepared for the old content.
    BackupHandler(usecase::DataFolder data, std::shared_ptr<storage::sqlite::Pool> pool)
        : data_(std::move(data)), pool_(std::move(pool)) {}

    Response BackupDatabase(Call& call);
    Response RestoreDatabase(Call& call);

private:
    Response restore_from(const std::string& archive_path, Call& call);

    usecase::DataFolder data_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
    // Two restores at once would share the ".restoring" file.
    std::mutex restore_mutex_;
};

}  // namespace taruvo::http
