#pragma once
// What the operator commands share: the data folder the server would use in
// the working directory, its database opened without a server, and the
// printing of what was done or why not.
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/error.hpp"
#include "config/config.hpp"
#include "repository/whole_database.hpp"
#include "storage/sqlite/pool.hpp"
#include "usecase/data_backup.hpp"

namespace taruvo::cli {

// Exit status of a command that could not do its work.
inline constexpr int kFailed = 1;

// The database and uploads folder named by the configuration, as the server
// opens them from its working directory.
usecase::DataFolder DataFolderOf(const config::Config& cfg);

// The path as the operator would read it: absolute.
std::string Shown(const std::string& path);

// Refuses to work as root on a folder that belongs to another account (the
// service's): files root created there (a database log, restored uploads)
// could not be written by the server any more.
Status CheckRunningAsOwner();

// A missing database is refused rather than created, so a command run in
// the wrong folder says so.
Status DatabaseExists(const usecase::DataFolder& data);

// The existing database, opened on one connection.
Result<std::shared_ptr<storage::sqlite::Pool>> OpenExistingDatabase(const usecase::DataFolder& data);

// The configured database whole, for the backup and restore commands.
std::shared_ptr<repository::WholeDatabase> OpenWholeDatabase(const config::Config& cfg,
                                                             const usecase::DataFolder& data);

// Whether something answers on the server's port on this machine.
bool ServerAnswers(const std::string& port);

template <typename... Args>
void Say(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stdout, "{}\n", fmt::format(format, std::forward<Args>(args)...));
    std::fflush(stdout);
}

// Prints "taruvo: <message>" on standard error; returns kFailed.
int Complain(std::string_view message);

}  // namespace taruvo::cli
