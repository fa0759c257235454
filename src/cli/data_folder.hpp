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
#include "repository/integrity_repository.hpp"
#include "repository/user_repository.hpp"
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

// The configured database as the operator would read it: the SQLite file's
// absolute path, or "PostgreSQL" and its URL without the password.
std::string ShownDatabase(const config::Config& cfg, const usecase::DataFolder& data);

// Refuses to work as root on a folder that belongs to another account (the
// service's): files root created there (a database log, restored uploads)
// could not be written by the server any more.
Status CheckRunningAsOwner();

// A missing database is refused rather than created, so a command run in
// the wrong folder says so.
Status DatabaseExists(const usecase::DataFolder& data);

// The existing database, opened on one connection.
Result<std::shared_ptr<storage::sqlite::Pool>> OpenExistingDatabase(const usecase::DataFolder& data);

// The repositories the operator's commands use, on the configured database:
// the existing SQLite file (a missing one is refused), or the PostgreSQL
// database of DATABASE_URL. Each works on one connection of its own.
struct OperatorDatabase {
    std::shared_ptr<repository::UserRepository> users;
    std::shared_ptr<repository::IntegrityRepository> integrity;
};
Result<OperatorDatabase> OpenOperatorDatabase(const config::Config& cfg, const usecase::DataFolder& data);

// The configured database whole, for the backup and restore commands: the
// SQLite file, which must exist, or the PostgreSQL database of DATABASE_URL,
// whose tables are made first when missing.
Result<std::shared_ptr<repository::WholeDatabase>> OpenWholeDatabase(const config::Config& cfg,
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
