#pragma once
// Reading the text cells of a PostgreSQL result into the records' types, as
// the SQLite repositories read their columns.
#include <cstdint>
#include <string>

#include "common/time.hpp"
#include "storage/postgres/connection.hpp"

namespace taruvo::storage::postgres {

inline int64_t cell_int64(const Rows& rows, int row, int column) {
    return rows.is_null(row, column) ? 0 : std::stoll(rows.text(row, column));
}

inline int cell_int(const Rows& rows, int row, int column) { return static_cast<int>(cell_int64(rows, row, column)); }

inline double cell_double(const Rows& rows, int row, int column) {
    return rows.is_null(row, column) ? 0 : std::stod(rows.text(row, column));
}

// A stored time; NULL or an unreadable text gives the zero time, as
// column_time does on SQLite.
inline Timestamp cell_time(const Rows& rows, int row, int column) {
    if (rows.is_null(row, column)) return {};
    auto parsed = parse_db_time(rows.text(row, column));
    return parsed ? *parsed : Timestamp{};
}

// A bound number: values travel as their decimal text.
inline Param number(int64_t value) { return std::to_string(value); }

}  // namespace taruvo::storage::postgres
