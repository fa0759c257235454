/*
 * Starts the taruvo executable as a child process in its own working directory and talks to it
 * over loopback HTTP. TestServer::Start forks, gives the child its directory, descriptor limit,
 * log file and a rebuilt environment, then polls until /api/health answers or the child exits.
 * Stop, Kill and WaitExit reap the child and clear pid_, so running() turns false. HttpClient
 * wraps one keep-alive httplib client that carries the login cookie into later requests, and
 * convert turns each httplib result into an HttpResult. The free functions give raw-socket access,
 * /proc memory figures and the choice of a PostgreSQL database per data folder.
 */
#include "support/test_server.hpp"

#include "support/db.hpp"
#include "support/gunzip.hpp"
#include "support/pg_cluster.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

// Declared by hand for ServerEnvironment, which starts from a copy of the whole inherited
// environment.
extern char** environ;

namespace taruvo::test {

namespace {
// Compares byte by byte, ignoring ASCII case. Lengths are checked first, so std::equal never reads
// past the end of b. The unsigned char casts keep std::tolower away from negative values.
bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A request that got no response at all becomes status -1, with httplib's error name as the body,
// so a test can print it instead of dereferencing an empty result.
HttpResult convert(const httplib::Result& result) {
    HttpResult out;
    if (!result) {
        out.status = -1;
        out.body = httplib::to_string(result.error());
        return out;
    }
    out.status = result->status;
    // A multimap keeps repeated headers such as several Set-Cookie lines.
    for (const auto& [k, v] : result->headers) out.headers.emplace(k, v);
    out.body = result->body;
    return out;
}
}  // namespace

// Linear scan; an absent header and an empty one both come back as an empty string.
std::string HttpResult::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequal(k, name)) return v;
    return {};
}

// Throws nlohmann's parse error when the body is not JSON.
nlohmann::ordered_json HttpResult::json() const { return nlohmann::ordered_json::parse(body); }

std::string HttpResult::decoded_body() const {
    // Only a Content-Encoding of exactly "gzip" (any case) is inflated; any other value, or a list
    // of codings, returns the body unchanged.
    return iequal(header("Content-Encoding"), "gzip") ? gunzip(body) : body;
}

HttpClient::HttpClient(int port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    client_->set_keep_alive(true);
    client_->set_decompress(false);  // tests look at the bytes as sent
    // A 30-second read timeout and a 5-second connect timeout; a request that runs past either
    // comes back through convert as status -1.
    client_->set_read_timeout(30, 0);
    client_->set_connection_timeout(5, 0);
}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;

HttpResult HttpClient::Send(const std::string& method, const std::string& path, const std::string& body,
                            const HeaderList& headers) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    for (const auto& [k, v] : headers) req.headers.emplace(k, v);
    // A Cookie or Content-Type header passed by the test wins over these defaults. The JSON
    // content type is only added when there is a body.
    if (!cookie_.empty() && !req.has_header("Cookie")) req.headers.emplace("Cookie", cookie_);
    if (!body.empty() && !req.has_header("Content-Type")) req.headers.emplace("Content-Type", "application/json");
    return convert(client_->send(req));
}

HttpResult HttpClient::Get(const std::string& path, const HeaderList& headers) { return Send("GET", path, "", headers); }
HttpResult HttpClient::Head(const std::string& path, const HeaderList& headers) {
    return Send("HEAD", path, "", headers);
}
HttpResult HttpClient::Post(const std::string& path, const std::string& body, const HeaderList& headers,
                            const std::string& content_type) {
    // Post always adds its own content_type, so Send's JSON default never applies to a POST.
    HeaderList all = headers;
    all.emplace_back("Content-Type", content_type);
    return Send("POST", path, body, all);
}
HttpResult HttpClient::Put(const std::string& path, const std::string& body, const HeaderList& headers) {
    return Send("PUT", path, body, headers);
}
HttpResult HttpClient::Patch(const std::string& path, const std::string& body, const HeaderList& headers) {
    return Send("PATCH", path, body, headers);
}
HttpResult HttpClient::Delete(const std::string& path, const HeaderList& headers) {
    return Send("DELETE", path, "", headers);
}

