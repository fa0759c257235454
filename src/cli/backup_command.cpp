// taruvo backup FILE.zip: the archive the backup route sends, written
// beside its final name and renamed into place only when complete.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/data_folder.hpp"

namespace taruvo::cli {

namespace {

// A hidden folder next to the archive for the database copy and the archive
// being written: the same file system, so the final rename is atomic, and
// space is taken where the operator chose to put the backup.
struct WorkFolderBeside {
    std::filesystem::path path;
    explicit WorkFolderBeside(const std::filesystem::path& archive) {
        std::string pattern = (archive.parent_path() / ("." + archive.filename().string() + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~WorkFolderBeside() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int Backup(const config::Config& cfg, const std::string& archive) {
    if (auto owner = CheckRunningAsOwner(); !owner) return Complain(owner.error().message);
    const usecase::DataFolder data = DataFolderOf(cfg);
    auto database = OpenWholeDatabase(cfg, data);
    if (!database) return Complain(database.error().message);

    const std::filesystem::path target(archive);
    WorkFolderBeside work(target);
    if (work.path.empty())
        return Complain(fmt::format("Gagal membuat folder sementara di {}: {}", target.parent_path().string(),
                                    std::strerror(errno)));
    const std::string partial = (work.path / "archive.zip").string();
    auto written = usecase::WriteBackupArchive(data, **database, work.path, partial);
    if (!written) return Complain(written.error().message);
    // An archive without its database would restore nothing.
    if (!written->has_database)
        return Complain("Gagal menyalin database " + ShownDatabase(cfg, data) + ": " + written->database_problem);
    std::error_code ec;
    std::filesystem::rename(partial, target, ec);
    if (ec) return Complain(fmt::format("Gagal menyimpan arsip {}: {}", archive, ec.message()));

    const auto bytes = std::filesystem::file_size(target, ec);
    Say("Backup selesai: {} ({} byte), berisi database {} dan folder {}.", archive, ec ? 0 : bytes,
        ShownDatabase(cfg, data), Shown(data.uploads_dir.string()));
    return 0;
}

}  // namespace taruvo::cli
