#pragma once
// Moving the whole database between a SQLite file and PostgreSQL, table by
// table, ids kept. The backup archive holds a SQLite file (cbt.db) whichever
// engine serves, so a school's archive restores into the central service and
// the other way round: a backup on PostgreSQL copies PostgreSQL's rows into a
// fresh SQLite file, a restore copies the archive's file into PostgreSQL.
#include <SQLiteCpp/SQLiteCpp.h>

#include "common/error.hpp"
#include "storage/postgres/connection.hpp"

namespace taruvo::storage::postgres {

// The twelve tables, each after the tables it refers to.
inline constexpr const char* kTablesInOrder[] = {
    "users",         "settings",      "question_banks",     "questions",         "exams",   "exam_stages",
    "exam_sessions", "student_answers", "session_violations", "session_snapshots", "results", "auth_sessions",
};

// Replaces every row of PostgreSQL's tables by the SQLite file's, in one
// transaction (all or nothing), and moves each id counter past the largest
// id copied. Both sides have the current schema.
Status CopySqliteIntoPostgres(SQLite::Database& source, Connection& target);

// Replaces every row of the SQLite file's tables by PostgreSQL's, in one
// transaction, from one snapshot of PostgreSQL (a consistent backup while
// other processes keep writing). Both sides have the current schema.
Status CopyPostgresIntoSqlite(Connection& source, SQLite::Database& target);

}  // namespace taruvo::storage::postgres
