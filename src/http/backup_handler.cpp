/*
 * Serves the backup download and the restore upload. A backup is written into a private temporary
 * folder and sent from an open descriptor, so the folder can be removed as soon as the handler
 * returns. A restore first copies the uploaded zip into its own temporary file and frees the
 * request's spooled body, then runs under a mutex so only one restore proceeds at a time. The
 * login of the administrator restoring is carried into the restored accounts.
 */
#include "http/backup_handler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "http/access.hpp"
#include "http/download.hpp"
#include "http/envelope.hpp"
#include "usecase/auth_usecase.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kRestored =
    "Database dan berkas CBT berhasil dipulihkan dari arsip backup. Halaman akan dimuat ulang.";

// Falls back to /tmp when the system reports no temporary directory.
std::filesystem::path temp_directory() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

// taruvo_backup_20260302_081500.zip, in the server's local time.
std::string archive_name() {
    // The offset is added before the civil conversion, so the name shows local wall-clock time,
    // not UTC.
    Timestamp now = now_local();
    CivilTime t = civil_from_unix(now.unix_seconds + now.offset_seconds);
    return fmt::format("taruvo_backup_{:04}{:02}{:02}_{:02}{:02}{:02}.zip", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

// A private folder for the snapshot and the archive, removed with this
// object whatever happens.
struct WorkFolder {
    std::filesystem::path path;
    WorkFolder() {
        std::string pattern = (temp_directory() / "taruvo_backup_XXXXXX").string();
        // mkdtemp fills in the X's in place; on failure path stays empty, which BackupDatabase
        // reports and the destructor skips.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~WorkFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// The uploaded archive as a temporary file, closed and removed when the
// request ends.
struct TemporaryFile {
    int fd = -1;
    std::string path;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Loops until every byte is written, since write may take only part; an interrupted call is
// retried, and a write of zero bytes is reported as a full disk.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(Error::internal(written < 0 ? std::strerror(errno) : "disk penuh"));
        data.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// Must be read right after the failing call, before close or anything else can change errno;
// BackupDatabase saves it first for that reason.
std::string errno_text() { return std::strerror(errno); }

}  // namespace

Response BackupHandler::BackupDatabase(Call& call) {
    WorkFolder work;
    if (work.path.empty()) return JSONError(500, "Gagal membuat berkas sementara: " + errno_text());

    // The archive is built in a file, not in memory, and sent from there.
    std::string archive_path = (work.path / "archive.zip").string();
    auto written = usecase::WriteBackupArchive(data_, *database_, work.path, archive_path);
    if (!written) return JSONError(500, written.error().message);
    // A failed database snapshot does not stop the download; the archive goes out without the
    // database, and the reason is logged.
    if (!written->has_database) log::warn("Backup without database: snapshot failed: {}", written->database_problem);

    int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::string reason = errno_text();
        if (fd >= 0) ::close(fd);
        return JSONError(500, "Gagal membuat arsip backup: " + reason);
    }
    // The open descriptor keeps the file readable after the folder is removed.
    auto body = std::make_shared<FileBody>(fd);
    // The length comes from fstat on the same descriptor, so it matches the file actually sent.
    body->length = st.st_size;

    Response w;
    w.status = 200;
    w.headers.set("Content-Type", "application/zip");
    w.headers.set("Content-Disposition", AttachmentDisposition(archive_name()));
    w.file = std::move(body);
    return w;
}

Response BackupHandler::RestoreDatabase(Call& call) {
    const Result<MultipartForm>& form = call.form();
    if (!form) return JSONError(400, "Gagal memproses berkas zip: " + form.error().message);
    const MultipartPart* upload = form->File("backup_file");
    if (!upload) return JSONError(400, "File 'backup_file' (.zip) wajib diunggah");

    TemporaryFile archive;
    std::string pattern = (temp_directory() / "cbt_restore_XXXXXX.zip").string();
    // The 4 keeps the ".zip" suffix after the random part of the name.
    archive.fd = ::mkstemps(pattern.data(), 4);
    if (archive.fd < 0) return JSONError(500, "Gagal membuat berkas sementara: " + errno_text());
    archive.path = pattern;
    if (auto saved = write_all(archive.fd, upload->data); !saved)
        return JSONError(500, "Gagal menyimpan berkas sementara: " + saved.error().message);
    // From here on the archive is read from its own file.
    if (call.request.spooled_body) call.request.spooled_body->release_pages();

    // The lock is held through the whole restore, so a second upload waits rather than restoring
    // over the first.
    std::lock_guard lock(restore_mutex_);
    return restore_from(archive.path, call);
}

Response BackupHandler::restore_from(const std::string& archive_path, Call& call) {
    // Restored logins are not trusted: only the administrator restoring
    // stays signed in, by the same user name in the restored accounts.
    const storage::sqlite::KeptLogin kept{crypto::sha256_hex(CredentialFrom(call.request)),
                                   call.user ? call.user->Username : std::string(),
                                   std::chrono::duration_cast<std::chrono::seconds>(usecase::kLoginLifetime)};
    auto files = usecase::RestoreFromArchive(data_, *database_, archive_path, kept, database_replaced_);
    // Invalid archives answer 400, every other failure 500.
    if (!files) return JSONError(files.error().kind == ErrorKind::Invalid ? 400 : 500, files.error().message);
    log::info("Database restored from a backup archive by {} ({} upload files written)",
              call.user ? call.user->Username : "?", *files);
    return JSONResponse(200, Success(kRestored));
}

}  // namespace taruvo::http
