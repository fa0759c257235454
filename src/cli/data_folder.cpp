/*
 * Helpers shared by the operator commands. They name the data folder's database and uploads paths
 * relative to the working directory, show paths and databases in messages, refuse a root user in a
 * folder owned by someone else, and open the database. Each opener chooses between the SQLite file
 * and PostgreSQL by whether cfg.DatabaseURL is empty. Also here: a probe for a server on a local
 * port, and the single way commands report failure.
 */
#include "cli/data_folder.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/postgres/migrate.hpp"
#include "storage/postgres/repositories.hpp"
#include "storage/sqlite/repositories.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace taruvo::cli {

namespace {
// One connection is all a command needs; it lives for the command.
constexpr std::chrono::hours kConnectionLifetime{1};
}  // namespace

// An empty DBPath becomes "cbt.db", and uploads is always "uploads"; both are relative, so they
// resolve against the current working directory.
usecase::DataFolder DataFolderOf(const config::Config& cfg) {
    return {.db_path = cfg.DBPath.empty() ? "cbt.db" : cfg.DBPath,
            .uploads_dir = "uploads",
            .busy_timeout_ms = cfg.BusyTimeout,
            .passwords = cfg.Passwords};
}

// Absolute and normalized, e.g. "./uploads" run in /var/lib/taruvo gives
// "/var/lib/taruvo/uploads"; if the absolute path cannot be formed, the text is returned as given.
std::string Shown(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// A PostgreSQL database is shown through config::RedactedDatabaseURL, never as the raw
// DATABASE_URL.
std::string ShownDatabase(const config::Config& cfg, const usecase::DataFolder& data) {
    return cfg.DatabaseURL.empty() ? Shown(data.db_path) : "PostgreSQL " + config::RedactedDatabaseURL(cfg.DatabaseURL);
}

// Refuses only when the effective user is root and "." belongs to another user; a failed stat or a
// root-owned folder lets the command run. The advice names the owner, or the numeric uid when
// there is no passwd entry for it.
Status CheckRunningAsOwner() {
    if (::geteuid() != 0) return {};
    struct stat folder{};
    if (::stat(".", &folder) != 0 || folder.st_uid == 0) return {};
    const passwd* owner = ::getpwuid(folder.st_uid);
    const std::string name = owner ? owner->pw_name : std::to_string(folder.st_uid);
    return fail(Error::invalid(fmt::format(
        "folder data {} milik pengguna '{}'; jalankan perintah ini sebagai pengguna itu, misalnya: "
        "runuser -u {} -- taruvo --data-dir {} ...",
        Shown("."), name, name, Shown("."))));
}

// Any error while checking counts as not found, as does a path that exists but is not a regular
// file.
Status DatabaseExists(const usecase::DataFolder& data) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(data.db_path, ec)) return {};
    return fail(Error::invalid(fmt::format(
        "database {} tidak ditemukan; jalankan perintah ini di folder data server (misalnya /var/lib/taruvo) "
        "atau beri --data-dir FOLDER",
        Shown(data.db_path))));
}

// For SQLite the file must already exist. For PostgreSQL a one-connection pool is made with no
// migration, unlike OpenWholeDatabase.
Result<OperatorDatabase> OpenOperatorDatabase(const config::Config& cfg, const usecase::DataFolder& data) {
    if (cfg.DatabaseURL.empty()) {
        auto pool = OpenExistingDatabase(data);
        if (!pool) return fail(pool.error());
        return OperatorDatabase{.users = storage::sqlite::NewUserRepository(*pool),
                                .integrity = storage::sqlite::NewIntegrityRepository(*pool)};
    }
    auto pool = std::make_shared<storage::postgres::Pool>(cfg.DatabaseURL, 1);
    return OperatorDatabase{.users = storage::postgres::NewUserRepository(pool),
                            .integrity = storage::postgres::NewIntegrityRepository(pool)};
}

Result<std::shared_ptr<repository::WholeDatabase>> OpenWholeDatabase(const config::Config& cfg,
                                                                     const usecase::DataFolder& data) {
    if (cfg.DatabaseURL.empty()) {
        if (auto exists = DatabaseExists(data); !exists) return fail(exists.error());
        return storage::sqlite::NewWholeDatabase(data.db_path, data.busy_timeout_ms);
    }
    // A database that has never seen a server gets its tables first, as a
    // first start makes them, so a restore has something to replace.
    auto connection = storage::postgres::Connection::Open(cfg.DatabaseURL);
    if (!connection) return fail(Error::wrap("Gagal terhubung ke PostgreSQL", connection.error()));
    if (auto migrated = storage::postgres::Migrate(**connection, storage::postgres::EmbeddedSchema(), cfg.Passwords);
        !migrated)
        return fail(Error::wrap("Gagal menyiapkan tabel di PostgreSQL", migrated.error()));
    auto pool = std::make_shared<storage::postgres::Pool>(cfg.DatabaseURL, 1);
    return storage::postgres::NewWholeDatabase(pool, data.busy_timeout_ms, data.passwords);
}

// One connection with a lifetime of an hour, enough for a single command.
Result<std::shared_ptr<storage::sqlite::Pool>> OpenExistingDatabase(const usecase::DataFolder& data) {
    if (auto exists = DatabaseExists(data); !exists) return fail(exists.error());
    return std::make_shared<storage::sqlite::Pool>(data.db_path, data.busy_timeout_ms, 1, kConnectionLifetime);
}

bool ServerAnswers(const std::string& port) {
    int number = 0;
    try {
        number = std::stoi(port);
    } catch (const std::exception&) {
        return false;
    }
    if (number <= 0 || number > 65535) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(number));
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Writes "taruvo: message" to standard error and returns kFailed, so a command can end with
// "return Complain(...)".
int Complain(std::string_view message) {
    fmt::print(stderr, "taruvo: {}\n", message);
    return kFailed;
}

}  // namespace taruvo::cli
