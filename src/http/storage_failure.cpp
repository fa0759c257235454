#include "http/storage_failure.hpp"

#include <string_view>

#include "common/json.hpp"
#include "common/log.hpp"
#include "http/envelope.hpp"

namespace taruvo::http {

namespace {

struct DriverText {
    std::string_view phrase;  // as SQLite writes it; the rest of the message after it is its detail
    const char* shown;        // what the user reads instead; null for a busy database
};

// The more particular phrases come first.
constexpr DriverText kDriverTexts[] = {
    {"database is locked", nullptr},
    {"database table is locked", nullptr},
    {"interrupted", nullptr},  // a request past its deadline on a busy server
    {"database unreachable", nullptr},  // PostgreSQL away (stopped, restarting, failing over); reconnected by itself
    // PostgreSQL: no connection came free before the request's deadline, or
    // a commit was still waiting for a synchronous standby that is gone.
    {"context deadline exceeded", nullptr},
    {"UNIQUE constraint failed: users.username", "NIS / Username sudah dipakai akun lain"},
    {"FOREIGN KEY constraint failed", "data yang dirujuk tidak ada atau sudah dihapus"},
    {"UNIQUE constraint failed", "data yang sama sudah ada"},
    {"NOT NULL constraint failed", "data wajib belum diisi"},
    {"constraint failed", "data tidak memenuhi aturan penyimpanan"},
    {"database or disk is full", "ruang penyimpanan server penuh"},
    {"disk I/O error", "gagal membaca atau menulis berkas database"},
    {"database disk image is malformed", "berkas database rusak; jalankan pemeriksaan data"},
    {"file is not a database", "berkas database rusak; jalankan pemeriksaan data"},
    {"attempt to write a readonly database", "berkas database tidak dapat ditulis"},
    {"unable to open database file", "berkas database tidak dapat dibuka"},
    {"no such table", "struktur database tidak lengkap"},
    {"no such column", "struktur database tidak lengkap"},
    {"out of memory", "memori server tidak cukup"},
};

}  // namespace

void ReplaceStorageFailureText(const Request& request, Response& response) {
    if (response.status < 400 || response.file) return;
    if (response.headers.value("Content-Type").find("application/json") == std::string::npos) return;
    auto body = parse_json(response.body);
    if (!body || !body->is_object() || !body->contains("message") || !(*body)["message"].is_string()) return;
    const std::string message = (*body)["message"].get<std::string>();

    for (const DriverText& driver : kDriverTexts) {
        size_t at = message.find(driver.phrase);
        if (at == std::string::npos) continue;
        log::warn("{} {} answered {}: {}", request.method, request.path, response.status, message);
        if (!driver.shown) {
            response = JSONErrorFor(Error::busy(std::chrono::seconds(kBusyRetryAfterSeconds)), 503);
            return;
        }
        // The route's own words stay; only the driver's part is replaced.
        std::string shown = message.substr(0, at) + driver.shown;
        Response rewritten = JSONError(response.status, shown);
        for (const auto& [name, value] : response.headers.all())
            if (!rewritten.headers.get(name)) rewritten.headers.set(name, value);
        response = std::move(rewritten);
        return;
    }
}

}  // namespace taruvo::http
