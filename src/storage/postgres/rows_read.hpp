#pragma once
// Reading the repositories' records out of PostgreSQL's text cells, and
// writing their values as parameters, the way the SQLite code reads and
// binds the same columns.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/time.hpp"
#include "storage/postgres/connection.hpp"

namespace taruvo::storage::postgres {

// A text cell; empty for NULL, as SQLite's column_text.
inline std::string cell_text(const Rows& rows, int row, int column) { return rows.text(row, column); }

inline int64_t cell_int64(const Rows& rows, int row, int column) {
    return rows.is_null(row, column) ? 0 : std::strtoll(rows.text(row, column).c_str(), nullptr, 10);
}

inline int cell_int(const Rows& rows, int row, int column) { return static_cast<int>(cell_int64(rows, row, column)); }

// A DOUBLE PRECISION cell: PostgreSQL writes the shortest text that reads
// back as the same double, so nothing is lost on the way.
inline double cell_double(const Rows& rows, int row, int column) {
    return rows.is_null(row, column) ? 0.0 : std::strtod(rows.text(row, column).c_str(), nullptr);
}

// A stored time as an instant; NULL or an unreadable text gives the zero
// time, as SQLite's column_time.
inline Timestamp cell_time(const Rows& rows, int row, int column) {
    if (rows.is_null(row, column)) return {};
    auto parsed = parse_db_time(rows.text(row, column));
    return parsed ? *parsed : Timestamp{};
}

// The same, with NULL as no time.
inline std::optional<Timestamp> cell_optional_time(const Rows& rows, int row, int column) {
    if (rows.is_null(row, column)) return std::nullopt;
    return cell_time(rows, row, column);
}

inline Param int_param(int64_t value) { return std::to_string(value); }

// The shortest text that reads back as the same double (PostgreSQL reads
// "1e-05" as well as "0.5").
inline Param double_param(double value) { return fmt::format("{}", value); }

inline Param time_param(const std::optional<Timestamp>& t) {
    if (!t) return std::nullopt;
    return format_db_time(*t);
}

// A bigint[] literal ("{1,2,3}") for "= ANY($n::bigint[])", so a list of
// ids is one parameter whatever its length.
inline Param ids_param(const std::vector<int64_t>& ids) { return "{" + fmt::format("{}", fmt::join(ids, ",")) + "}"; }

}  // namespace taruvo::storage::postgres