HttpResult HttpClient::Login(const std::string& username, const std::string& password, const HeaderList& headers) {
    nlohmann::json body = {{"username", username}, {"password", password}};
    HttpResult result = Post("/api/auth/login", body.dump(), headers);
    std::string set_cookie = result.header("Set-Cookie");
    // Keeps only the name=value part, e.g. "taruvo_session=abc; Path=/; HttpOnly" gives
    // "taruvo_session=abc". A failed login, or one without Set-Cookie, leaves any earlier cookie
    // in place.
    if (result.status == 200 && !set_cookie.empty()) cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    return result;
}

// Binds port 0 on loopback, reads back the port the kernel picked and closes the socket. The port
// is only known to be free at that moment, which is why Start lets the server pick its own port by
// default.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Returns -1 when the socket or the connection fails; otherwise the caller owns the descriptor and
// must close it.
int ConnectRaw(int port, int timeout_seconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;  // send each part at once, as a browser does
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval wait{timeout_seconds, 0};
    // SO_RCVTIMEO makes recv fail once the timeout passes, which is what ends ReadUntilClosed on a
    // server that never closes.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// send may write only part of the data, so the rest is sent in a loop. MSG_NOSIGNAL turns a closed
// peer into a false return instead of a SIGPIPE that would kill the test process.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string ReadUntilClosed(int fd) {
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A close (0), an error and a receive timeout (-1) all end the loop alike, and the bytes
        // read so far are returned.
        if (n <= 0) return data;
        data.append(buf, static_cast<size_t>(n));
    }
}

int StatusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.1 ")) return 0;
    // atoi reads the digits after the prefix: "HTTP/1.1 404 Not Found" gives 404. An HTTP/1.0 or
    // empty answer gives 0.
    return std::atoi(answer.c_str() + 9);
}

long ProcessMemoryKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

void RemoveTree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : options_(std::move(options)) {
    // Without Options::dir a new folder is made under /tmp and owned here; a folder passed in is
    // never removed by the destructor.
    if (options_.dir.empty()) {
        char tmpl[] = "/tmp/taruvo-test-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        own_dir_ = true;
    } else {
        dir_ = options_.dir;
    }
}

TestServer::~TestServer() {
    // A child that is still running is killed and reaped first.
    if (pid_ > 0) Kill();
    // A failed test shows what the server said; CI keeps nothing else.
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "---- server log (%s) ----\n%s----\n", dir_.c_str(), Log().c_str());
    // The directory is removed only if it was made here, keep_dir() was not called and
    // TARUVO_KEEP_TEST_DIRS is unset.
    if (own_dir_ && !keep_dir_ && !std::getenv("TARUVO_KEEP_TEST_DIRS")) RemoveTree(dir_);
}

std::vector<std::string> ServerEnvironment(int port, const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Drops every server setting inherited from the shell that runs the tests, so only APP_PORT
    // and the values in extra reach the server.
    for (const char* name : {"APP_PORT", "APP_PORT_FILE", "DB_PATH", "DB_BUSY_TIMEOUT", "DB_SYNC_ANSWERS", "APP_ENV",
                             "APP_VERSION", "ADMIN_DEFAULT_PASSWORD", "OFFICER_DEFAULT_PASSWORD",
                             "STUDENT_DEFAULT_PASSWORD", "HTTP_MAX_CONNECTIONS", "HTTP_MAX_CONNECTIONS_PER_ADDRESS",
                             "HTTP_BODY_MEMORY_MB", "TLS_CERT_FILE", "TLS_KEY_FILE", "HTTP_REDIRECT_PORT",
                             "DATABASE_URL", "DB_MAX_CONNECTIONS"})
        env.erase(name);
    env["APP_PORT"] = std::to_string(port);
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> lines;
    // Iterating the std::map yields the lines sorted by name, with one line per name.
    for (const auto& [k, v] : env) lines.push_back(k + "=" + v);
    return lines;
}

// The port the server wrote once it listened; 0 while the file is not there.
static int read_port_file(const std::string& path) {
    std::ifstream in(path);
    int port = 0;
    // A file that is present but empty or only partly written reads as 0, so Start keeps polling.
    if (in >> port) return port;
    return 0;
}

