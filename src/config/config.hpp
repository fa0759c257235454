#pragma once
// Configuration from the environment, read once at start-up.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace taruvo::config {

// The version text built into the program; health and public settings always
// report this one, whatever APP_VERSION says.
inline constexpr const char* kBuiltInVersion = TARUVO_VERSION;

struct DefaultPasswords {
    std::string admin = "guava738";
    std::string officer = "palung640";
    std::string student = "907518";
};

struct Config {
    std::string Port = "8080";
    std::string DBPath = "cbt.db";
    // A PostgreSQL database (a libpq URL or connection string) instead of
    // the SQLite file: for a central service where several processes share
    // one database. Empty: SQLite on DBPath.
    std::string DatabaseURL;
    // Connections each process keeps to PostgreSQL at most.
    int DatabaseConnections = 16;
    int BusyTimeout = 5000;  // milliseconds
    // An answer is acknowledged once it is on disk (safe from a power cut),
    // not only once it is in the file (safe from a crash of the process).
    bool SyncAnswers = true;
    // When set, the port listened on is written here at start (APP_PORT=0
    // lets the system pick a free one).
    std::string PortFile;
    // The front door's limits (see http::ServerOptions).
    size_t MaxConnections = 0;  // 0: as many as the descriptor limit allows
    size_t MaxConnectionsPerAddress = 1000;  // 0: no limit
    size_t BodyMemoryMB = 256;
    // HTTPS: a certificate chain and its key (PEM files). With both set the
    // port speaks HTTPS; with neither, plain HTTP as always.
    std::string TLSCertFile;
    std::string TLSKeyFile;
    // With HTTPS: a second port for plain HTTP that sends browsers on to
    // HTTPS (and serves the certificate page). Empty: none.
    std::string HTTPRedirectPort;
    std::string Environment = "production";
    std::string Version = kBuiltInVersion;
    DefaultPasswords Passwords;
};

// Looks a variable up; nullopt when unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

Config LoadConfig();
Config LoadConfig(const EnvLookup& lookup);

// The database URL as a log may show it: any password replaced by "***",
// in the URL form (postgresql://user:secret@host/db, ?password=secret) and
// in the key=value form (password=secret).
std::string RedactedDatabaseURL(std::string_view url);

}  // namespace taruvo::config
