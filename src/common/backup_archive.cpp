#include "common/backup_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zip.h>

#include <fmt/format.h>

#include "common/random.hpp"

namespace taruvo::backup {

namespace {

// Entries are copied in pieces of this size: never a whole file in memory.
constexpr size_t kCopyPiece = 64 * 1024;
// Upload files are mostly pictures, compressed already: the fastest level
// of Deflate costs little and gains as much as any. The database compresses
// well and gets the default level.
constexpr zip_uint32_t kUploadCompressionLevel = 1;
constexpr zip_uint32_t kDatabaseCompressionLevel = 0;  // libzip's default

std::string zip_reason(zip_error_t* error) { return zip_error_strerror(error); }

// A readable regular file, checked now so that one unreadable file leaves
// only itself out instead of failing the whole archive when it is written.
bool readable_regular_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st{};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool add_file(zip_t* archive, const std::string& entry_name, const std::filesystem::path& path, zip_uint32_t level) {
    if (!readable_regular_file(path)) return false;
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, 0);
    if (!source) return false;
    zip_int64_t index = zip_file_add(archive, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, level);
    return true;
}

// Every regular file below `dir`, names sorted within each folder and each
// folder's content visited where its name falls, as a lexical walk does.
// Symbolic links are not followed; folders that cannot be read are skipped.
void add_tree(zip_t* archive, const std::filesystem::path& dir, const std::string& entry_prefix) {
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> children;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(*it);
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& child : children) {
        std::string name = entry_prefix + "/" + child.path().filename().string();
        auto status = child.symlink_status(ec);
        if (ec) continue;
        if (std::filesystem::is_directory(status))
            add_tree(archive, child.path(), name);
        else if (std::filesystem::is_regular_file(status))
            add_file(archive, name, child.path(), kUploadCompressionLevel);
    }
}

std::vector<std::string> split_segments(std::string_view name) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        segments.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct Fd {
    int fd = -1;
    explicit Fd(int fd) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens (creating when missing) a folder below `parent` without following
// a symbolic link: a link planted inside uploads cannot lead out of it.
Fd open_folder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return Fd(-1);
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

Status WriteArchive(const std::string& archive_path, const std::string& database_file,
                    const std::filesystem::path& uploads_dir) {
    int code = 0;
    zip_t* archive = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure = Error::internal(zip_reason(&error));
        zip_error_fini(&error);
        return fail(failure);
    }
    if (!database_file.empty()) add_file(archive, std::string(kDatabaseEntry), database_file, kDatabaseCompressionLevel);
    std::error_code ec;
    if (std::filesystem::is_directory(uploads_dir, ec)) add_tree(archive, uploads_dir, "uploads");
    // The entries are read and compressed here, one file after the other,
    // and the central directory is written last.
    if (zip_close(archive) != 0) {
        Error failure = Error::internal(zip_strerror(archive));
        zip_discard(archive);
        return fail(failure);
    }
    return {};
}

bool IsDatabaseEntry(std::string_view name) {
    size_t separator = name.find_last_of("/\\");
    return name.substr(separator == std::string_view::npos ? 0 : separator + 1) == kDatabaseEntry;
}

std::optional<std::vector<std::string>> UploadEntryPath(std::string_view name) {
    std::string normalized(name);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    if (!normalized.starts_with("uploads/")) return std::nullopt;
    // Resolved from the working directory: ".." past its start leaves it.
    std::vector<std::string> cleaned;
    for (std::string& segment : split_segments(normalized)) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (cleaned.empty()) return std::nullopt;
            cleaned.pop_back();
            continue;
        }
        cleaned.push_back(std::move(segment));
    }
    if (cleaned.empty() || cleaned.front() != "uploads") return std::nullopt;
    cleaned.erase(cleaned.begin());
    return cleaned;
}

Result<ArchiveReader> ArchiveReader::Open(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure = Error::invalid(zip_reason(&error));
        zip_error_fini(&error);
        return fail(failure);
    }
    return ArchiveReader(archive);
}

ArchiveReader::~ArchiveReader() {
    if (archive_) zip_discard(archive_);
}

std::optional<uint64_t> ArchiveReader::FindDatabase() const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (name && IsDatabaseEntry(name)) return static_cast<uint64_t>(i);
    }
    return std::nullopt;
}

Status ArchiveReader::CheckReadable(uint64_t index) const {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return fail(Error::internal(zip_strerror(archive_)));
    zip_fclose(file);
    return {};
}

Status ArchiveReader::CopyEntry(uint64_t index, int fd) const {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return fail(Error::internal(zip_strerror(archive_)));
    char piece[kCopyPiece];
    Status copied;
    while (copied) {
        zip_int64_t got = zip_fread(file, piece, sizeof piece);
        if (got < 0) {
            copied = fail(Error::internal(zip_file_strerror(file)));
            break;
        }
        if (got == 0) break;
        for (const char* at = piece; got > 0;) {
            ssize_t written = ::write(fd, at, static_cast<size_t>(got));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                copied = fail(Error::internal(written < 0 ? std::strerror(errno) : "disk penuh"));
                break;
            }
            at += written;
            got -= written;
        }
    }
    zip_fclose(file);
    return copied;
}

size_t ArchiveReader::ExtractUploads(const std::filesystem::path& uploads_dir) const {
    size_t written = 0;
    // The folder is made with the first upload entry, not for an archive
    // that has none.
    Fd root(-1);
    auto open_root = [&] {
        if (root.fd >= 0) return true;
        std::error_code ec;
        std::filesystem::create_directories(uploads_dir, ec);
        root = Fd(::open(uploads_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return root.fd >= 0;
    };

    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(archive_, index, 0);
        if (!raw_name) continue;
        std::string_view name(raw_name);
        auto segments = UploadEntryPath(name);
        if (!segments || is_symbolic_link(archive_, index)) continue;
        const bool is_folder = name.ends_with('/') || name.ends_with('\\');
        if ((!is_folder && segments->empty()) || !open_root()) continue;

        // The folders on the way, each opened without following links.
        const size_t folders = is_folder ? segments->size() : segments->size() - 1;
        Fd dir(::dup(root.fd));
        for (size_t s = 0; s < folders && dir.fd >= 0; ++s) dir = open_folder(dir.fd, (*segments)[s]);
        if (dir.fd < 0 || is_folder) continue;

        // The content goes to a fresh name first and replaces the file only
        // when complete: no half-written file, and a link in its place is
        // replaced rather than followed.
        const std::string& file_name = segments->back();
        std::string temporary = fmt::format(".{}.{}.restoring", file_name, random::uniform(100000000u));
        Fd out(::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.fd < 0) continue;
        bool ok = static_cast<bool>(CopyEntry(index, out.fd));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (ok && zip_stat_index(archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME)) {
            timespec times[2] = {{stat.mtime, 0}, {stat.mtime, 0}};
            ::futimens(out.fd, times);
        }
        ok = ::close(std::exchange(out.fd, -1)) == 0 && ok;
        if (ok && ::renameat(dir.fd, temporary.c_str(), dir.fd, file_name.c_str()) == 0) {
            ++written;
            continue;
        }
        ::unlinkat(dir.fd, temporary.c_str(), 0);
    }
    return written;
}

}  // namespace taruvo::backup