void TestServer::Start() {
    // Cleared so that a restarted server does not report the previous run's exit code.
    exit_code_.reset();
    // Unless a test asks for a port, the system picks a free one when the
    // server binds and the server names it in a file: no port is guessed
    // and then lost to another process before the server takes it.
    const bool chosen_port = options_.env.count("APP_PORT") > 0;
    const std::string port_file = dir_ + "/listening-port";
    // A port file left by an earlier run in the same directory is removed, or the wait loop could
    // read the old port.
    std::filesystem::remove(port_file);
    // operator[] only runs when APP_PORT is present, so it never inserts into options_.env.
    port_ = chosen_port ? std::atoi(options_.env["APP_PORT"].c_str()) : 0;
    std::map<std::string, std::string> env = options_.env;
    if (!chosen_port) env["APP_PORT_FILE"] = port_file;
    // The URL is tied to dir_, so a server restarted on the same directory reaches the same
    // database.
    if (OnPostgres() && !env.count("DATABASE_URL")) env["DATABASE_URL"] = PostgresDatabaseFor(dir_);
    std::vector<std::string> env_strings = ServerEnvironment(port_, env);
    std::vector<char*> envp;
    // envp points into env_strings, which must stay alive until execve; the child works on the
    // copy made by fork.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string log_path = dir_ + "/server.log";
    const int max_open_files = options_.max_open_files;
    pid_ = fork();
    if (pid_ == 0) {
        // Exit code 127 means chdir or execve failed, and 126 means the descriptor limit could not
        // be set. The log is opened for appending, so a restart on the same directory keeps the
        // earlier log.
        if (chdir(dir_.c_str()) != 0) _exit(127);
        if (max_open_files > 0) {
            rlimit limit{static_cast<rlim_t>(max_open_files), static_cast<rlim_t>(max_open_files)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(TARUVO_BINARY), nullptr};
        execve(TARUVO_BINARY, argv, envp.data());
        _exit(127);
    }

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // A child that exits during startup makes Start return without throwing; the caller sees
        // running() as false and can read the code from WaitExit.
        if (WaitExit(std::chrono::milliseconds(0))) return;  // ended by itself
        // port_ is read again on each pass until the server has written a nonzero port.
        if (!chosen_port && (port_ = read_port_file(port_file)) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        httplib::Client probe("127.0.0.1", port_);
        probe.set_connection_timeout(0, 200000);
        probe.set_read_timeout(0, 500000);
        // A server speaking HTTPS answers this plain request with its
        // redirect to HTTPS: it is up all the same.
        if (auto res = probe.Get("/api/health"); res && (res->status == 200 || res->status == 308)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // After 20 seconds without an answer the child is left running; the destructor kills it.
    throw std::runtime_error("server did not become ready; log:\n" + Log());
}

std::string PostgresDatabaseFor(const std::string& dir) {
    // A URL that PostgresUrlBeside finds for the folder's cbt.db is reused as is. Otherwise a new
    // database is made on the shared cluster and its URL is written to "database-url".
    if (auto url = PostgresUrlBeside(dir + "/cbt.db")) return *url;
    PgCluster* cluster = PgCluster::Shared();
    if (!cluster) throw std::runtime_error("PostgreSQL is not available: " + PgCluster::UnavailableReason());
    const std::string url = cluster->NewDatabase();
    std::ofstream(dir + "/database-url") << url << "\n";
    return url;
}

bool OnPostgres() {
    // Only the exact value "postgres" selects PostgreSQL; when the variable is unset or has any
    // other value, the servers use SQLite.
    const char* engine = std::getenv("TARUVO_TEST_ENGINE");
    return engine && std::string_view(engine) == "postgres";
}

std::optional<int> TestServer::WaitExit(std::chrono::milliseconds timeout) {
    // After the child has been reaped this returns the last recorded code, or nullopt if the child
    // never exited by itself.
    if (pid_ <= 0) return exit_code_;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // A signal death becomes 128 plus the signal number, as a shell reports it: SIGTERM
            // gives 143. A zero timeout checks once and returns.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int TestServer::Stop(int signal_number) {
    // Returns -1 when nothing is running, or when the child has not exited within 20 seconds; the
    // child is then sent SIGKILL. The default signal 15 is SIGTERM.
    if (pid_ <= 0) return -1;
    kill(pid_, signal_number);
    auto code = WaitExit(std::chrono::seconds(20));
    if (!code) {
        Kill();
        return -1;
    }
    return *code;
}

void TestServer::Kill() {
    if (pid_ <= 0) return;
    // The blocking waitpid reaps the child. exit_code_ is not set here, so a later WaitExit
    // returns whatever code was recorded before.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string TestServer::Log() const {
    // Returns an empty string when the server never created its log.
    std::ifstream in(dir_ + "/server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace taruvo::test
