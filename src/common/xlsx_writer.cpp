/*
 * Builds an XLSX workbook in a temporary file and returns its bytes. WriteWorkbook picks the
 * folder and creates the file with mkstemp, wrapped in a TemporaryFile. It then opens a
 * libxlsxwriter workbook on that path and lets the caller's filler add content. Closing the
 * workbook writes it out, and the file is read back through the descriptor mkstemp returned. Once
 * the file exists, every return path destroys the TemporaryFile, which closes and unlinks it.
 */
#include "common/xlsx_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <xlsxwriter.h>

namespace taruvo::xlsx {

namespace {

// A file made by mkstemp: closed and removed when this goes out of scope.
class TemporaryFile {
public:
    // Takes over the descriptor and path; copying is deleted so the file is closed and unlinked
    // exactly once.
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    const std::string& path() const { return path_; }

    // Everything in the file now, read through the descriptor mkstemp gave,
    // so it is the very file created above even if the name were replaced.
    Result<std::string> contents() const {
        struct stat status {};
        // The size comes from the descriptor at the time of the call, after workbook_close has
        // written the file.
        if (::fstat(fd_, &status) != 0) return fail(system_error("gagal membaca berkas sementara"));
        std::string bytes(static_cast<size_t>(status.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            // Reads at explicit offsets, so the descriptor's own position plays no part; short
            // reads continue, EINTR retries, and an early end stops the loop.
            ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(system_error("gagal membaca berkas sementara"));
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        // Trims the buffer if the file held fewer bytes than fstat reported.
        bytes.resize(done);
        return bytes;
    }

    // Reads errno, so it must be called straight after the failing call, before anything else can
    // change errno.
    static Error system_error(std::string_view what) {
        return Error::internal(fmt::format("{}: {}", what, std::strerror(errno)));
    }

private:
    int fd_;
    std::string path_;
};

Result<std::unique_ptr<TemporaryFile>> create_temporary_file(const std::filesystem::path& directory) {
    // mkstemp rewrites the six trailing X characters in place, so after the call `name` holds the
    // real path that is handed to TemporaryFile.
    std::string name = (directory / "taruvo-xlsx-XXXXXX").string();
    int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(TemporaryFile::system_error("gagal membuat berkas sementara"));
    return std::make_unique<TemporaryFile>(fd, std::move(name));
}

struct WorkbookFreer {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

}  // namespace

Result<std::string> WriteWorkbook(const WorkbookFiller& fill, const std::filesystem::path& temp_dir) {
    std::error_code error;
    // The error code is set only by temp_directory_path; an explicit temp_dir never fails at this
    // point.
    std::filesystem::path directory = temp_dir.empty() ? std::filesystem::temp_directory_path(error) : temp_dir;
    if (error) return fail(Error::internal("folder sementara tidak tersedia: " + error.message()));
    auto file = create_temporary_file(directory);
    if (!file) return fail(file.error());

    // libxlsxwriter's own scratch files go to the same folder.
    std::string scratch_directory = directory.string();
    lxw_workbook_options options{};
    // tmpdir points into scratch_directory, which is declared before the workbook and therefore
    // outlives it.
    options.tmpdir = scratch_directory.data();
    // The workbook targets the path of the file that already exists; nothing is written to it
    // until workbook_close.
    std::unique_ptr<lxw_workbook, WorkbookFreer> workbook(workbook_new_opt((*file)->path().c_str(), &options));
    if (!workbook) return fail(Error::internal("gagal membuat buku kerja Excel"));

    // On failure the unique_ptr frees the unwritten workbook and the temporary file is removed as
    // the function returns.
    if (auto filled = fill(workbook.get()); !filled) return fail(filled.error());
    // workbook_close frees the workbook whether or not it succeeds.
    lxw_error closed = workbook_close(workbook.release());
    // A partly written file is still unlinked by TemporaryFile.
    if (closed != LXW_NO_ERROR)
        return fail(Error::internal(fmt::format("gagal menulis buku kerja Excel: {}", lxw_strerror(closed))));
    return (*file)->contents();
}

}  // namespace taruvo::xlsx
