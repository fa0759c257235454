#pragma once
// What the PostgreSQL reports (results, item analysis, leaderboard, printed
// documents) share: one snapshot per report, parts that may fail alone, and
// times read the way SQLite's reports read them (the other cells: rows_read.hpp).
#include <cstdint>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/time.hpp"
#include "rules/result_format.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres::report {

// Runs body() inside one read-only REPEATABLE READ transaction: every
// statement of the report sees the same committed moment, as a SQLite read
// transaction does, however many processes write meanwhile.
template <typename Body>
Status in_snapshot(Lease& lease, Body&& body) {
    if (auto begun = lease.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) return fail(begun.error());
    if (Status done = body(); !done) {
        (void)lease.exec("ROLLBACK");
        return done;
    }
    if (auto committed = lease.exec("COMMIT"); !committed) return fail(committed.error());
    return {};
}

// Runs a part of a report the report can stand without: on its failure the
// work since the savepoint is undone, so the transaction stays usable for
// the parts after it, and false is returned.
template <typename Body>
bool optional_part(Lease& lease, Body&& body) {
    if (!lease.exec("SAVEPOINT report_part")) return false;
    if (!body()) {
        (void)lease.exec("ROLLBACK TO SAVEPOINT report_part");
        return false;
    }
    return lease.exec("RELEASE SAVEPOINT report_part").has_value();
}

// A time the database clock wrote (rules::ReadDatabaseClockTime); NULL reads
// as the empty text does, the current time.
inline Timestamp clock_time_at(const Rows& rows, int row, int column) {
    return rules::ReadDatabaseClockTime(rows.text(row, column));
}

// A time as the SQLite reports' parseAnyTime reads it: the clock's text,
// NULL as the current time, whole seconds only.
inline Timestamp whole_second_time_at(const Rows& rows, int row, int column) {
    Timestamp t = clock_time_at(rows, row, column);
    t.nanos = 0;
    return t;
}

// SQLite's TRIM(x, ' ' || char(9, 10, 11, 12, 13)): the ASCII white space
// characters. Written with chr() since PostgreSQL's escape strings have no \v.
inline constexpr const char* kWhiteSpaceSet = "(' ' || chr(9) || chr(10) || chr(11) || chr(12) || chr(13))";

}  // namespace taruvo::storage::postgres::report
