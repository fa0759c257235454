// taruvo serve: the composition root of the server. Database → repositories
// → use cases → handlers → router → server, then wait for SIGINT or SIGTERM.
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <openssl/crypto.h>

#include "cli/commands.hpp"
#include "cli/data_folder.hpp"
#include "cli/storage_engine.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "http/access.hpp"
#include "http/backup_handler.hpp"
#include "http/bank_handler.hpp"
#include "http/exam_handler.hpp"
#include "http/handler.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "http/static_site.hpp"
#include "http/tls_files.hpp"
#include "http/user_handler.hpp"
#include "usecase/auth_usecase.hpp"
#include "usecase/bank_usecase.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/health_usecase.hpp"
#include "usecase/login_usecase.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

namespace taruvo::cli {

namespace {

void log_banner(const std::string& version) {
    const std::string rule(50, '=');
    log::write_line(rule);
    log::write_line("     Taruvo Server v" + version);
    log::write_line("     Next-Gen Computer Based Assessment System   ");
    log::write_line("     Versi Rilis Terverifikasi: v" + version);
    log::write_line(rule);
}

// Large buffers (a monitoring list of thousands of sessions, its gzip) go
// to their own mappings and back to the system when freed. glibc would
// otherwise raise its mapping threshold to the size of the largest buffer
// freed so far, keep the next ones in the thread heaps, and the server's
// resident memory would grow with every rendering that fragments them.
//
// Fixing the mapping threshold also fixes the trim threshold at glibc's
// 128 KB: every request thread's heap then gave its free top back to the
// system after nearly each request and faulted it in again for the next (two
// or three page faults per state read, a few per cent of the server's CPU).
// A few megabytes of free top per thread heap are kept instead.
void keep_large_buffers_apart() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

// Signals are taken by sigwait on the main thread; every other thread starts
// with them blocked so none of them is interrupted.
sigset_t block_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Argon2id costs a few hundred milliseconds of a core per login. Half the
// cores at most do it, so exam traffic keeps the rest; and at most all but two
// request threads can be waiting on it (a few per hashing thread), so health
// checks and students' answers always find a free request thread. Logins
// beyond that are refused at once with "server busy".
std::shared_ptr<usecase::PasswordHasher> new_password_hasher(unsigned request_threads) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::max(1u, cores / 2);
    const unsigned waiting = std::clamp(4 * workers, 1u, request_threads > 3 ? request_threads - 2 : 1u);
    return usecase::NewPooledPasswordHasher(workers, waiting);
}

// The certificate and key named by the settings, checked before anything
// listens; none when neither is set. Only one of the two is a mistake.
std::optional<http::TlsFiles> load_tls_files(const config::Config& cfg) {
    if (cfg.TLSCertFile.empty() && cfg.TLSKeyFile.empty()) return std::nullopt;
    if (cfg.TLSCertFile.empty() || cfg.TLSKeyFile.empty())
        log::fatal("HTTPS needs both TLS_CERT_FILE and TLS_KEY_FILE; only {} is set",
                   cfg.TLSCertFile.empty() ? "TLS_KEY_FILE" : "TLS_CERT_FILE");
    auto files = http::LoadTlsFiles(cfg.TLSCertFile, cfg.TLSKeyFile);
    if (!files) log::fatal("HTTPS cannot start: {}", files.error().message);
    log::info("HTTPS certificate {} for {}", Shown(cfg.TLSCertFile),
              files->subject_names.empty() ? std::string("(no subjectAltName)") : files->subject_names);
    return std::move(*files);
}

}  // namespace

