#pragma once
// A private PostgreSQL cluster for the tests: made in a temporary folder the
// first time a test asks for it, reached over a Unix socket in that folder
// (no TCP port), stopped and removed when the test program ends. Nothing
// depends on a system service. As root (CI) the server runs as the
// `postgres` user, since initdb refuses to run as root.
#include <atomic>
#include <memory>
#include <string>

namespace taruvo::test {

class PgCluster {
public:
    // The one cluster of this test run, started at the first call; nullptr
    // when PostgreSQL is not installed or did not start (see
    // UnavailableReason, for the test's skip message).
    static PgCluster* Shared();
    static std::string UnavailableReason();
    // A cluster of the caller's own, for a test that stops and starts it;
    // nullptr (and why in `unavailable`) as for Shared.
    static std::unique_ptr<PgCluster> StartPrivate(std::string& unavailable);

    ~PgCluster();

    // A new, empty database in the cluster; its connection URL.
    std::string NewDatabase();
    // The URL of the cluster's maintenance database.
    std::string MaintenanceUrl() const { return UrlOf("postgres"); }

    // The server stopped (fast: sessions are ended; immediate: its processes
    // end at once, as in a crash) and started again on the same data; each
    // returns what went wrong, empty when it worked.
    std::string Stop(bool immediate = false);
    std::string Start();

private:
    explicit PgCluster(std::string dir) : dir_(std::move(dir)) {}
    std::string UrlOf(const std::string& database) const;

    std::string dir_;  // data/, the socket and the server's log
    std::atomic<int> databases_made_{0};
};

}  // namespace taruvo::test
