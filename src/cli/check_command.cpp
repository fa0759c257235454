// taruvo check: SQLite's integrity and foreign-key checks, and the pictures
// and snapshots the database points at that are missing on disk.
#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "repository/integrity_repository.hpp"
#include "usecase/data_check.hpp"

namespace taruvo::cli {

namespace {

// Prints "heading: ok" when the list is empty; otherwise one line with the count, then each
// problem indented on its own line.
void print_lines(const char* heading, const std::vector<std::string>& problems) {
    if (problems.empty()) {
        Say("{}: ok", heading);
        return;
    }
    Say("{}: {} masalah", heading, problems.size());
    for (const std::string& problem : problems) Say("  - {}", problem);
}

}  // namespace

// The ownership check runs before anything is opened. The full report is built before anything is
// printed, so a check that cannot run shows only the complaint and never a partial report.
int Check(const config::Config& cfg) {
    if (auto owner = CheckRunningAsOwner(); !owner) return Complain(owner.error().message);
    const usecase::DataFolder data = DataFolderOf(cfg);
    auto database = OpenOperatorDatabase(cfg, data);
    if (!database) return Complain(database.error().message);
    auto report = usecase::CheckDataFolder(*database->integrity, data.uploads_dir);
    if (!report)
        return Complain("Gagal memeriksa database " + ShownDatabase(cfg, data) + ": " + report.error().message);

    Say("Memeriksa {} dan {}", ShownDatabase(cfg, data), Shown(data.uploads_dir.string()));
    print_lines("Integritas database", report->integrity_problems);
    print_lines("Foreign key", report->foreign_key_problems);
    // Lists each missing file together with the record that refers to it, after the count of
    // addresses checked.
    if (report->missing_uploads.empty()) {
        Say("Berkas uploads yang dirujuk: {} diperiksa, semua ada", report->checked_addresses);
    } else {
        Say("Berkas uploads yang dirujuk: {} diperiksa, {} hilang", report->checked_addresses,
            report->missing_uploads.size());
        for (const usecase::MissingUpload& missing : report->missing_uploads)
            Say("  - {}: {}", missing.owner, missing.address);
    }
    // Every section is printed first, and only then does an unhealthy report turn into a non-zero
    // exit status, so scripts can test the status while the operator still sees every line.
    if (!report->healthy()) return Complain("pemeriksaan menemukan masalah pada folder data");
    Say("Folder data sehat.");
    return 0;
}

}  // namespace taruvo::cli
