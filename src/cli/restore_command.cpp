// taruvo restore FILE.zip: what the restore route does, for a stopped
// server and archives of any size.
#include <unistd.h>

#include <filesystem>

#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "storage/sqlite/database.hpp"

namespace taruvo::cli {

namespace {

// A data folder that has never seen a server gets its database made the
// way a first start makes it, so the archive has something to replace.
// Made here, it is removed again when the restore fails: the folder is left
// as it was found.
class NewDatabase {
public:
    explicit NewDatabase(std::string path) : path_(std::move(path)) {}
    ~NewDatabase() {
        if (!made_ || kept_) return;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    }
    Status make_if_missing(const usecase::DataFolder& data) {
        std::error_code ec;
        if (std::filesystem::exists(path_, ec)) return {};
        made_ = true;
        storage::sqlite::Pool pool(path_, data.busy_timeout_ms, 1, std::chrono::hours(1));
        if (auto migrated = storage::sqlite::Migrate(pool, storage::sqlite::EmbeddedSchema(), data.passwords); !migrated)
            return migrated;
        return pool.close();
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool made_ = false;
    bool kept_ = false;
};

}  // namespace

int Restore(const config::Config& cfg, const std::string& archive) {
    if (auto owner = CheckRunningAsOwner(); !owner) return Complain(owner.error().message);
    // The server keeps statements prepared for the old content and would
    // not see the new one.
    if (ServerAnswers(cfg.Port))
        return Complain(fmt::format(
            "server Taruvo masih berjalan (port {} menjawab); hentikan dulu, misalnya: systemctl stop taruvo",
            cfg.Port));
    const usecase::DataFolder data = DataFolderOf(cfg);
    NewDatabase fresh(data.db_path);
    if (cfg.DatabaseURL.empty())
        if (auto made = fresh.make_if_missing(data); !made)
            return Complain("Gagal menyiapkan database " + Shown(data.db_path) + ": " + made.error().message);
    auto database = OpenWholeDatabase(cfg, data);
    if (!database) return Complain(database.error().message);

    // No login survives: every account signs in again.
    const storage::sqlite::KeptLogin nobody{"", "", std::chrono::seconds(0)};
    auto files = usecase::RestoreFromArchive(data, **database, archive, nobody, nullptr);
    if (!files) return Complain(files.error().message);
    fresh.keep();
    Say("Database dan berkas CBT berhasil dipulihkan dari {}: database {}, {} berkas ditulis ke {}.", archive,
        ShownDatabase(cfg, data), *files, Shown(data.uploads_dir.string()));
    Say("Semua login lama dihapus; pengguna masuk kembali setelah server dijalankan.");
    return 0;
}

}  // namespace taruvo::cli
