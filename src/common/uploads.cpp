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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

std::expected<std::string, SaveError> SaveWithGeneratedName(const std::filesystem::path& directory,
                                                            std::string_view prefix, std::string_view extension,
                                                            std::string_view data) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return std::unexpected(SaveError{SaveStage::CreateDirectory, ec.message()});
    std::filesystem::permissions(directory,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ec);

    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = fmt::format("{}_{}_{:04}{}", prefix, static_cast<long long>(std::time(nullptr)),
                                       random::uniform(10000), extension);
        std::filesystem::path path = directory / name;
        // O_EXCL: two uploads in the same second that draw the same number
        // must not replace each other's file.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(SaveError{SaveStage::CreateFile, fmt::format("open {}: {}", path.string(), std::strerror(errno))});
        }
        bool written = write_all(fd, data);
        int write_errno = errno;
        bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(path.c_str());
            return std::unexpected(SaveError{SaveStage::Write, fmt::format("write {}: {}", path.string(),
                                                                           std::strerror(written ? errno : write_errno))});
        }
        return name;
    }
    return std::unexpected(SaveError{SaveStage::CreateFile, "no free file name"});
}

}  // namespace taruvo::uploads
