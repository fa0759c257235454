/*
 * Turns the argument list into an Options value and supplies the help text. parse_options starts
 * from the struct's defaults and takes the admin password from the environment. It then walks the
 * arguments once: bare flags set booleans, and every other --name is looked up in a table of
 * setters that write text or a range-checked number into the matching field. The first unknown
 * option, missing value or bad number stops parsing with a message. Rules that link two options
 * are checked only after all arguments are read.
 */
#include "options.hpp"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>

namespace taruvo::loadsim {

namespace {

// Parses the whole of text as a Number and keeps it only within [low, high]. from_chars accepts no
// leading space or plus sign, so "80x", " 80", an empty string and "70000" for a uint16_t port are
// all refused, the last by overflow. Each refusal gives one message naming the option and its
// bounds.
template <typename Number>
std::expected<Number, std::string> number(const std::string& name, const std::string& text, Number low, Number high) {
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::unexpected(fmt::format("nilai --{} tidak valid: \"{}\" (harus antara {} dan {})", name, text, low, high));
    return value;
}

}  // namespace

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options o;
    // This is read before the arguments, so --admin-password given on the command line overrides
    // the environment variable.
    if (const char* password = std::getenv("LOADSIM_ADMIN_PASSWORD")) o.admin_password = password;
    using Setter = std::function<std::expected<void, std::string>(const std::string&)>;
    // Each setter captures a reference to a field of o, so the table below is only usable while o
    // lives; o is returned only after the loop has finished with it.
    auto text = [](std::string& field) -> Setter {
        return [&field](const std::string& v) -> std::expected<void, std::string> {
            field = v;
            return {};
        };
    };
    // The field's own type picks the parser: port reads as uint16_t, ramp as double and seed as
    // uint64_t, so low and high are converted to that type.
    auto whole = [](const char* name, auto& field, auto low, auto high) -> Setter {
        return [name, &field, low, high](const std::string& v) -> std::expected<void, std::string> {
            auto parsed = number<std::remove_reference_t<decltype(field)>>(name, v, low, high);
            if (!parsed) return std::unexpected(parsed.error());
            field = *parsed;
            return {};
        };
    };
    // Keys are option names without the leading dashes; an option that is absent here and not
    // among the bare flags below is refused as unknown.
    const std::map<std::string, Setter> valued = {
        {"host", text(o.host)},
        {"port", whole("port", o.port, uint16_t{1}, uint16_t{65535})},
        {"admin-user", text(o.admin_user)},
        {"admin-password", text(o.admin_password)},
        {"students", whole("students", o.students, 1, 100'000)},
        {"ramp", whole("ramp", o.ramp_seconds, 0.0, 3600.0)},
        {"duration", whole("duration", o.duration_seconds, 1.0, 24 * 3600.0)},
        {"seed", whole("seed", o.seed, uint64_t{0}, UINT64_MAX)},
        {"questions", whole("questions", o.questions, 1, 500)},
        {"token", text(o.token)},
        {"prefix", text(o.prefix)},
        {"student-password", text(o.student_password)},
        {"violation-share", whole("violation-share", o.violation_share, 0.0, 1.0)},
        {"timeout", whole("timeout", o.timeout_seconds, 0.1, 600.0)},
        {"wait", whole("wait", o.wait_seconds, 0.0, 600.0)},
        {"ca", text(o.ca_file)},
        {"proctors", whole("proctors", o.proctors, 0, 1000)},
        {"connections-per-student", whole("connections-per-student", o.connections_per_student, 1, 2)},
        {"server-pid", whole("server-pid", o.server_pid, 1, INT32_MAX)},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Help does not stop the loop: later arguments are still parsed and can still fail.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        // Bare flags match only the exact argument, so "--tls=1" falls through, becomes the name
        // "tls" and is refused as unknown.
        if (arg == "--tls" || arg == "--retry-busy") {
            (arg == "--tls" ? o.tls : o.retry_busy) = true;
            continue;
        }
        if (arg == "--existing-students" || arg == "--keep") {
            (arg == "--keep" ? o.keep : o.existing_students) = true;
            continue;
        }
        // Single-dash arguments other than -h, and positional words, are refused outright.
        if (!arg.starts_with("--")) return std::unexpected(fmt::format("argumen tidak dikenal: \"{}\"", arg));
        std::string name = arg.substr(2), value;
        bool has_value = false;
        // The split is at the first '=' only, so "--token=a=b" sets token to "a=b", and "--host="
        // sets an empty host.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        auto setter = valued.find(name);
        if (setter == valued.end()) return std::unexpected(fmt::format("pilihan tidak dikenal: --{}", name));
        // Without '=', the next argument is the value whatever it looks like, so "--token --tls"
        // sets token to "--tls" and skips the flag.
        if (!has_value) {
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("pilihan --{} memerlukan nilai", name));
            value = args[++i];
        }
        // A setter's error is returned as it is, and the fields set by earlier arguments are
        // discarded along with o.
        if (auto set = setter->second(value); !set) return std::unexpected(set.error());
    }
    // These are checked after the loop, so --ca and --tls, or --existing-students and --prefix,
    // may come in either order.
    if (!o.ca_file.empty() && !o.tls) return std::unexpected("--ca hanya berlaku bersama --tls");
    if (o.existing_students && o.prefix.empty())
        return std::unexpected("--existing-students memerlukan --prefix (awal nama pengguna siswa yang sudah ada)");
    return o;
}

// Help text for --help. The defaults it lists are written separately from the initialisers in
// Options, so a changed default must be changed in both places.
std::string usage_text() {
    return R"(Pemakaian: loadsim [pilihan]

Mensimulasikan hari ujian terhadap server Taruvo yang sedang berjalan: membuat
siswa dan satu ujian lewat API (atau memakai yang sudah ada), memasukkan setiap
siswa, memulai setiap sesi dalam rentang --ramp detik, lalu selama --duration
detik bertingkah seperti halaman ujian: membaca keadaan sesi setiap 6 detik,
menyimpan jawaban yang berubah setiap 5 detik, sesekali melaporkan pelanggaran;
setiap pengawas membuka daftar pemantauan setiap 5 detik. Di akhir dicetak
tabel per rute dan diperiksa bahwa setiap jawaban yang diterima server (200)
benar-benar tersimpan.

Pilihan:
  --host ALAMAT           alamat server (bawaan 127.0.0.1)
  --port NOMOR            port server (bawaan 8080)
  --admin-user NAMA       akun administrator (bawaan admin)
  --admin-password SANDI  kata sandinya (atau variabel LOADSIM_ADMIN_PASSWORD)
  --students N            jumlah siswa (bawaan 100)
  --ramp DETIK            semua sesi dimulai dalam rentang ini (bawaan 30)
  --duration DETIK        lama ujian setelah rentang mulai (bawaan 60)
  --seed N                benih acak; benih sama = rencana sama (bawaan 1)
  --questions N           jumlah soal ujian baru (bawaan 40)
  --token TOKEN           pakai ujian yang sudah ada dengan token ini
  --prefix AWALAN         nama pengguna siswa = AWALAN + nomor 0001, 0002, ...
                          (bawaan: awalan baru setiap kali dijalankan)
  --student-password S    kata sandi siswa (bawaan simulasi123)
  --existing-students     siswa sudah ada (perlu --prefix), tidak dibuat
  --keep                  simpan ujian, siswa dan bank soal yang dibuat (bawaan:
                          dihapus lagi di akhir)
  --violation-share P     bagian siswa yang melapor satu pelanggaran (bawaan 0.2)
  --timeout DETIK         batas waktu satu permintaan (bawaan 30)
  --wait DETIK            tunggu server siap sampai selama ini (bawaan 0)
  --tls                   pakai HTTPS (sesi TLS dilanjutkan saat menyambung
                          ulang, seperti browser)
  --ca BERKAS             dengan --tls: periksa sertifikat server dengan CA ini
                          (misalnya tls/ca.crt dari taruvo tls-setup); tanpa
                          ini sertifikat tidak diperiksa
  --proctors N            jumlah pengawas; masing-masing masuk sendiri (dari
                          alamat yang sama, menunggu sesuai Retry-After bila
                          ditolak 503) dan membuka daftar pemantauan seluruh
                          ujian setiap 5 detik (bawaan 1; 0: tanpa pengawas)
  --connections-per-student N
                          sambungan per siswa, 1 atau 2 (bawaan 1); dengan 2,
                          membaca keadaan lewat yang pertama, menyimpan dan
                          melapor lewat yang kedua, seperti peramban
  --server-pid PID        proses server di komputer ini: memori (VmRSS,
                          VmHWM) dan sambungan terbukanya ikut dilaporkan
  --retry-busy            seperti halaman ujian: jawaban yang ditolak sebentar
                          (503/429) atau tidak dijawab tetap antre dan dikirim
                          bersama putaran simpan berikutnya; dihitung sebagai
                          "menunggu server", bukan galat. Masuk dan mulai ujian
                          dicoba lagi setelah Retry-After. Dilaporkan pula waktu
                          tanpa layanan terlama
  --help                  tampilkan bantuan ini

Kode keluar: 0 bila tidak ada galat dan tidak ada jawaban hilang, 1 bila ada,
2 bila persiapan gagal atau pilihan salah.
)";
}

}  // namespace taruvo::loadsim
