#include "storage/postgres/sqlite_transfer.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace taruvo::storage::postgres {

namespace {

// PostgreSQL's data is sent in pieces of about this size.
constexpr size_t kCopyChunkBytes = 1 << 20;
// Rows read from PostgreSQL at a time.
constexpr int kFetchRows = 5000;

struct Column {
    std::string name;
    std::string declared_type;  // as SQLite's schema declares it: INTEGER, REAL, TEXT, DATETIME
};

// The table's columns as the SQLite schema has them; the PostgreSQL schema
// has the same names.
std::vector<Column> sqlite_columns(SQLite::Database& db, const std::string& table) {
    std::vector<Column> columns;
    SQLite::Statement info(db, "SELECT name, type FROM pragma_table_info(?) ORDER BY cid");
    info.bind(1, table);
    while (info.executeStep()) columns.push_back({info.getColumn(0).getString(), info.getColumn(1).getString()});
    return columns;
}

std::string column_list(const std::vector<Column>& columns) {
    std::string list;
    for (const Column& column : columns) {
        if (!list.empty()) list += ", ";
        list += column.name;
    }
    return list;
}

// One value in COPY's text format: \N for NULL; backslash, tab, line feed
// and carriage return escaped.
void append_copy_value(std::string& out, const SQLite::Column& value) {
    switch (value.getType()) {
        case SQLITE_NULL: out += "\\N"; return;
        case SQLITE_INTEGER: out += std::to_string(value.getInt64()); return;
        // The shortest text that reads back as the same double.
        case SQLITE_FLOAT: out += fmt::format("{}", value.getDouble()); return;
        default: break;
    }
    const std::string text = value.getString();
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

Status copy_table_into_postgres(SQLite::Database& source, Connection& target, const std::string& table) {
    const std::vector<Column> columns = sqlite_columns(source, table);
    SQLite::Statement rows(source, "SELECT " + column_list(columns) + " FROM " + table);
    bool more = true;  // SQLiteCpp refuses a step after the last row
    return target.copy_in("COPY " + table + " (" + column_list(columns) + ") FROM STDIN", [&](std::string& chunk) {
        while (more && chunk.size() < kCopyChunkBytes && (more = rows.executeStep())) {
            for (int i = 0; i < rows.getColumnCount(); ++i) {
                if (i > 0) chunk += '\t';
                append_copy_value(chunk, rows.getColumn(i));
            }
            chunk += '\n';
        }
        return !chunk.empty();
    });
}

// The id counter continues after the largest id of the copied rows.
Status move_id_counter(Connection& target, const std::string& table) {
    auto moved = target.exec(fmt::format(
        "SELECT setval(pg_get_serial_sequence('{0}', 'id'), COALESCE((SELECT MAX(id) FROM {0}), 0) + 1, false)", table));
    if (!moved) return fail(moved.error());
    return {};
}

Status copy_everything_into_postgres(SQLite::Database& source, Connection& target) {
    std::string all_tables;
    for (const char* table : kTablesInOrder) all_tables += std::string(all_tables.empty() ? "" : ", ") + table;
    if (auto emptied = target.exec("TRUNCATE " + all_tables); !emptied) return fail(emptied.error());
    for (const char* table : kTablesInOrder) {
        if (auto copied = copy_table_into_postgres(source, target, table); !copied)
            return fail(Error::wrap(table, copied.error()));
        if (std::string(table) == "settings" || std::string(table) == "auth_sessions") continue;  // no id column
        if (auto moved = move_id_counter(target, table); !moved) return fail(Error::wrap(table, moved.error()));
    }
    return {};
}

// Binds PostgreSQL's text by the column's declared type, so each value gets
// the storage class SQLite itself gives it (a DATETIME column's affinity
// decides for its text as it did for the original).
void bind_by_type(SQLite::Statement& insert, int index, const Column& column, const Rows& rows, int row, int field) {
    if (rows.is_null(row, field)) {
        insert.bind(index);
    } else if (column.declared_type == "INTEGER") {
        insert.bind(index, static_cast<int64_t>(std::strtoll(rows.text(row, field).c_str(), nullptr, 10)));
    } else if (column.declared_type == "REAL") {
        insert.bind(index, std::strtod(rows.text(row, field).c_str(), nullptr));
    } else {
        insert.bind(index, rows.text(row, field));
    }
}

Status copy_table_into_sqlite(Connection& source, SQLite::Database& target, const std::string& table) {
    const std::vector<Column> columns = sqlite_columns(target, table);
    std::string placeholders;
    for (size_t i = 0; i < columns.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
    SQLite::Statement insert(target,
                             "INSERT INTO " + table + " (" + column_list(columns) + ") VALUES (" + placeholders + ")");
    if (auto declared = source.exec("DECLARE rows_of_table NO SCROLL CURSOR FOR SELECT " + column_list(columns) +
                                    " FROM " + table);
        !declared)
        return fail(declared.error());
    while (true) {
        auto rows = source.exec(fmt::format("FETCH {} FROM rows_of_table", kFetchRows));
        if (!rows) return fail(rows.error());
        for (int row = 0; row < rows->size(); ++row) {
            insert.reset();
            for (size_t i = 0; i < columns.size(); ++i)
                bind_by_type(insert, static_cast<int>(i) + 1, columns[i], *rows, row, static_cast<int>(i));
            insert.exec();
        }
        if (rows->size() < kFetchRows) break;
    }
    if (auto closed = source.exec("CLOSE rows_of_table"); !closed) return fail(closed.error());
    return {};
}

Status copy_everything_into_sqlite(Connection& source, SQLite::Database& target) {
    for (auto table = std::rbegin(kTablesInOrder); table != std::rend(kTablesInOrder); ++table)
        target.exec(std::string("DELETE FROM ") + *table);
    for (const char* table : kTablesInOrder)
        if (auto copied = copy_table_into_sqlite(source, target, table); !copied)
            return fail(Error::wrap(table, copied.error()));
    return {};
}

}  // namespace

Status CopySqliteIntoPostgres(SQLite::Database& source, Connection& target) {
    if (auto begun = target.exec("BEGIN"); !begun) return fail(begun.error());
    Status copied;
    try {
        copied = copy_everything_into_postgres(source, target);
    } catch (const std::exception& e) {
        copied = fail(Error::internal(e.what()));
    }
    if (!copied) {
        (void)target.exec("ROLLBACK");
        return fail(Error::wrap("restore into PostgreSQL", copied.error()));
    }
    if (auto committed = target.exec("COMMIT"); !committed)
        return fail(Error::wrap("restore into PostgreSQL", committed.error()));
    return {};
}

Status CopyPostgresIntoSqlite(Connection& source, SQLite::Database& target) {
    // One snapshot for every table: rows written meanwhile by other
    // processes are either all in the copy or all out of it.
    if (auto begun = source.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) return fail(begun.error());
    Status copied;
    try {
        SQLite::Transaction transaction(target);
        copied = copy_everything_into_sqlite(source, target);
        if (copied) transaction.commit();
    } catch (const std::exception& e) {
        copied = fail(Error::internal(e.what()));
    }
    (void)source.exec("ROLLBACK");
    if (!copied) return fail(Error::wrap("backup from PostgreSQL", copied.error()));
    return {};
}

}  // namespace taruvo::storage::postgres
