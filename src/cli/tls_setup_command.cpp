// taruvo tls-setup: the school's own certificate authority and a server
// certificate for the names and addresses students type, stored in the data
// folder's tls/ with the keys readable by the server's account only.
//
// An authority already in tls/ is kept (unless a new one is asked for): the
// devices that trust it go on trusting a server certificate made again for a
// new address.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "cli/school_certificates.hpp"

namespace taruvo::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "tls";
constexpr mode_t kSecretMode = 0600;
constexpr mode_t kPublicMode = 0644;

// Written whole under a temporary name with its mode from the start, then
// renamed: a key is never readable by others, not even for a moment, and a
// reader never sees half a file.
Status write_file(const fs::path& path, const std::string& text, mode_t mode) {
    const std::string temporary = path.string() + ".tmp";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(Error::internal(fmt::format("{}: {}", Shown(temporary), std::strerror(errno))));
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t written = 0; ok && written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    int error = errno;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = ok ? errno : error;
        ::unlink(temporary.c_str());
        return fail(Error::internal(fmt::format("{}: {}", Shown(path.string()), std::strerror(error))));
    }
    return {};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The authority in tls/ when both of its files are there; a new one otherwise.
Result<CertificateAndKey> school_authority(const fs::path& folder, bool fresh, bool& made) {
    made = false;
    if (!fresh) {
        auto certificate = read_file(folder / "ca.crt");
        auto key = read_file(folder / "ca.key");
        if (certificate && key) return CertificateAndKey{*certificate, *key};
    }
    made = true;
    auto authority = NewSchoolAuthority("Taruvo CA Sekolah");
    if (!authority) return fail(authority.error());
    if (auto written = write_file(folder / "ca.key", authority->key_pem, kSecretMode); !written)
        return fail(written.error());
    if (auto written = write_file(folder / "ca.crt", authority->certificate_pem, kPublicMode); !written)
        return fail(written.error());
    return authority;
}

Status check_request(const TlsSetupRequest& request) {
    if (request.names.empty() && request.addresses.empty())
        return fail(Error::invalid("beri minimal satu --name atau --ip, misalnya: --name cbt.sekolah.local --ip 192.168.1.10"));
    for (const std::string& name : request.names)
        if (!IsHostName(name)) return fail(Error::invalid("nama host tidak valid untuk sertifikat: " + name));
    for (const std::string& address : request.addresses)
        if (!IsIpAddress(address)) return fail(Error::invalid("alamat IP tidak valid: " + address));
    return {};
}

// The server's own machine reaches it as localhost too.
void add_unless_there(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void print_next_steps(const fs::path& folder, const TlsSetupRequest& request, const std::string& port,
                      const std::vector<std::string>& names, const std::vector<std::string>& addresses,
                      bool new_authority) {
    const std::string where = Shown(folder.string());
    std::string subjects;
    for (const auto& list : {names, addresses})
        for (const std::string& subject : list) subjects += (subjects.empty() ? "" : ", ") + subject;
    Say("Sertifikat HTTPS dibuat di {}:", where);
    Say("  ca.crt      otoritas sertifikat (CA) sekolah{}: dipasang di perangkat siswa",
        new_authority ? " (baru)" : " (yang sudah ada, tetap dipakai)");
    Say("  ca.key      kunci CA (rahasia, hanya bisa dibaca pemiliknya); simpan untuk membuat sertifikat baru");
    Say("  server.crt  sertifikat server untuk: {}", subjects);
    Say("  server.key  kunci server (rahasia, hanya bisa dibaca pemiliknya)");
    Say("");
    Say("Langkah berikutnya:");
    Say("  1. Isi pengaturan ini (paket Debian: /etc/default/taruvo), lalu jalankan ulang server");
    Say("     (systemctl restart taruvo):");
    Say("       TLS_CERT_FILE={}/server.crt", where);
    Say("       TLS_KEY_FILE={}/server.key", where);
    Say("       HTTP_REDIRECT_PORT=80   (opsional: alamat http:// diteruskan ke https://)");
    const std::string host = !request.names.empty() ? request.names.front() : addresses.front();
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    Say("  2. Di setiap perangkat siswa buka https://{}:{}{} dan ikuti petunjuknya", shown_host, port,
        "/sertifikat.html");
    Say("     agar browser mempercayai CA sekolah (sekali saja per perangkat).");
}

}  // namespace

int TlsSetup(const config::Config& cfg, const TlsSetupRequest& request) {
    if (auto owner = CheckRunningAsOwner(); !owner) return Complain(owner.error().message);
    if (auto checked = check_request(request); !checked) return Complain(checked.error().message);

    const fs::path folder = kFolder;
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) return Complain(fmt::format("tidak dapat membuat folder {}: {}", Shown(kFolder), ec.message()));
    ::chmod(kFolder, 0700);

    bool new_authority = false;
    auto authority = school_authority(folder, request.new_authority, new_authority);
    if (!authority) return Complain("gagal menyiapkan CA sekolah: " + authority.error().message);

    std::vector<std::string> names = request.names;
    std::vector<std::string> addresses = request.addresses;
    add_unless_there(names, "localhost");
    add_unless_there(addresses, "127.0.0.1");
    auto server = NewServerCertificate(*authority, names, addresses);
    if (!server) return Complain("gagal membuat sertifikat server: " + server.error().message);
    // The chain: the server's certificate, then the authority's, which the
    // server offers for download to the devices that must trust it.
    if (auto written = write_file(folder / "server.key", server->key_pem, kSecretMode); !written)
        return Complain(written.error().message);
    if (auto written = write_file(folder / "server.crt", server->certificate_pem + authority->certificate_pem,
                                  kPublicMode);
        !written)
        return Complain(written.error().message);

    print_next_steps(folder, request, cfg.Port, names, addresses, new_authority);
    return 0;
}

}  // namespace taruvo::cli
