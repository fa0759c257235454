#include <thread>

#include <fmt/format.h>

#include "common/log.hpp"
#include "storage/sqlite/database.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

namespace {
constexpr std::chrono::seconds kStartupDeadline{5};
// A pool connection older than this is closed when it is given back rather than kept idle
// (Pool::release).
constexpr std::chrono::hours kConnectionLifetime{1};
}  // namespace

Result<std::shared_ptr<Pool>> InitDB(const std::string& path, int busy_timeout_ms) {
    return InitDB(path, busy_timeout_ms, DefaultPoolSize(std::thread::hardware_concurrency()));
}

Result<std::shared_ptr<Pool>> InitDB(const std::string& path, int busy_timeout_ms, int pool_size) {
    if (path.empty()) return fail(Error::internal("failed to open sqlite database: empty database path"));
    auto pool = std::make_shared<Pool>(path, busy_timeout_ms, pool_size,
                                       std::chrono::duration_cast<std::chrono::seconds>(kConnectionLifetime));
    Context deadline(kStartupDeadline);

    // The first connection creates the file when it does not exist yet.
    auto lease = pool->acquire(deadline);
    if (!lease) return fail(Error::wrap("failed to ping database", lease.error()));
    try {
        lease->db().exec("SELECT 1");
    } catch (const std::exception& e) {
        return fail(Error::wrap("failed to ping database", Error::internal(e.what())));
    }

    // cache_size and temp_store apply to this one connection only. A negative cache_size counts
    // KiB, so -20000 means about 20,000 KiB.
    const std::string pragmas[] = {
        "PRAGMA journal_mode = WAL;",
        fmt::format("PRAGMA busy_timeout = {};", busy_timeout_ms),
        "PRAGMA synchronous = NORMAL;",
        "PRAGMA foreign_keys = ON;",
        "PRAGMA cache_size = -20000;",
        "PRAGMA temp_store = MEMORY;",
    };
    for (const auto& pragma : pragmas) {
        try {
            lease->db().exec(pragma);
        } catch (const std::exception& e) {
            log::warn("Failed executing pragma \"{}\": {}", pragma, e.what());
        }
    }

    log::info("SQLite initialized successfully at {} (WAL mode, busy_timeout={}ms, pool={})", path, busy_timeout_ms,
              pool_size);
    // The lease ends here, and its connection goes back to the pool as an idle one.
    return pool;
}

}  // namespace taruvo::storage::sqlite
