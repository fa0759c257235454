// HTTPS as a school sets it up: `taruvo tls-setup` makes the school's
// authority and the server's certificate, the server speaks TLS with them,
// a device that trusts the authority is served and one that does not is
// refused, plain HTTP is sent on to HTTPS, bad TLS input harms nobody else,
// and a wrong certificate or key stops the start.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/command.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSchoolName = "cbt.sekolah.test";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `taruvo tls-setup` in dir the way the README tells a school to.
CommandOutcome tls_setup(const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"tls-setup", "--name", kSchoolName, "--ip", "127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTaruvo(args, dir);
}

std::map<std::string, std::string> tls_settings(const std::string& dir) {
    return {{"TLS_CERT_FILE", dir + "/tls/server.crt"}, {"TLS_KEY_FILE", dir + "/tls/server.key"}};
}

// A GET over TLS; the client checks the certificate against `ca_file`, or
// against the system's authorities when it is empty.
httplib::Result tls_get(int port, const std::string& path, const std::string& ca_file) {
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(true);
    if (!ca_file.empty()) client.set_ca_cert_path(ca_file.c_str());
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    return client.Get(path.c_str());
}

// Sends raw bytes and reads what comes back until the server closes, or the
// read times out (timed_out is then true).
struct RawOutcome {
    std::string answer;
    bool timed_out = false;
};
RawOutcome send_raw(int port, std::string_view bytes, int timeout_seconds) {
    int fd = ConnectRaw(port, timeout_seconds);
    EXPECT_GE(fd, 0);
    SendAll(fd, bytes);
    RawOutcome outcome;
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            outcome.answer.append(buffer, static_cast<size_t>(n));
            continue;
        }
        outcome.timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    ::close(fd);
    return outcome;
}

std::string header_of(const std::string& answer, const std::string& name) {
    size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return answer.substr(at, answer.find("\r\n", at) - at);
}

// The start of a TLS ClientHello: a handshake record announced, never completed.
const std::string kHalfClientHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);

// One HTTPS server for the suite, with a plain port that sends on to it.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/taruvo-https-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir_ = folder;
        auto made = tls_setup(dir_);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        setup_output_ = made.out;
        redirect_port_ = FreePort();
        auto env = tls_settings(dir_);
        env["HTTP_REDIRECT_PORT"] = std::to_string(redirect_port_);
        TestServer::Options settings;
        settings.env = env;
        settings.dir = dir_;
        server_ = new TestServer(settings);
        server_->Start();
        ASSERT_TRUE(server_->running()) << server_->Log();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        RemoveTree(dir_);
    }
    static std::string ca_file() { return server_->dir() + "/tls/ca.crt"; }

    inline static TestServer* server_ = nullptr;
    inline static std::string dir_;
    inline static std::string setup_output_;
    inline static int redirect_port_ = 0;
};

}  // namespace

