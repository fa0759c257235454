#pragma once
// What every PostgreSQL repository does around its SQL: a pooled connection
// for the call, and transactions that end in COMMIT or ROLLBACK.
#include <string_view>
#include <utility>

#include "common/context.hpp"
#include "common/error.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres {

// The lease this thread reads through while a one_lease() runs: every
// with_lease() of the same pool on this thread uses it instead of leasing
// another, so a reading made of several repository calls waits for the pool
// once, and holds one connection, however busy the pool is.
struct PinnedLease {
    Pool* pool = nullptr;
    Lease* lease = nullptr;
};
inline thread_local PinnedLease pinned_lease{};

// Runs body(lease) on a pooled connection under the request's context.
template <typename Body>
auto with_lease(Pool& pool, const Context& ctx, Body&& body) -> decltype(body(std::declval<Lease&>())) {
    if (pinned_lease.pool == &pool) return body(*pinned_lease.lease);
    auto lease = pool.acquire(ctx);
    if (!lease) return fail(lease.error());
    return body(*lease);
}

// Runs body() with one leased connection pinned to this thread: the
// repository calls it makes share the lease. No transaction is opened, so
// each statement sees what was committed when it ran. For readings only.
template <typename Body>
auto one_lease(Pool& pool, const Context& ctx, Body&& body) -> decltype(body()) {
    if (pinned_lease.pool == &pool) return body();  // already inside one
    return with_lease(pool, ctx, [&](Lease& lease) -> decltype(body()) {
        struct Pin {
            explicit Pin(PinnedLease now) { pinned_lease = now; }
            ~Pin() { pinned_lease = {}; }
        } pin(PinnedLease{&pool, &lease});
        return body();
    });
}

// The same, with every failure said as "prefix: cause", as the SQLite
// repositories word theirs.
template <typename Body>
auto with_lease(Pool& pool, const Context& ctx, std::string_view prefix, Body&& body)
    -> decltype(body(std::declval<Lease&>())) {
    auto done = with_lease(pool, ctx, std::forward<Body>(body));
    if (!done && !prefix.empty()) return fail(Error::wrap(prefix, done.error()));
    return done;
}

// Runs body() between BEGIN and COMMIT; a failure of body or of the commit
// rolls everything back (the pool rolls back, too, what an early return
// leaves open).
template <typename Body>
Status in_transaction(Lease& lease, Body&& body) {
    if (auto begun = lease.exec("BEGIN"); !begun) return fail(begun.error());
    if (Status done = body(); !done) {
        (void)lease.exec("ROLLBACK");
        return done;
    }
    // A COMMIT whose answer never came (the connection broke) has an unknown
    // outcome: it fails here as busy (Connection::failure), so an answer save
    // is answered 503, never 200. The player keeps the answer queued and
    // sends it again; the save is an upsert, so a second write is harmless.
    if (auto committed = lease.exec("COMMIT"); !committed) return fail(committed.error());
    return {};
}

}  // namespace taruvo::storage::postgres
