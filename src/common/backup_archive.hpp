#pragma once
// The backup archive on disk: written from a database snapshot and the
// uploads folder without holding either in memory, and read back entry by
// entry, with every upload entry kept inside the uploads folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

struct zip;

namespace taruvo::backup {

// The database's name inside the archive, whatever the live file is called.
inline constexpr std::string_view kDatabaseEntry = "cbt.db";

// Writes the archive to archive_path (replaced if it exists): the database
// file as "cbt.db" when database_file is not empty, then every regular file
// below uploads_dir as "uploads/<relative path>", in the order of a lexical
// walk, each with its modification time. Files that cannot be read are left
// out. Nothing is held in memory: libzip reads each file while writing.
Status WriteArchive(const std::string& archive_path, const std::string& database_file,
                    const std::filesystem::path& uploads_dir);

// Whether an entry name is the database: its base name, after the last
// separator ('/' or '\', which archives made on Windows use), is "cbt.db".
bool IsDatabaseEntry(std::string_view name);

// Where an upload entry belongs below the uploads folder, as path segments:
// backslashes count as separators, "." and ".." are resolved lexically, and
// a name that does not begin with "uploads/" or that would leave the folder
// (".." too far, an absolute path) gives nullopt. An empty list is the
// folder itself.
std::optional<std::vector<std::string>> UploadEntryPath(std::string_view name);

// An archive opened read-only from a file.
class ArchiveReader {
public:
    // Not a ZIP: Invalid, with libzip's reason.
    static Result<ArchiveReader> Open(const std::string& path);
    ArchiveReader(ArchiveReader&& other) noexcept : archive_(other.archive_) { other.archive_ = nullptr; }
    ArchiveReader& operator=(ArchiveReader&&) = delete;
    ~ArchiveReader();

    // The index of the first database entry.
    std::optional<uint64_t> FindDatabase() const;
    // Whether the entry can be opened for reading (not encrypted, a known
    // compression method); the reason when not.
    Status CheckReadable(uint64_t index) const;
    // Copies an entry's content into the open descriptor, in pieces.
    Status CopyEntry(uint64_t index, int fd) const;
    // Extracts every upload entry below uploads_dir (created when missing):
    // folders with their parents (rwxr-xr-x), files replaced as a whole
    // (rw-rw-rw- before the umask). Entries outside the folder, symbolic
    // links and entries that fail are skipped; files the archive does not
    // hold stay. Returns the number of files written.
    size_t ExtractUploads(const std::filesystem::path& uploads_dir) const;

private:
    explicit ArchiveReader(::zip* archive) : archive_(archive) {}
    ::zip* archive_;
};

}  // namespace taruvo::backup