TEST_F(Https, SetupWritesTheSchoolAuthorityAndSaysWhatToSet) {
    const fs::path tls = fs::path(server_->dir()) / "tls";
    struct File {
        const char* name;
        fs::perms mode;
        const char* begins;
    } files[] = {
        {"ca.crt", fs::perms(0644), "-----BEGIN CERTIFICATE-----"},
        {"ca.key", fs::perms(0600), "-----BEGIN PRIVATE KEY-----"},
        {"server.crt", fs::perms(0644), "-----BEGIN CERTIFICATE-----"},
        {"server.key", fs::perms(0600), "-----BEGIN PRIVATE KEY-----"},
    };
    for (const File& file : files) {
        EXPECT_EQ(fs::status(tls / file.name).permissions() & fs::perms::all, file.mode) << file.name;
        EXPECT_TRUE(slurp(tls / file.name).starts_with(file.begins)) << file.name;
    }
    EXPECT_EQ(fs::status(tls).permissions() & fs::perms::all, fs::perms(0700));
    // The chain: the server's certificate, then the authority's.
    const std::string chain = slurp(tls / "server.crt");
    EXPECT_TRUE(chain.ends_with(slurp(tls / "ca.crt")));
    for (const char* said : {"TLS_CERT_FILE=", "/tls/server.crt", "TLS_KEY_FILE=", "/tls/server.key",
                             "cbt.sekolah.test, localhost, 127.0.0.1", "/sertifikat.html"})
        EXPECT_NE(setup_output_.find(said), std::string::npos) << said << "\n" << setup_output_;
    EXPECT_EQ(setup_output_.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(Https, TrustingTheAuthorityIsServedAndNotTrustingIsRefused) {
    auto trusted = tls_get(server_->port(), "/api/settings", ca_file());
    ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
    EXPECT_EQ(trusted->status, 200);
    EXPECT_EQ(nlohmann::json::parse(trusted->body)["data"]["tls_enabled"], "1");

    auto untrusted = tls_get(server_->port(), "/api/health", "");
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error() == httplib::Error::SSLServerVerification ||
                untrusted.error() == httplib::Error::SSLConnection)
        << httplib::to_string(untrusted.error());

    // Several requests on one kept-alive connection, as a browser sends them.
    httplib::SSLClient client("127.0.0.1", server_->port());
    client.set_ca_cert_path(ca_file().c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    for (int i = 0; i < 3; ++i) {
        auto res = client.Get("/api/health");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    auto login = client.Post("/api/auth/login", R"({"username":"admin","password":"guava738"})", "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200) << login->body;
}

TEST_F(Https, PlainHttpIsSentOnToHttps) {
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char* what;
        int plain_port;
        std::string request;
        int status;
        std::string location;  // for 308; for 400 a text of the answer
    } cases[] = {
        {"on the HTTPS port", server_->port(),
         "GET /exam.html?ujian=3 HTTP/1.1\r\nHost: 192.168.1.10:" + port + "\r\n\r\n", 308,
         "https://192.168.1.10:" + port + "/exam.html?ujian=3"},
        {"on the plain port", redirect_port_, "GET /admin HTTP/1.1\r\nHost: cbt.sekolah.test\r\n\r\n", 308,
         "https://cbt.sekolah.test:" + port + "/admin"},
        {"a form sent on keeps its path", redirect_port_,
         "POST /api/auth/login HTTP/1.1\r\nHost: [fe80::1]:80\r\nContent-Length: 2\r\n\r\n{}", 308,
         "https://[fe80::1]:" + port + "/api/auth/login"},
        {"a decoded path is encoded again", redirect_port_,
         "GET /a%20b%0d%0aSet-Cookie:x HTTP/1.1\r\nHost: cbt.sekolah.test\r\n\r\n", 308,
         "https://cbt.sekolah.test:" + port + "/a%20b%0D%0ASet-Cookie:x"},
        {"no host", server_->port(), "GET / HTTP/1.0\r\n\r\n", 400, "Server ini memakai HTTPS"},
        {"a host that is no address", redirect_port_, "GET / HTTP/1.1\r\nHost: evil.test/phish\r\n\r\n", 400,
         "Server ini memakai HTTPS"},
        {"garbage that is not TLS", server_->port(), std::string("\x01\x02\x03\r\n\r\n", 7), 400, "\"error\""},
    };
    for (const Case& c : cases) {
        auto outcome = send_raw(c.plain_port, c.request, 5);
        EXPECT_EQ(StatusOf(outcome.answer), c.status) << c.what << "\n" << outcome.answer;
        // Sent on, the connection ends: the browser follows on another.
        EXPECT_FALSE(outcome.timed_out) << c.what;
        if (c.status == 308) {
            EXPECT_EQ(header_of(outcome.answer, "Location"), c.location) << c.what;
            EXPECT_EQ(header_of(outcome.answer, "Connection"), "close") << c.what;
        } else {
            EXPECT_EQ(header_of(outcome.answer, "Location"), "") << c.what;
            EXPECT_NE(outcome.answer.find(c.location), std::string::npos) << c.what;
        }
    }
}

TEST_F(Https, PlainPortServesTheTrustPageAndTheAuthorityButNoKey) {
    HttpClient plain(redirect_port_);
    auto page = plain.Get("/sertifikat.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("ca-certificate"), std::string::npos);
    auto authority = plain.Get("/api/tls/ca-certificate");
    ASSERT_EQ(authority.status, 200);
    EXPECT_EQ(authority.header("Content-Type"), "application/x-x509-ca-cert");
    EXPECT_NE(authority.header("Content-Disposition").find("taruvo-ca.crt"), std::string::npos);
    EXPECT_EQ(authority.body, slurp(ca_file()));

    // Over HTTPS the same certificate; the keys are nowhere to be had.
    auto secure = tls_get(server_->port(), "/api/tls/ca-certificate", ca_file());
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->body, slurp(ca_file()));
    for (const char* path : {"/tls/server.key", "/tls/ca.key", "/uploads/../tls/server.key", "/server.key"}) {
        auto res = tls_get(server_->port(), path, ca_file());
        ASSERT_TRUE(res) << path;
        // Unknown paths show the student portal; never a file of the data folder.
        EXPECT_EQ(res->body.find("PRIVATE KEY"), std::string::npos) << path;
    }
    EXPECT_EQ(server_->Log().find("PRIVATE KEY"), std::string::npos);
}

TEST_F(Https, HalfOpenHandshakesAndGarbageDoNotStopOthers) {
    // Stalled handshakes hold their connections open...
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = ConnectRaw(server_->port(), 20);
        ASSERT_GE(fd, 0);
        SendAll(fd, kHalfClientHello);
        stalled.push_back(fd);
    }
    int silent = ConnectRaw(server_->port(), 20);  // connects and never sends a byte
    ASSERT_GE(silent, 0);

    // ...a handshake record full of garbage is dropped at once...
    auto garbage = send_raw(server_->port(), std::string("\x16\x03\x01\x00\x10") + std::string(16, '\x7f'), 8);
    EXPECT_FALSE(garbage.timed_out);
    EXPECT_EQ(StatusOf(garbage.answer), 0);

    // ...and everyone else is served meanwhile.
    for (int i = 0; i < 5; ++i) {
        auto res = tls_get(server_->port(), "/api/health", ca_file());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }

    // The head deadline (10 s) ends the stalled ones: the server closes them.
    for (int fd : stalled) {
        EXPECT_EQ(ReadUntilClosed(fd), "");
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed by the server, not timed out";
        ::close(fd);
    }
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
}

TEST(HttpsStart, WrongCertificateOrKeyStopsTheStart) {
    TestServer first, second;
    ASSERT_EQ(tls_setup(first.dir()).exit_code, 0);
    ASSERT_EQ(tls_setup(second.dir(), {"--new-ca"}).exit_code, 0);
    const std::string cert = first.dir() + "/tls/server.crt", key = first.dir() + "/tls/server.key";
    const std::string other_key = second.dir() + "/tls/server.key";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string said;
    } cases[] = {
        {"a key that belongs to another certificate", {{"TLS_CERT_FILE", cert}, {"TLS_KEY_FILE", other_key}},
         "does not belong to the certificate"},
        {"a missing certificate", {{"TLS_CERT_FILE", first.dir() + "/tls/nicht.crt"}, {"TLS_KEY_FILE", key}},
         "cannot be read: No such file or directory"},
        {"an unreadable key (a folder)", {{"TLS_CERT_FILE", cert}, {"TLS_KEY_FILE", first.dir() + "/tls"}},
         "TLS_KEY_FILE"},
        {"the key given as the certificate", {{"TLS_CERT_FILE", key}, {"TLS_KEY_FILE", key}},
         "holds no PEM certificate"},
        {"the certificate given as the key", {{"TLS_CERT_FILE", cert}, {"TLS_KEY_FILE", cert}},
         "holds no readable PEM private key"},
        {"only the certificate", {{"TLS_CERT_FILE", cert}}, "needs both TLS_CERT_FILE and TLS_KEY_FILE"},
    };
    for (const Case& c : cases) {
        TestServer::Options settings;
        settings.env = c.env;
        TestServer server(settings);
        server.Start();
        auto exit_code = server.WaitExit(std::chrono::seconds(10));
        ASSERT_TRUE(exit_code.has_value()) << c.what;
        EXPECT_EQ(*exit_code, 1) << c.what;
        const std::string log = server.Log();
        EXPECT_NE(log.find("[FATAL]"), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos) << c.what;
        EXPECT_EQ(log.find("listening"), std::string::npos) << c.what;
    }
}

TEST(HttpsSetup, KeepsTheAuthorityAndRefusesWrongNames) {
    TestServer folder;
    ASSERT_EQ(tls_setup(folder.dir()).exit_code, 0);
    const std::string authority = slurp(folder.dir() + "/tls/ca.crt");
    const std::string first_server = slurp(folder.dir() + "/tls/server.crt");
    // A new address later: the devices that trust the authority keep trusting it.
    auto again = RunTaruvo({"tls-setup", "--ip", "10.0.0.5"}, folder.dir());
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(slurp(folder.dir() + "/tls/ca.crt"), authority);
    EXPECT_NE(slurp(folder.dir() + "/tls/server.crt"), first_server);
    EXPECT_NE(again.out.find("yang sudah ada"), std::string::npos) << again.out;

    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"tls-setup"}, "minimal satu --name atau --ip"},
        {{"tls-setup", "--ip", "192.168.1.300"}, "alamat IP tidak valid"},
        {{"tls-setup", "--name", "cbt sekolah"}, "nama host tidak valid"},
        {{"tls-setup", "--name", "../../etc"}, "nama host tidak valid"},
    };
    for (const Case& c : cases) {
        auto outcome = RunTaruvo(c.args, folder.dir());
        EXPECT_EQ(outcome.exit_code, 1) << c.said;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(slurp(folder.dir() + "/tls/ca.crt"), authority);
}

