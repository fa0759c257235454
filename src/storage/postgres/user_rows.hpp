/*
 * Pairs the column list used by every account query with the reader that turns one row into a
 * User; read_user reads columns 0 to 12 by position, so both must change together.
 */
#pragma once
// How a users row is selected and read, for every query that lists accounts.
#include "repository/user.hpp"
#include "storage/postgres/rows_read.hpp"

namespace taruvo::storage::postgres {

// COALESCE turns missing optional fields into empty text, so read_user never sees a null in
// columns 5 to 10.
inline constexpr const char* kUserColumns =
    "id, username, password_hash, full_name, role, COALESCE(class_name, ''), COALESCE(session_group, ''), "
    "COALESCE(school, ''), COALESCE(cabang, ''), COALESCE(gender, ''), COALESCE(nisn, ''), created_at, updated_at";

inline repository::User read_user(const Rows& rows, int row) {
    repository::User u;
    u.ID = cell_int64(rows, row, 0);
    u.Username = rows.text(row, 1);
    u.PasswordHash = rows.text(row, 2);
    u.FullName = rows.text(row, 3);
    u.Role = rows.text(row, 4);
    u.ClassName = rows.text(row, 5);
    u.SessionGroup = rows.text(row, 6);
    u.School = rows.text(row, 7);
    u.Cabang = rows.text(row, 8);
    u.Gender = rows.text(row, 9);
    u.NISN = rows.text(row, 10);
    u.CreatedAt = cell_time(rows, row, 11);
    u.UpdatedAt = cell_time(rows, row, 12);
    return u;
}

}  // namespace taruvo::storage::postgres
