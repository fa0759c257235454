// The PostgreSQL connection pool: a request's deadline or cancel flag stops
// its SQL on the server, the pool is bounded, and a connection comes back
// clean.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "storage/postgres/pool.hpp"
#include "storage/postgres/support.hpp"
#include "support/pg_database.hpp"

using namespace taruvo;
namespace pg = taruvo::storage::postgres;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

using PostgresPool = test::PgDatabase;

// A statement far longer than any deadline below: stopping it is what counts.
constexpr const char* kLongStatement = "SELECT pg_sleep(30)";

// Exercises pg::Pool and its leases against the PgDatabase fixture's test database. Each test
// builds its own small pool from url_ and takes leases with acquire under a Context carrying a
// deadline, a cancel flag or neither. It runs SQL with exec, whose failures come back as error
// values with a message. pool.open() staying at the pool's size shows a connection was reused
// after a stopped statement, a shared lease or a returned lease, not replaced.
TEST_F(PostgresPool, ADeadlineStopsTheStatementAndTheConnectionServesTheNextOne) {
    pg::Pool pool(url_, 1);
    const auto started = steady_clock::now();
    {
        // The 300 ms deadline bounds both the acquire and the statement, and is far shorter than
        // the 30 second sleep.
        auto lease = pool.acquire(Context(milliseconds(300)));
        ASSERT_TRUE(lease.has_value()) << lease.error().message;
        auto slept = lease->exec(kLongStatement);
        ASSERT_FALSE(slept.has_value());
        EXPECT_EQ(slept.error().message, "context deadline exceeded");
    }
    // Well under the 30 second sleep, so the statement was cut short on the server rather than
    // waited out.
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(20));
    // With a pool of one, this lease must reuse the connection whose statement was stopped.
    auto lease = pool.acquire(Context(std::chrono::seconds(10)));
    ASSERT_TRUE(lease.has_value());
    auto answer = lease->exec("SELECT 1 + 1");
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->text(0, 0), "2");
    EXPECT_EQ(pool.open(), 1);
}

// A reading made of several repository calls (the player's state read)
// holds one connection: a pool of one serves it, where a second lease would
// wait for the first until the deadline.
TEST_F(PostgresPool, CallsInsideOneLeaseShareItsConnection) {
    pg::Pool pool(url_, 1);
    const Context context(milliseconds(500));
    auto nested_read = [&]() -> Result<std::string> {
        // Outside one_lease each call takes a lease of its own. Inside, both calls use the pinned
        // lease, so a pool of one never makes the second wait.
        return pg::with_lease(pool, context, [&](pg::Lease& lease) -> Result<std::string> {
            auto rows = lease.exec("SELECT 'shared'");
            if (!rows) return fail(rows.error());
            return rows->text(0, 0);
        });
    };
    auto read = pg::one_lease(pool, context, [&]() -> Result<std::string> {
        auto first = nested_read();
        if (!first) return first;
        return nested_read();
    });
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, "shared");
    EXPECT_EQ(pool.open(), 1);
    // Once the reading ends, calls lease on their own again.
    EXPECT_EQ(pg::pinned_lease.pool, nullptr);
    EXPECT_TRUE(nested_read().has_value());
}

TEST_F(PostgresPool, TheCancelFlagStopsTheStatement) {
    pg::Pool pool(url_, 1);
    std::atomic<bool> cancelled{false};
    // A default Context has no deadline, so only the flag, raised by another thread after 200 ms,
    // can stop the sleep. It reports the same message as a deadline.
    Context context;
    context.set_cancel_flag(&cancelled);
    auto lease = pool.acquire(context);
    ASSERT_TRUE(lease.has_value());
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(200));
        cancelled = true;
    });
    auto slept = lease->exec(kLongStatement);
    canceller.join();
    ASSERT_FALSE(slept.has_value());
    EXPECT_EQ(slept.error().message, "context deadline exceeded");
}

TEST_F(PostgresPool, AFullPoolMakesTheNextRequestWaitUntilItsDeadline) {
    pg::Pool pool(url_, 2);
    auto first = pool.acquire(Context());
    auto second = pool.acquire(Context());
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Both connections are leased, so the third request fails once its 100 ms pass.
    auto third = pool.acquire(Context(milliseconds(100)));
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().message, "context deadline exceeded");

    // Moving the lease into an optional and resetting it ends the lease and returns the connection
    // for the fourth request.
    std::optional<pg::Lease> given_back(std::move(*first));
    given_back.reset();
    auto fourth = pool.acquire(Context(std::chrono::seconds(10)));
    EXPECT_TRUE(fourth.has_value());
    EXPECT_EQ(pool.open(), 2);
}

TEST_F(PostgresPool, ATransactionLeftOpenIsRolledBackWhenTheLeaseEnds) {
    pg::Pool pool(url_, 1);
    {
        auto lease = pool.acquire(Context());
        ASSERT_TRUE(lease.has_value());
        // The table is created before BEGIN, so it survives the rollback and the count can read
        // it.
        ASSERT_TRUE(lease->exec("CREATE TABLE marks (x INTEGER)").has_value());
        ASSERT_TRUE(lease->exec("BEGIN").has_value());
        ASSERT_TRUE(lease->exec("INSERT INTO marks VALUES (1)").has_value());
    }
    auto lease = pool.acquire(Context());
    ASSERT_TRUE(lease.has_value());
    EXPECT_FALSE(lease->conn().in_transaction());
    auto count = lease->exec("SELECT count(*) FROM marks");
    ASSERT_TRUE(count.has_value()) << count.error().message;
    EXPECT_EQ(count->text(0, 0), "0");
}

TEST_F(PostgresPool, ParametersTravelAsTextAndNullStaysNull) {
    pg::Pool pool(url_, 1);
    auto lease = pool.acquire(Context());
    ASSERT_TRUE(lease.has_value());
    // The values are sent as parameters: "41" arrives as text for the cast, nullopt as NULL, and
    // SQL-like text comes back unchanged.
    auto rows = lease->exec("SELECT $1::bigint + 1, $2::text IS NULL, $3::text",
                            {"41", std::nullopt, "Ujian <b>'kutip'</b>; DROP TABLE users"});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    EXPECT_EQ(rows->text(0, 0), "42");
    EXPECT_EQ(rows->text(0, 1), "t");
    EXPECT_EQ(rows->text(0, 2), "Ujian <b>'kutip'</b>; DROP TABLE users");
}

}  // namespace
