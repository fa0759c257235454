/*
 * Turns argv into an Invocation with CLI11. Options and positionals write straight into the
 * Invocation fields, and each subcommand's callback sets the action, so with no subcommand the
 * default Serve is left in place. The callbacks capture invocation by reference and run inside
 * app.parse, before the Invocation is copied into the result. Help and version end with no
 * invocation and CLI11's exit code. A wrong line prints the parser's message and a short usage to
 * standard error and ends with status 2.
 */
#include "cli/command_line.hpp"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "config/config.hpp"

namespace taruvo::cli {

namespace {

// A wrong command line ends with this status, as Debian's tools do.
constexpr int kUsageError = 2;

// Printed right after the "taruvo: <error>" line, so it carries its own final newline.
constexpr const char* kShortUsage =
    "Penggunaan: taruvo [--data-dir FOLDER] [serve | backup BERKAS.zip | restore BERKAS.zip | check |\n"
    "                   reset-admin-password [--username NAMA] |\n"
    "                   tls-setup --name NAMA-HOST --ip ALAMAT-IP [--new-ca]]\n"
    "Lihat 'taruvo --help' untuk penjelasan lengkap.\n";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    Invocation invocation;
    CLI::App app{"Taruvo: server ujian berbasis komputer (CBT) untuk sekolah.\n"
                 "Tanpa perintah, server dijalankan (sama dengan 'taruvo serve').\n"
                 "Pengaturan dibaca dari variabel lingkungan (APP_PORT, DB_PATH, ...).\n"
                 "HTTPS: TLS_CERT_FILE dan TLS_KEY_FILE (berkas PEM, buat dengan 'taruvo tls-setup'); tanpa\n"
                 "keduanya server memakai HTTP biasa. Permintaan HTTP biasa ke port HTTPS diteruskan (308) ke\n"
                 "https:// di port yang sama; HTTP_REDIRECT_PORT membuka port HTTP kedua yang meneruskan ke HTTPS.\n"
                 "PostgreSQL: DATABASE_URL=postgresql://... memakai database PostgreSQL sebagai ganti cbt.db,\n"
                 "untuk layanan pusat dengan beberapa proses Taruvo pada satu database.",
                 "taruvo"};
    // Handled by CLI11 as a CLI::Success, so it ends in the first catch below with no invocation.
    app.set_version_flag("--version", std::string("taruvo ") + config::kBuiltInVersion, "Tampilkan versi lalu keluar");
    app.set_help_flag("-h,--help", "Tampilkan bantuan ini lalu keluar");
    // The folder must already exist when the line is parsed, so a missing folder is a usage error
    // with status 2 and not a later complaint; without the option data_dir stays empty.
    app.add_option("-C,--data-dir", invocation.data_dir,
                   "Folder data server (cbt.db dan uploads/); bawaan: folder kerja saat ini")
        ->type_name("FOLDER")
        ->check(CLI::ExistingDirectory);
    // Zero or one subcommand: none leaves the action at Serve, and a second one is refused by the
    // parser.
    app.require_subcommand(0, 1);

    app.add_subcommand("serve", "Jalankan server (bawaan)")
        ->callback([&] { invocation.action = Action::Serve; });
    auto* backup = app.add_subcommand(
        "backup", "Simpan database dan folder uploads ke satu arsip ZIP (boleh saat server berjalan)");
    // Only the name is required, because backup creates the file; restore, below, also demands
    // that its file exists.
    backup->add_option("BERKAS", invocation.archive, "Arsip ZIP yang ditulis")->required();
    backup->callback([&] { invocation.action = Action::Backup; });
    auto* restore = app.add_subcommand(
        "restore", "Pulihkan database dan folder uploads dari arsip backup (server harus berhenti)");
    restore->add_option("BERKAS", invocation.archive, "Arsip ZIP yang dibaca")->required()->check(CLI::ExistingFile);
    restore->callback([&] { invocation.action = Action::Restore; });
    app.add_subcommand("check", "Periksa integritas database dan berkas uploads yang dirujuk")
        ->callback([&] { invocation.action = Action::Check; });
    auto* reset = app.add_subcommand(
        "reset-admin-password",
        "Ganti password akun admin (dibaca dari terminal tanpa ditampilkan, atau dari standard input)");
    // capture_default_str makes help show the field's starting value "admin" as the default.
    reset->add_option("-u,--username", invocation.username, "Akun admin yang diubah")->capture_default_str();
    reset->callback([&] { invocation.action = Action::ResetAdminPassword; });
    auto* tls = app.add_subcommand(
        "tls-setup",
        "Buat CA sekolah dan sertifikat HTTPS server di folder data (tls/), agar kamera bisa dipakai di jaringan "
        "sekolah; CA yang sudah ada tetap dipakai");
    // Each repetition is appended to the vector, so "--name a --name b" gives two names; the
    // parser does not require either option.
    tls->add_option("-n,--name", invocation.tls_names, "Nama host server yang diketik siswa (boleh diulang)")
        ->type_name("NAMA-HOST");
    tls->add_option("-i,--ip", invocation.tls_addresses, "Alamat IP server yang diketik siswa (boleh diulang)")
        ->type_name("ALAMAT-IP");
    tls->add_flag("--new-ca", invocation.tls_new_authority,
                  "Buat CA baru walaupun sudah ada (semua perangkat siswa harus memasangnya lagi)");
    tls->callback([&] { invocation.action = Action::TlsSetup; });

    try {
        // Every error CLI11 raises here is either a CLI::Success or a CLI::ParseError, and the two
        // are caught separately.
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        // --help and --version: printed on standard output.
        return {std::nullopt, app.exit(done)};
    } catch (const CLI::ParseError& wrong) {
        std::fprintf(stderr, "taruvo: %s\n%s", wrong.what(), kShortUsage);
        return {std::nullopt, kUsageError};
    }
    // Reached only after a clean parse, when the callback of the chosen subcommand, if any, has
    // already set the action.
    return {invocation, 0};
}

}  // namespace taruvo::cli
