#pragma once
// One connection to a PostgreSQL database through libpq's C API, and the rows
// a statement returned. libpq's header stays inside connection.cpp: the rest
// of the code sees only these two types.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"

struct pg_conn;
struct pg_result;

namespace taruvo::storage::postgres {

// A statement parameter: its text, or NULL. Values travel as text and the
// server converts them to the column's type, so a number is its decimal text.
using Param = std::optional<std::string>;

// libpq's own minimum; per host of a multi-host URL.
inline constexpr int kConnectTimeoutSeconds = 2;

// How long a caller is told to wait when the database cannot be reached.
inline constexpr std::chrono::seconds kUnreachableRetryAfter{2};

// The error for a database that cannot be reached or a connection that broke:
// the busy answer (503, Retry-After), the driver's detail kept for the log.
Error Unreachable(const std::string& detail);

// The result of one statement. Cells are read as text, as the server sent them.
class Rows {
public:
    explicit Rows(pg_result* result);
    ~Rows();
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    int size() const;
    int columns() const;
    bool is_null(int row, int column) const;
    // The cell's text; empty for NULL.
    std::string text(int row, int column) const;
    // Rows written by an INSERT, UPDATE or DELETE.
    long long affected() const;

private:
    pg_result* result_;
};

class Connection {
public:
    // Opens a connection from a libpq connection string or URL
    // ("postgresql://user@host/db", or "host=/run/dir dbname=db"; several
    // hosts too: "postgresql://u@db1,db2/db?target_session_attrs=read-write").
    // An unreachable host is given up after kConnectTimeoutSeconds unless the
    // URL sets its own connect_timeout.
    static Result<std::unique_ptr<Connection>> Open(const std::string& url);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One statement, with its parameters written $1, $2, ... in the text.
    Result<Rows> exec(std::string_view sql, const std::vector<Param>& params = {});
    // The same, for a request: when its context is done (deadline passed or
    // cancelled) before the answer comes, the server is asked to stop the
    // statement and the call fails.
    Result<Rows> exec(const Context& context, std::string_view sql, const std::vector<Param>& params = {});

    // Rows into a table with COPY ... FROM STDIN (text format): `copy_sql` is
    // the COPY statement, `next_chunk` fills its argument with the next piece
    // of data and returns false when there is no more.
    Status copy_in(std::string_view copy_sql, const std::function<bool(std::string&)>& next_chunk);

    // Whether the connection still works; a broken one is not reused.
    bool usable() const;
    // For a connection that sat idle: reads, without waiting, what the server
    // sent meanwhile. A server that stopped or restarted has closed the
    // socket (or said it terminates the session), and the connection is then
    // no longer usable().
    void notice_closed_by_server();
    // Whether a transaction was left open (or failed and not rolled back).
    bool in_transaction() const;

private:
    explicit Connection(pg_conn* conn) : conn_(conn) {}
    void cancel_running_statement();
    Error failure(std::string message) const;
    // The message of a failed statement; a server that said it no longer
    // takes writes or is shutting down leaves the connection abandoned.
    std::string failed_statement(const pg_result* result);
    pg_conn* conn_;
    // Set when the server stopped answering a cancelled statement (what the
    // connection would read next is unknown) or said it no longer takes
    // writes or is shutting down: the connection is never used again.
    bool abandoned_ = false;
};

}  // namespace taruvo::storage::postgres
