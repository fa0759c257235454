/*
 * Applies the built-in PostgreSQL schema to one connection. Migrate opens a transaction, run_all
 * takes the schema lock inside it and runs each statement that SplitStatements cut from the text,
 * and COMMIT keeps the changes and releases the lock. Statements containing "$1" are given the
 * three seed passwords as parameters; every other statement runs with none. Any failure rolls back
 * and is reported as an auto-migration error.
 */
#include "storage/postgres/migrate.hpp"

#include "common/log.hpp"

namespace taruvo::embedded {
std::string_view schema_postgres_sql();
}

namespace taruvo::storage::postgres {

std::string_view EmbeddedSchema() { return embedded::schema_postgres_sql(); }

namespace {

// The advisory lock every starting process takes before it touches the
// schema: one number for the whole database, "TARUVO" in ASCII.
constexpr const char* kSchemaLockKey = "846582858679";

// Strips spaces, tabs and carriage returns from both ends, so text with CRLF line ends splits the
// same way. An all-blank line gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Binding is decided by a plain search for "$1" anywhere in the statement text.
bool mentions_passwords(const std::string& statement) { return statement.find("$1") != std::string::npos; }

Status run_all(Connection& connection, std::string_view schema_text, const config::DefaultPasswords& passwords) {
    // The transaction-level lock is held until the transaction ends, so it relies on the BEGIN
    // issued by Migrate. A second process blocks here until the first commits or rolls back.
    if (auto locked = connection.exec("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey}); !locked)
        return fail(Error::wrap("schema lock", locked.error()));
    const std::vector<Param> seed_passwords = {passwords.admin, passwords.officer, passwords.student};
    for (const std::string& statement : SplitStatements(schema_text)) {
        auto done = connection.exec(statement, mentions_passwords(statement) ? seed_passwords : std::vector<Param>{});
        if (!done) return fail(done.error());
    }
    return {};
}

}  // namespace

// Example: "CREATE TABLE a (\n  id INT\n);\n-- note\n" gives one statement of three lines. A
// semicolon in the middle of a line does not end a statement.
std::vector<std::string> SplitStatements(std::string_view schema_text) {
    std::vector<std::string> statements;
    std::string current;
    while (!schema_text.empty()) {
        const auto end_of_line = schema_text.find('\n');
        std::string_view line = schema_text.substr(0, end_of_line);
        schema_text = end_of_line == std::string_view::npos ? std::string_view{} : schema_text.substr(end_of_line + 1);
        const std::string_view content = trim(line);
        if (content.empty() || content.starts_with("--")) continue;
        // The untrimmed line is kept, with its newline restored, so each statement keeps its
        // layout.
        current.append(line).push_back('\n');
        if (content.ends_with(';')) {
            statements.push_back(std::move(current));
            current.clear();
        }
    }
    // Text after the last line-ending semicolon still becomes a final statement, unless it is
    // blank.
    if (!trim(current).empty()) statements.push_back(std::move(current));
    return statements;
}

Status Migrate(Connection& connection, std::string_view schema_text, const config::DefaultPasswords& passwords) {
    if (auto begun = connection.exec("BEGIN"); !begun) return fail(Error::wrap("auto-migration error", begun.error()));
    if (auto status = run_all(connection, schema_text, passwords); !status) {
        (void)connection.exec("ROLLBACK");
        return fail(Error::wrap("auto-migration error", status.error()));
    }
    // The lock ends with the transaction, once the tables are there for the
    // next process to find.
    if (auto committed = connection.exec("COMMIT"); !committed)
        return fail(Error::wrap("auto-migration error", committed.error()));
    log::info("Auto-migration completed successfully.");
    return {};
}

}  // namespace taruvo::storage::postgres
