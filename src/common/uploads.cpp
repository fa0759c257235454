/*
 * Writes uploaded data into new files without ever replacing one that exists. WriteNewFile creates
 * the file exclusively and removes it again if writing or closing fails. SaveWithGeneratedName
 * prepares the directory and keeps drawing names until WriteNewFile succeeds, fails for a reason
 * other than a taken name, or the attempts run out.
 */
#include "common/uploads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "common/random.hpp"

namespace taruvo::uploads {

namespace {
constexpr int kNameAttempts = 50;

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        // A write interrupted by a signal is retried, and a short write loops on the rest of the
        // data.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

std::expected<void, WriteError> WriteNewFile(const std::filesystem::path& path, std::string_view data, int mode) {
    // O_EXCL makes creation fail with EEXIST when the name is taken, which is what sets
    // WriteError::exists; the process umask still trims mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        int cause = errno;
        return std::unexpected(WriteError{cause == EEXIST, SaveStage::CreateFile,
                                          fmt::format("open {}: {}", path.string(), std::strerror(cause))});
    }
    bool written = write_all(fd, data);
    // errno is saved before close, which may overwrite it; a close failure is reported only when
    // the write itself succeeded.
    int cause = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (!written) {
        ::unlink(path.c_str());
        return std::unexpected(
            WriteError{false, SaveStage::Write, fmt::format("write {}: {}", path.string(), std::strerror(cause))});
    }
    return {};
}

std::expected<std::string, SaveError> SaveWithGeneratedName(const std::filesystem::path& directory,
                                                            std::string_view prefix, std::string_view extension,
                                                            std::string_view data) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return std::unexpected(SaveError{SaveStage::CreateDirectory, ec.message()});
    // Applied also when the directory existed already.
    std::filesystem::permissions(directory,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ec);

    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The {:04} pads the random draw, so a draw of 42 appears as 0042.
        std::string name = fmt::format("{}_{}_{:04}{}", prefix, static_cast<long long>(std::time(nullptr)),
                                       random::uniform(10000), extension);
        // Two uploads in the same second that draw the same number must not
        // replace each other's file: an existing name draws again.
        auto written = WriteNewFile(directory / name, data, 0666);
        if (written) return name;
        if (written.error().exists) continue;
        // Any other failure ends the loop at once, passing on the stage and message of that write.
        return std::unexpected(SaveError{written.error().stage, written.error().message});
    }
    return std::unexpected(SaveError{SaveStage::CreateFile, "no free file name"});
}

}  // namespace taruvo::uploads