int Serve(const config::Config& cfg) {
    keep_large_buffers_apart();
    sigset_t stop_signals = block_stop_signals();
    crypto::init();

    log_banner(cfg.Version);
    std::optional<http::TlsFiles> tls = load_tls_files(cfg);
    if (!tls && !cfg.HTTPRedirectPort.empty()) log::warn("HTTP_REDIRECT_PORT is ignored without TLS_CERT_FILE");

    StorageEngine storage = OpenStorageEngine(cfg);
    auto user_repo = storage.users;
    auto settings_repo = storage.settings;
    auto health_repo = storage.health;
    auto bank_repo = storage.banks;
    auto exam_repo = storage.exams;

    // Use cases.
    auto health_uc = usecase::NewHealthUsecase(health_repo);
    auto bank_uc = usecase::NewBankUsecase(bank_repo, "uploads");
    auto settings_uc = usecase::NewSettingsUsecase(settings_repo);
    auto exam_uc = usecase::NewExamUsecase(exam_repo, bank_repo, user_repo);
    const unsigned request_threads = storage.request_threads;
    // One hashing pool for logins and password changes alike.
    auto password_hasher = new_password_hasher(request_threads);
    auto user_uc = usecase::NewUserUsecase({.users = user_repo,
                                            .hasher = password_hasher,
                                            .settings = settings_repo,
                                            .banks = bank_repo,
                                            .exams = exam_repo,
                                            .officer_default_password = cfg.Passwords.officer,
                                            .student_default_password = cfg.Passwords.student});
    auto auth_uc = usecase::NewAuthUsecase(user_repo);
    auto login_uc =
        usecase::NewLoginUsecase(user_repo, password_hasher, std::make_shared<usecase::LoginThrottle>());

    // Handlers.
    auto health_handler = std::make_shared<http::Handler>(health_uc);
    auto bank_handler = std::make_shared<http::BankHandler>(bank_uc, "uploads");
    auto exam_handler = std::make_shared<http::ExamHandler>(exam_uc, settings_uc, "uploads");
    auto user_handler =
        std::make_shared<http::UserHandler>(user_uc, settings_uc, auth_uc, login_uc, tls.has_value());
    auto certificate_handler =
        std::make_shared<http::CertificateHandler>(tls ? tls->authority_pem : std::optional<std::string>{});
    auto backup_handler = std::make_shared<http::BackupHandler>(DataFolderOf(cfg), storage.whole, storage.database_replaced);

    auto site = http::StaticSite::Embedded("uploads");
    if (!site) log::fatal("Failed to configure embedded public filesystem: {}", site.error().message);

    auto guard = std::make_shared<http::AccessGuard>(auth_uc, exam_repo);
    auto router = http::NewRouter(health_handler, bank_handler, exam_handler, user_handler, backup_handler,
                                  certificate_handler,
                                  std::make_shared<http::StaticSite>(std::move(*site)), guard);

    http::ServerOptions options;
    options.port = cfg.Port;
    options.version = cfg.Version;
    options.threads = request_threads;
    options.port_file = cfg.PortFile;
    options.max_connections = cfg.MaxConnections;
    options.max_connections_per_address = cfg.MaxConnectionsPerAddress;
    options.body_memory_limit = cfg.BodyMemoryMB * 1024 * 1024;
    if (tls) {
        options.tls_certificate_chain_pem = tls->certificate_chain_pem;
        options.tls_private_key_pem = tls->private_key_pem;
        options.redirect_port = cfg.HTTPRedirectPort;
        // What a device needs before it trusts the school's authority: the
        // page, what it shows with, and the certificate itself.
        options.plain_http_paths = {http::kTrustPagePath, http::kAuthorityCertificatePath, "/css/", "/webfonts/",
                                    "/fonts/", "/images/"};
        tls.reset();  // the key is wiped here; the server holds its own copy until it starts
    }
    http::Server server(options, router);
    server.Start([](const std::string& error) { log::fatal("HTTP server error: {}", error); });
    OPENSSL_cleanse(options.tls_private_key_pem.data(), options.tls_private_key_pem.size());

    int received = 0;
    sigwait(&stop_signals, &received);

    log::info("Shutting down Taruvo server gracefully...");
    auto stopped = server.Shutdown(std::chrono::seconds(5), storage.interrupt_all);
    if (!stopped) log::error("Server forced to shutdown: {}", stopped.error().message);
    log::info("Taruvo server exited cleanly.");

    storage.close();
    return 0;
}

}  // namespace taruvo::cli
