#pragma once
// Helpers every SQLite repository uses: leasing a connection for a request
// and turning driver exceptions into Error values at the layer boundary.
#include <string>
#include <string_view>
#include <type_traits>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/context.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "database/pool.hpp"

namespace taruvo::repository {

// Runs body(lease) on a pooled connection; any exception becomes an Error
// whose message is "prefix: cause" (or the cause alone without a prefix).
template <typename Body>
auto with_connection(database::Pool& pool, const Context& ctx, std::string_view prefix, Body&& body)
    -> decltype(body(std::declval<database::Lease&>())) {
    auto wrap = [&](Error cause) { return prefix.empty() ? cause : Error::wrap(prefix, cause); };
    auto lease = pool.acquire(ctx);
    if (!lease) return fail(wrap(lease.error()));
    try {
        return body(*lease);
    } catch (const std::exception& e) {
        return fail(wrap(Error::internal(e.what())));
    }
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

}  // namespace taruvo::repository