// Handshakes that never finish count against their address's connection
// limit from the accept on, and give their places back at the deadline.
TEST(HttpsLimits, StalledHandshakesCountAgainstTheAddressLimit) {
    char folder[] = "/tmp/taruvo-https-limit-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(tls_setup(dir).exit_code, 0);
    TestServer::Options settings;
    settings.env = tls_settings(dir);
    settings.env["HTTP_MAX_CONNECTIONS_PER_ADDRESS"] = "3";
    settings.dir = dir;
    {
        TestServer server(settings);
        server.Start();
        ASSERT_TRUE(server.running()) << server.Log();
        // Start waits for a plain answer on its own connection; it is gone
        // once the server has answered and closed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<int> stalled;
        for (int i = 0; i < 3; ++i) {
            int fd = ConnectRaw(server.port(), 20);
            ASSERT_GE(fd, 0);
            SendAll(fd, kHalfClientHello);
            stalled.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A fourth from the same address finds no place: closed at once.
        auto refused = send_raw(server.port(), kHalfClientHello, 5);
        EXPECT_FALSE(refused.timed_out);
        EXPECT_EQ(refused.answer, "");
        for (int fd : stalled) {
            EXPECT_EQ(ReadUntilClosed(fd), "");  // closed by the server at the head deadline
            ::close(fd);
        }
        auto served = tls_get(server.port(), "/api/health", dir + "/tls/ca.crt");
        ASSERT_TRUE(served) << httplib::to_string(served.error());
        EXPECT_EQ(served->status, 200);
    }
    RemoveTree(dir);
}
