#pragma once
// How a users row is selected and read, for every query that lists accounts.
#include <SQLiteCpp/SQLiteCpp.h>

#include "storage/sqlite/sqlite_support.hpp"
#include "repository/user.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

inline constexpr const char* kUserColumns =
    "id, username, password_hash, full_name, role, COALESCE(class_name, ''), COALESCE(session_group, ''), "
    "COALESCE(school, ''), COALESCE(cabang, ''), COALESCE(gender, ''), COALESCE(nisn, ''), created_at, updated_at";

inline User read_user(SQLite::Statement& stmt) {
    User u;
    u.ID = stmt.getColumn(0).getInt64();
    u.Username = column_text(stmt.getColumn(1));
    u.PasswordHash = column_text(stmt.getColumn(2));
    u.FullName = column_text(stmt.getColumn(3));
    u.Role = column_text(stmt.getColumn(4));
    u.ClassName = column_text(stmt.getColumn(5));
    u.SessionGroup = column_text(stmt.getColumn(6));
    u.School = column_text(stmt.getColumn(7));
    u.Cabang = column_text(stmt.getColumn(8));
    u.Gender = column_text(stmt.getColumn(9));
    u.NISN = column_text(stmt.getColumn(10));
    u.CreatedAt = column_time(stmt.getColumn(11));
    u.UpdatedAt = column_time(stmt.getColumn(12));
    return u;
}

}  // namespace taruvo::storage::sqlite
