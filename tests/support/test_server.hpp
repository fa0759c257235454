#pragma once
// Runs the real taruvo executable for API tests: a fresh temporary working
// directory (its own cbt.db and uploads), a free port, real HTTP, SIGTERM to
// stop, and the log it wrote to standard error.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace taruvo::test {

struct HttpResult {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names as received
    std::string body;

    std::string header(const std::string& name) const;  // case-insensitive, first value
    // Parsed keeping the members in the order they were sent.
    nlohmann::ordered_json json() const;
    // The body as a browser reads it: inflated when sent gzip-encoded; a
    // gzip stream that is cut off, corrupt or followed by more bytes throws.
    std::string decoded_body() const;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One keep-alive HTTP client with a cookie jar of one cookie: the login.
class HttpClient {
public:
    explicit HttpClient(int port);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;

    HttpResult Get(const std::string& path, const HeaderList& headers = {});
    HttpResult Head(const std::string& path, const HeaderList& headers = {});
    HttpResult Post(const std::string& path, const std::string& body, const HeaderList& headers = {},
                    const std::string& content_type = "application/json");
    HttpResult Put(const std::string& path, const std::string& body, const HeaderList& headers = {});
    HttpResult Patch(const std::string& path, const std::string& body, const HeaderList& headers = {});
    HttpResult Delete(const std::string& path, const HeaderList& headers = {});
    HttpResult Send(const std::string& method, const std::string& path, const std::string& body = "",
                    const HeaderList& headers = {});

    // Logs in and keeps the credential cookie for the following requests.
    HttpResult Login(const std::string& username, const std::string& password, const HeaderList& headers = {});
    const std::string& cookie() const { return cookie_; }
    void set_cookie(std::string cookie) { cookie_ = std::move(cookie); }

private:
    std::unique_ptr<httplib::Client> client_;
    std::string cookie_;  // "taruvo_session=..."
};

class TestServer {
public:
    struct Options {
        std::map<std::string, std::string> env;  // added to the server's environment
        std::string dir;                         // reuse a working directory (restarts)
        int max_open_files = 0;                  // when set, the server's descriptor limit (soft and hard)
    };

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();

    // Starts the process and waits until /api/health answers, or until the
    // process has exited by itself (then running() is false).
    void Start();
    // Sends the signal and waits for the exit; returns the exit status.
    int Stop(int signal_number = 15);
    void Kill();
    // Waits for the process to end by itself; nullopt on timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    bool running() const { return pid_ > 0; }

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    std::string db_path() const { return dir_ + "/cbt.db"; }
    pid_t pid() const { return pid_; }
    std::string Log() const;
    HttpClient Client() const { return HttpClient(port_); }
    // Keeps the directory after destruction so a second server can reuse it.
    void keep_dir() { keep_dir_ = true; }

private:
    Options options_;
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    bool keep_dir_ = false;
    bool own_dir_ = false;
};

int FreePort();
// Whether this run keeps the servers' data in PostgreSQL
// (TARUVO_TEST_ENGINE=postgres) instead of their SQLite files.
bool OnPostgres();
// The database of the private PostgreSQL cluster that belongs to the data
// folder `dir`: made at the first call and named in the folder
// ("database-url"), so a server restarted on it, a command run on it and a
// test's Db all find the same data.
std::string PostgresDatabaseFor(const std::string& dir);
// The test process's environment without any of the server's settings, then
// APP_PORT=port and the given variables, as NAME=value lines.
std::vector<std::string> ServerEnvironment(int port, const std::map<std::string, std::string>& extra);

// A plain TCP connection to the test server, for requests no HTTP client
// library would send. Reads time out after `timeout_seconds`.
int ConnectRaw(int port, int timeout_seconds = 10);
bool SendAll(int fd, std::string_view data);
// Everything the server sends until it closes the connection (or the read times out).
std::string ReadUntilClosed(int fd);
// The status code of a raw answer ("HTTP/1.1 200 OK..."), or 0 when it is not one.
int StatusOf(const std::string& answer);
// A figure in kB from /proc/<pid>/status, such as "VmRSS" or "VmHWM"; -1 when unreadable.
long ProcessMemoryKiB(pid_t pid, const std::string& field);
// Removes a directory tree (test clean-up).
void RemoveTree(const std::string& dir);

}  // namespace taruvo::test
