#pragma once
// Whole-file operations on the database for backup and restore: a snapshot
// taken through SQLite while the server keeps writing, and the replacement of
// the live content by a restored file, coordinated by SQLite with every open
// connection. Never a byte-for-byte copy of a file in use.
#include <chrono>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "config/config.hpp"

namespace taruvo::storage::sqlite {

// Writes a consistent copy of what was committed in the live database
// (including what still lies in the write-ahead log) to target_path, which
// must not exist yet. Runs on a connection of its own.
Status SnapshotInto(const std::string& live_path, const std::string& target_path, int busy_timeout_ms);

// The login kept across a restore: the restoring administrator's credential
// (its SHA-256), re-attached to the account of the same user name in the
// restored data when that account is staff.
struct KeptLogin {
    std::string token_hash;
    std::string username;
    std::chrono::seconds lifetime;
};

// Makes a restored file (a private copy, not yet live) fit to replace the
// live database: checks that SQLite reads it whole, gives it the live file's
// page size (live_path empty: no live file, nothing to match), brings it to
// the current schema with the upgrade steps, and replaces its logins by the
// one kept (restored logins are not trusted).
Status PrepareRestored(const std::string& restored_path, const std::string& live_path, int busy_timeout_ms,
                       std::string_view schema_text, const config::DefaultPasswords& passwords,
                       const KeptLogin& kept);

// Copies the restored file into the live database with SQLite's online
// backup, as one write transaction: open connections see either the old
// content or the new one, never a mixture. Waits for running writers up to
// `deadline`.
Status ReplaceLiveContent(const std::string& live_path, const std::string& restored_path, int busy_timeout_ms,
                          std::chrono::seconds deadline);

}  // namespace taruvo::storage::sqlite
