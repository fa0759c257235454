/*
 * Writes the whole data set into one archive and puts such an archive back. Writing first
 * snapshots the database into the work folder, then compresses that file together with the uploads
 * folder. Restoring opens the archive and copies its database entry into a ".restoring" file
 * beside the live database. That file is prepared, swapped in, and followed by the caller's
 * callback, and only then are the uploads extracted. RestoringFiles deletes the temporary file and
 * its SQLite companions before extraction and again whenever the restore returns.
 */
#include "usecase/data_backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/backup_archive.hpp"
#include "storage/sqlite/database.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kNoDatabaseEntry =
    "Berkas backup tidak valid: berkas 'cbt.db' tidak ditemukan di dalam arsip ZIP";

// The ".restoring" file and what SQLite keeps beside it, removed in every case.
struct RestoringFiles {
    std::string path;
    // Clearing on construction removes leftovers of an interrupted restore, so no stale "-wal" or
    // "-shm" file sits beside the new copy; the destructor covers every return path.
    explicit RestoringFiles(std::string p) : path(std::move(p)) { remove(); }
    ~RestoringFiles() { remove(); }
    void remove() const {
        // The results of unlink are ignored, so suffixes that were never created cost nothing.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    }
};

Error with_message(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

}  // namespace

Result<WrittenBackup> WriteBackupArchive(const DataFolder& data, repository::WholeDatabase& database,
                                         const std::filesystem::path& work_dir, const std::string& archive_path) {
    WrittenBackup written;
    // The database as committed now; without it the archive still carries
    // the uploads.
    std::string snapshot = (work_dir / "cbt.db").string();
    if (auto taken = database.SnapshotInto(snapshot); !taken) {
        written.has_database = false;
        written.database_problem = taken.error().message;
        // Cleared so the archive step gets no database path, and the archive then carries the
        // uploads alone.
        snapshot.clear();
    }
    // A file that disappears between the walk and its compression fails the
    // archive; the second walk no longer sees it.
    Status archived = backup::WriteArchive(archive_path, snapshot, data.uploads_dir);
    // Only one retry is made; a second failure is returned, wrapped with the Indonesian message.
    if (!archived) archived = backup::WriteArchive(archive_path, snapshot, data.uploads_dir);
    if (!archived) return fail(Error::wrap("Gagal membuat arsip backup", archived.error()));
    return written;
}

Result<size_t> RestoreFromArchive(const DataFolder& data, repository::WholeDatabase& database,
                                  const std::string& archive_path,
                                  const storage::sqlite::KeptLogin& kept, const std::function<void()>& database_replaced) {
    auto archive = backup::ArchiveReader::Open(archive_path);
    if (!archive)
        return fail(with_message(ErrorKind::Invalid, "Berkas bukan format ZIP yang valid: " + archive.error().message));
    auto database_entry = archive->FindDatabase();
    if (!database_entry) return fail(with_message(ErrorKind::Invalid, kNoDatabaseEntry));
    if (auto readable = archive->CheckReadable(*database_entry); !readable)
        return fail(Error::internal("Gagal membaca cbt.db dari arsip: " + readable.error().message));

    RestoringFiles restoring(data.db_path + ".restoring");
    int fd = ::open(restoring.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(Error::internal(std::string("Gagal menulis berkas database baru: ") + std::strerror(errno)));
    Status extracted = archive->CopyEntry(*database_entry, fd);
    // A close error replaces the status only when the copy itself succeeded, so the first error is
    // the one reported.
    if (::close(fd) != 0 && extracted) extracted = fail(Error::internal(std::strerror(errno)));
    if (!extracted) return fail(Error::internal("Gagal mengekstrak database: " + extracted.error().message));

    Status replaced = storage::sqlite::PrepareRestored(restoring.path, database.LiveFile(), data.busy_timeout_ms,
                                                       storage::sqlite::EmbeddedSchema(), data.passwords, kept);
    // The swap is attempted only after PrepareRestored succeeds; either failure returns before the
    // callback runs.
    if (replaced) replaced = database.ReplaceWith(restoring.path);
    if (!replaced) return fail(Error::internal("Gagal mengganti database aktif: " + replaced.error().message));
    // The callback is optional and runs before the uploads are extracted, so a later extraction
    // failure still leaves the restored database in place.
    if (database_replaced) database_replaced();

    // Gives the number of upload files written, or the extraction's error.
    return archive->ExtractUploads(data.uploads_dir);
}

}  // namespace taruvo::usecase
