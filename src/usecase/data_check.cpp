/*
 * Checks a data folder in two parts. First come the repository's integrity and foreign-key checks,
 * run under one shared thirty-minute deadline. Then every stored text that refers to uploads is
 * scanned for "/uploads/..." addresses, and each address that is not a regular file inside the
 * uploads folder is recorded with its owner. Any repository error ends the whole check with that
 * error, while missing files only add entries to the report.
 */
#include "usecase/data_check.hpp"

#include <algorithm>

#include "common/backup_archive.hpp"

namespace taruvo::usecase {

namespace {

constexpr std::string_view kUploadsPrefix = "/uploads/";
// The checks read the whole file; a large one takes a while.
constexpr std::chrono::minutes kCheckDeadline{30};

bool ends_address(char c) {
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == '\\' || c == '?' ||
           c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the address names a regular file inside the uploads folder; an
// address that would leave the folder names nothing there.
bool present(const std::filesystem::path& uploads_dir, std::string_view address) {
    // The leading "/uploads/" becomes "uploads/" so the address passes through the same entry-path
    // rule as archive entries; "/uploads/a/b.png" is checked as "uploads/a/b.png". A refused or
    // empty path counts as missing.
    auto segments = backup::UploadEntryPath("uploads/" + std::string(address.substr(kUploadsPrefix.size())));
    if (!segments || segments->empty()) return false;
    std::filesystem::path path = uploads_dir;
    for (const std::string& segment : *segments) path /= segment;
    std::error_code ec;
    // With the error_code overload an unreadable path counts as absent instead of throwing.
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> UploadAddressesIn(std::string_view text) {
    std::vector<std::string> addresses;
    // Each search resumes where the previous address ended, so one address is never rescanned. The
    // text `src="/uploads/x.png?v=1"` yields "/uploads/x.png".
    for (size_t at = text.find(kUploadsPrefix); at != std::string_view::npos; at = text.find(kUploadsPrefix, at)) {
        size_t end = at + kUploadsPrefix.size();
        while (end < text.size() && !ends_address(text[end])) ++end;
        std::string address(text.substr(at, end - at));
        // A bare "/uploads/" with no path is skipped; repeats are found by a linear search through
        // the addresses collected so far.
        if (address.size() > kUploadsPrefix.size() &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
        at = end;
    }
    return addresses;
}

Result<DataCheckReport> CheckDataFolder(repository::IntegrityRepository& repository,
                                        const std::filesystem::path& uploads_dir) {
    const Context ctx(kCheckDeadline);
    DataCheckReport report;
    auto integrity = repository.IntegrityProblems(ctx);
    if (!integrity) return fail(integrity.error());
    report.integrity_problems = std::move(*integrity);
    auto foreign_keys = repository.ForeignKeyProblems(ctx);
    if (!foreign_keys) return fail(foreign_keys.error());
    report.foreign_key_problems = std::move(*foreign_keys);

    auto texts = repository.TextsReferringToUploads(ctx);
    if (!texts) return fail(texts.error());
    for (const repository::StoredText& stored : *texts) {
        for (std::string& address : UploadAddressesIn(stored.text)) {
            // Addresses are deduplicated only within one text, so an address stored in two texts
            // is counted and checked twice.
            ++report.checked_addresses;
            if (!present(uploads_dir, address)) report.missing_uploads.push_back({stored.owner, std::move(address)});
        }
    }
    return report;
}

}  // namespace taruvo::usecase
