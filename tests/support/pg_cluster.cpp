/*
 * Runs a private PostgreSQL cluster in a temporary folder by calling a bash script that finds the
 * newest installed server, creates the data folder on first start and starts or stops pg_ctl.
 * Shared starts one cluster per process under a mutex and remembers a failure. StartPrivate gives
 * a test its own cluster to stop and restart. NewDatabase creates uniquely named databases reached
 * over the folder's Unix socket. The destructor stops the server and removes the folder.
 */
#include "support/pg_cluster.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "storage/postgres/connection.hpp"
#include "support/test_server.hpp"

// The spawned bash inherits this process's environment.
extern char** environ;

namespace taruvo::test {

namespace {

// Start and stop, as an operator would type them. Run by bash with the
// action and the folder as its arguments; exit 77 means "not installed".
// fsync is off: the tests check behaviour, not the disk, and the machine is
// shared.
constexpr const char* kClusterScript = R"sh(
set -eu
action=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL is not installed (no initdb under /usr/lib/postgresql; apt-get install postgresql)"
  exit 77
fi
as_owner=""
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_owner="runuser -u postgres --"
fi
case $action in
  start)
    if [ ! -d "$dir/data" ]; then
      $as_owner "$bin/initdb" -D "$dir/data" -A trust -U taruvo -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log"; exit 1; }
    fi
    $as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-k $dir -c listen_addresses='' -c fsync=off -c max_connections=200" start >/dev/null \
      || { cat "$dir/server.log"; exit 1; }
    ;;
  stop)
    $as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  stop-immediate)
    $as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
esac
)sh";

// exit_code stays -1 when bash could not be spawned or ended by a signal.
struct ScriptOutcome {
    int exit_code = -1;
    std::string output;
};

ScriptOutcome run_cluster_script(const std::string& action, const std::string& dir) {
    // For example "/tmp/taruvo-pg-abc123-start.out", beside the cluster folder rather than in it;
    // it is deleted after reading.
    const std::string output_file = dir + "-" + action + ".out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is pointed at the same file, so the script's messages and pg_ctl's appear in
    // one text.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // With bash -c the word after the script becomes $0, so the action arrives as $1 and the
    // folder as $2.
    std::vector<std::string> args = {"bash", "-c", kClusterScript, "pg_cluster", action, dir};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ScriptOutcome outcome;
    if (posix_spawnp(&pid, "bash", &files, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&files);
    std::ifstream in(output_file);
    std::ostringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    ::unlink(output_file.c_str());
    return outcome;
}

// These four are guarded by g_start_mutex; g_tried makes the first attempt final, so after a
// failure Shared keeps returning nullptr and g_unavailable keeps the reason.
std::mutex g_start_mutex;
std::unique_ptr<PgCluster> g_cluster;
std::string g_unavailable;
bool g_tried = false;

}  // namespace

std::unique_ptr<PgCluster> PgCluster::StartPrivate(std::string& unavailable) {
    char tmpl[] = "/tmp/taruvo-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        unavailable = "mkdtemp failed";
        return nullptr;
    }
    ScriptOutcome started = run_cluster_script("start", tmpl);
    if (started.exit_code != 0) {
        // Exit 77 carries the script's own install hint unchanged; any other failure is prefixed
        // and the half-made folder is removed.
        unavailable = started.exit_code == 77 ? started.output : "the PostgreSQL cluster did not start: " + started.output;
        RemoveTree(tmpl);
        return nullptr;
    }
    // The constructor is private, so clusters come only from StartPrivate, after a successful
    // start.
    return std::unique_ptr<PgCluster>(new PgCluster(tmpl));
}

PgCluster* PgCluster::Shared() {
    std::lock_guard lock(g_start_mutex);
    if (g_tried) return g_cluster.get();
    g_tried = true;
    g_cluster = StartPrivate(g_unavailable);
    return g_cluster.get();
}

std::string PgCluster::Stop(bool immediate) {
    // A stopped cluster keeps its data folder; Start runs the same start action, which skips
    // initdb because data/ already exists.
    ScriptOutcome stopped = run_cluster_script(immediate ? "stop-immediate" : "stop", dir_);
    return stopped.exit_code == 0 ? "" : "pg_ctl stop failed: " + stopped.output;
}

std::string PgCluster::Start() {
    ScriptOutcome started = run_cluster_script("start", dir_);
    return started.exit_code == 0 ? "" : "pg_ctl start failed: " + started.output;
}

std::string PgCluster::UnavailableReason() {
    std::lock_guard lock(g_start_mutex);
    return g_unavailable;
}

PgCluster::~PgCluster() {
    run_cluster_script("stop", dir_);
    // Setting TARUVO_KEEP_TEST_DIRS keeps the folder, logs included, for a look after the run.
    if (!std::getenv("TARUVO_KEEP_TEST_DIRS")) RemoveTree(dir_);
}

std::string PgCluster::UrlOf(const std::string& database) const {
    // A host given as a folder path means the Unix socket in that folder; the user is the one made
    // by initdb -U taruvo, with trust login.
    return "postgresql://taruvo@/" + database + "?host=" + dir_;
}

std::string PgCluster::NewDatabase() {
    // The counter is atomic, so concurrent calls get distinct names; with pid 4321 the third call
    // makes taruvo_test_4321_3.
    const std::string name = "taruvo_test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_made_);
    // Each call opens its own connection to the postgres database, because CREATE DATABASE must
    // run from a database other than the one being made.
    auto maintenance = storage::postgres::Connection::Open(MaintenanceUrl());
    if (!maintenance) throw std::runtime_error("PostgreSQL: " + maintenance.error().message);
    // A name of our own making, never outside input.
    if (auto made = (*maintenance)->exec("CREATE DATABASE " + name); !made)
        throw std::runtime_error("PostgreSQL: " + made.error().message);
    return UrlOf(name);
}

}  // namespace taruvo::test
