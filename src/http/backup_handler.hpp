#pragma once
// The whole data set as one archive: the database and the uploads folder,
// saved and put back while the server runs.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "repository/whole_database.hpp"
#include "http/call.hpp"
#include "usecase/data_backup.hpp"

namespace taruvo::http {

class BackupHandler {
public:
    // `database_replaced` runs right after a restore's swap: the SQLite
    // engine renews its connections there, so none keeps using statements
    // prepared for the old content.
    BackupHandler(usecase::DataFolder data, std::shared_ptr<repository::WholeDatabase> database,
                  std::function<void()> database_replaced)
        : data_(std::move(data)), database_(std::move(database)), database_replaced_(std::move(database_replaced)) {}

    Response BackupDatabase(Call& call);
    Response RestoreDatabase(Call& call);

private:
    Response restore_from(const std::string& archive_path, Call& call);

    usecase::DataFolder data_;
    std::shared_ptr<repository::WholeDatabase> database_;
    std::function<void()> database_replaced_;
    // Two restores at once would share the ".restoring" file.
    std::mutex restore_mutex_;
};

}  // namespace taruvo::http
