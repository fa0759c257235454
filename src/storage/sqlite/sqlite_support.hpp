#pragma once
// Helpers every SQLite repository uses: leasing a connection for a request
// and turning driver exceptions into Error values at the layer boundary.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/context.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

// The connection this thread reads through while a one_reading() runs:
// every with_connection() of the same pool on this thread uses it instead
// of leasing another, so a reading made of several repository calls takes
// one lease and sees one snapshot.
struct PinnedRead {
    Pool* pool = nullptr;
    Lease* lease = nullptr;
};
inline thread_local PinnedRead pinned_read{};

// Runs body(lease) on a pooled connection; any exception becomes an Error
// whose message is "prefix: cause" (or the cause alone without a prefix).
template <typename Body>
auto with_connection(Pool& pool, const Context& ctx, std::string_view prefix, Body&& body)
    -> decltype(body(std::declval<Lease&>())) {
    auto wrap = [&](Error cause) { return prefix.empty() ? cause : Error::wrap(prefix, cause); };
    if (pinned_read.pool == &pool) {
        try {
            return body(*pinned_read.lease);
        } catch (const std::exception& e) {
            return fail(wrap(Error::internal(e.what())));
        }
    }
    auto lease = pool.acquire(ctx);
    if (!lease) return fail(wrap(lease.error()));
    try {
        return body(*lease);
    } catch (const std::exception& e) {
        return fail(wrap(Error::internal(e.what())));
    }
}

// Runs body() with one leased connection pinned to this thread, inside one
// read transaction: the repository calls it makes share the lease and read
// one consistent state of the database. For readings only: a write in it
// would upgrade the transaction and could fail on a busy database.
template <typename Body>
auto one_reading(Pool& pool, const Context& ctx, std::string_view prefix, Body&& body) -> decltype(body()) {
    if (pinned_read.pool == &pool) return body();  // already inside one
    return with_connection(pool, ctx, prefix, [&](Lease& lease) -> decltype(body()) {
        SQLite::Transaction reading(lease.db(), SQLite::TransactionBehavior::DEFERRED);
        struct Pin {
            explicit Pin(PinnedRead now) { pinned_read = now; }
            ~Pin() { pinned_read = {}; }
        } pin(PinnedRead{&pool, &lease});
        auto result = body();
        reading.commit();
        return result;
    });
}

// The texts that prefix each kind of batch failure ("prefix: cause"); a
// null commit prefix returns the commit's failure as it is.
struct BatchErrors {
    const char* begin;
    const char* prepare;
    const char* item;
    const char* commit;
};

// Writes every item with one prepared statement inside one write
// transaction: all of them or, on the first failure, none.
// bind(statement, item) binds one item's values.
template <typename Items, typename Bind>
Status write_batch(Pool& pool, const Context& ctx, const std::string& sql, const Items& items, Bind&& bind,
                   const BatchErrors& errors) {
    auto failure = [](const char* prefix, const std::string& cause) {
        return fail(Error::internal(prefix ? std::string(prefix) + ": " + cause : cause));
    };
    auto lease = pool.acquire(ctx);
    if (!lease) return failure(errors.begin, lease.error().message);
    std::optional<SQLite::Transaction> tx;
    try {
        tx.emplace(lease->db(), SQLite::TransactionBehavior::IMMEDIATE);
    } catch (const std::exception& e) {
        return failure(errors.begin, e.what());
    }
    SQLite::Statement* statement = nullptr;
    if (!std::empty(items)) {
        try {
            statement = &lease->prepare(sql);
        } catch (const std::exception& e) {
            return failure(errors.prepare, e.what());
        }
    }
    for (const auto& item : items) {
        try {
            statement->tryReset();
            bind(*statement, item);
            statement->exec();
        } catch (const std::exception& e) {
            return failure(errors.item, e.what());  // the transaction rolls back
        }
    }
    try {
        tx->commit();
    } catch (const std::exception& e) {
        return failure(errors.commit, e.what());
    }
    return {};
}

// A text column that may be NULL.
inline std::string column_text(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

// A DATETIME column as an instant; unreadable or NULL texts give the zero time.
inline Timestamp column_time(const SQLite::Column& column) {
    if (column.isNull()) return {};
    if (column.isInteger()) return Timestamp{column.getInt64(), 0, 0};
    auto parsed = parse_db_time(column.getString());
    return parsed ? *parsed : Timestamp{};
}

}  // namespace taruvo::storage::sqlite
