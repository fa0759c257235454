/*
 * Turns a SQLite column of any storage class into a Timestamp with whole seconds, so callers need
 * not know how the row stored its time.
 */
#include "storage/sqlite/column_time.hpp"

#include "rules/result_format.hpp"

namespace taruvo::storage::sqlite {

Timestamp parseAnyTime(const SQLite::Column& column) {
    Timestamp t;
    if (column.isNull()) {
        t = rules::ReadDatabaseClockTime("");  // an unreadable text is the current time
    } else if (column.isInteger()) {
        t = Timestamp{column.getInt64(), 0, 0};
    } else {
        t = rules::ReadDatabaseClockTime(column.getString());
    }
    // This runs after every branch, so parsed text that carries a fraction and the current time
    // both come back as whole seconds.
    t.nanos = 0;
    return t;
}

}  // namespace taruvo::storage::sqlite
