#pragma once
// A stored time read from a SQLite column, whatever its storage class.
#include <SQLiteCpp/SQLiteCpp.h>

#include "common/time.hpp"

namespace taruvo::storage::sqlite {

// NULL gives the current time, an integer counts seconds since 1970, anything
// else is read as its text (rules::ReadDatabaseClockTime). The fraction of
// the second is dropped.
Timestamp parseAnyTime(const SQLite::Column& column);

}  // namespace taruvo::storage::sqlite
