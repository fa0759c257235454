#include "storage/postgres/connection.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>

namespace taruvo::storage::postgres {

namespace {

// libpq's messages end with a line break; ours do not.
std::string trimmed_message(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// How often a running statement's context is looked at again, at most.
constexpr std::chrono::milliseconds kContextCheck{50};

// How long a cancelled statement's answer is waited for. A server that is
// gone without closing the socket (a host that went down, a cut network)
// never answers; the request must still end near its deadline.
constexpr std::chrono::seconds kCancelGrace{2};

// An idle connection's socket is read this many times at most when looking
// for a server's goodbye: its last message, then the end of the stream.
constexpr int kGoodbyeReads = 4;

std::vector<const char*> param_values(const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params) values.push_back(param ? param->c_str() : nullptr);
    return values;
}

bool succeeded(const PGresult* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

int wait_ms(const Context& context) {
    auto wait = kContextCheck;
    if (context.deadline() != Context::Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(context.deadline() - Context::Clock::now());
        wait = std::clamp(left, std::chrono::milliseconds(1), kContextCheck);
    }
    return static_cast<int>(wait.count());
}

// A broken constraint is said in SQLite's words first ("UNIQUE constraint
// failed: users.username"), then PostgreSQL's own: the server answers both
// engines' failures alike (http/storage_failure.cpp reads those words), and
// the log keeps the detail.
std::string sqlite_words_for_constraint(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state || std::string_view(state).substr(0, 2) != "23") return "";
    const std::string_view code(state);
    const char* table_field = PQresultErrorField(result, PG_DIAG_TABLE_NAME);
    const std::string table = table_field ? table_field : "";
    if (code == "23505") {
        // The key's columns are named only in the detail: "Key (a, b)=(1, 2) already exists."
        const char* detail_field = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        const std::string detail = detail_field ? detail_field : "";
        const size_t open = detail.find("Key (");
        const size_t close = detail.find(")=(");
        std::string columns;
        if (open != std::string::npos && close != std::string::npos && close > open + 5) {
            std::string_view names = std::string_view(detail).substr(open + 5, close - open - 5);
            for (size_t start = 0; start <= names.size();) {
                size_t comma = names.find(", ", start);
                if (comma == std::string_view::npos) comma = names.size();
                if (!columns.empty()) columns += ", ";
                columns += table + "." + std::string(names.substr(start, comma - start));
                start = comma + 2;
            }
        }
        return "UNIQUE constraint failed: " + (columns.empty() ? table : columns);
    }
    if (code == "23503") return "FOREIGN KEY constraint failed";
    if (code == "23502") {
        const char* column = PQresultErrorField(result, PG_DIAG_COLUMN_NAME);
        return "NOT NULL constraint failed: " + table + "." + (column ? column : "");
    }
    if (code == "23514") {
        const char* name = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
        return std::string("CHECK constraint failed: ") + (name ? name : table.c_str());
    }
    return "constraint failed";
}

// Whether a statement failed because of where the connection leads, not
// because of the statement: a server that no longer takes writes (25006: a
// primary demoted to standby, or one that is read-only) or that is being shut
// down (class 57P). After a failover the connection leads to the wrong server,
// so it is dropped, and the next one finds the new primary.
bool server_no_longer_serves(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return false;
    const std::string_view code(state);
    return code == "25006" || code.substr(0, 3) == "57P";
}

// The message of a failed statement.
std::string failure_message(const PGresult* result) {
    const std::string message = trimmed_message(PQresultErrorMessage(result));
    const std::string words = sqlite_words_for_constraint(result);
    return words.empty() ? message : words + " (" + message + ")";
}

}  // namespace

Error Unreachable(const std::string& detail) {
    return {ErrorKind::Unavailable, "database unreachable: " + detail, kUnreachableRetryAfter};
}

Rows::Rows(pg_result* result) : result_(result) {}
Rows::~Rows() {
    if (result_) PQclear(result_);
}
Rows::Rows(Rows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Rows& Rows::operator=(Rows&& other) noexcept {
    if (this != &other) {
        if (result_) PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int Rows::size() const { return PQntuples(result_); }
int Rows::columns() const { return PQnfields(result_); }
bool Rows::is_null(int row, int column) const { return PQgetisnull(result_, row, column) == 1; }
std::string Rows::text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
}
long long Rows::affected() const {
    const char* count = PQcmdTuples(result_);
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& url) {
    // The URL comes last, so a connect_timeout of its own wins over ours.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), url.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    if (!conn) return fail(Error::internal("cannot allocate a PostgreSQL connection"));
    if (PQstatus(conn) != CONNECTION_OK) {
        Error error = Unreachable(trimmed_message(PQerrorMessage(conn)));
        PQfinish(conn);
        return fail(error);
    }
    // Notices ("already exists, skipping" at every start) are not errors and
    // would only fill the log; libpq prints them to standard error otherwise.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return std::unique_ptr<Connection>(new Connection(conn));
}

Connection::~Connection() { PQfinish(conn_); }

Result<Rows> Connection::exec(std::string_view sql, const std::vector<Param>& params) {
    const std::string text(sql);
    const std::vector<const char*> values = param_values(params);
    PGresult* result = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0);
    // Anything but rows or a finished command is a failure, a missing result
    // (a lost connection) included.
    if (!succeeded(result)) {
        Error error = failure(result ? failed_statement(result) : trimmed_message(PQerrorMessage(conn_)));
        if (result) PQclear(result);
        return fail(error);
    }
    return Rows(result);
}

Result<Rows> Connection::exec(const Context& context, std::string_view sql, const std::vector<Param>& params) {
    if (context.done()) return fail(Error::internal("context deadline exceeded"));
    const std::string text(sql);
    const std::vector<const char*> values = param_values(params);
    if (!PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        return fail(failure(trimmed_message(PQerrorMessage(conn_))));
    // Wait for the answer in short steps, so that a context that is done
    // stops the statement on the server instead of leaving it running.
    bool cancelled = false;
    Context::Clock::time_point given_up_at{};
    while (PQisBusy(conn_)) {
        if (!cancelled && context.done()) {
            cancel_running_statement();
            cancelled = true;
            given_up_at = Context::Clock::now() + kCancelGrace;
        }
        if (cancelled && Context::Clock::now() >= given_up_at) {
            abandoned_ = true;
            return fail(Unreachable("no answer from the server after cancelling a statement"));
        }
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        ::poll(&socket, 1, cancelled ? static_cast<int>(kContextCheck.count()) : wait_ms(context));
        if (!PQconsumeInput(conn_)) break;  // the connection is lost; PQgetResult says so
    }
    // One statement gives one result; reading until nullptr readies the
    // connection for the next statement.
    PGresult* kept = nullptr;
    std::string error;
    while (PGresult* result = PQgetResult(conn_)) {
        if (!succeeded(result) && error.empty()) error = failed_statement(result);
        if (kept) PQclear(kept);
        kept = result;
    }
    if (cancelled || !error.empty() || !kept) {
        if (kept) PQclear(kept);
        if (cancelled) return fail(Error::internal("context deadline exceeded"));
        return fail(failure(error.empty() ? trimmed_message(PQerrorMessage(conn_)) : error));
    }
    return Rows(kept);
}

Status Connection::copy_in(std::string_view copy_sql, const std::function<bool(std::string&)>& next_chunk) {
    const std::string text(copy_sql);
    PGresult* started = PQexec(conn_, text.c_str());
    const bool copying = started && PQresultStatus(started) == PGRES_COPY_IN;
    std::string error = copying ? "" : trimmed_message(started ? PQresultErrorMessage(started) : PQerrorMessage(conn_));
    if (started) PQclear(started);
    if (!copying) return fail(Error::internal(error));
    std::string chunk;
    bool sent = true;
    while (sent && next_chunk(chunk)) {
        sent = PQputCopyData(conn_, chunk.data(), static_cast<int>(chunk.size())) == 1;
        chunk.clear();
    }
    // Ending the copy with an error message makes the server refuse (and
    // roll back) what was sent.
    if (PQputCopyEnd(conn_, sent ? nullptr : "the data could not be sent") != 1)
        return fail(Error::internal(trimmed_message(PQerrorMessage(conn_))));
    while (PGresult* result = PQgetResult(conn_)) {
        if (!succeeded(result) && error.empty()) error = trimmed_message(PQresultErrorMessage(result));
        PQclear(result);
    }
    if (!error.empty()) return fail(Error::internal(error));
    return {};
}

void Connection::cancel_running_statement() {
    PGcancel* cancel = PQgetCancel(conn_);
    if (!cancel) return;
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
}

// A statement that failed on a broken or dropped connection failed because
// the database went away (stopped, restarted, failed over, or the connection
// leads to a server that no longer takes writes), not because of the statement:
// said as busy, so the request is answered 503 and sent again later. That
// covers a COMMIT whose answer never came: its outcome is unknown, so it is
// never acknowledged as done.
Error Connection::failure(std::string message) const {
    return usable() ? Error::internal(std::move(message)) : Unreachable(message);
}

std::string Connection::failed_statement(const PGresult* result) {
    if (server_no_longer_serves(result)) abandoned_ = true;
    return failure_message(result);
}

bool Connection::usable() const { return !abandoned_ && PQstatus(conn_) == CONNECTION_OK; }

void Connection::notice_closed_by_server() {
    for (int read = 0; read < kGoodbyeReads && usable(); ++read) {
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        if (::poll(&socket, 1, 0) <= 0) return;  // nothing sent: still open as far as can be told
        if (!PQconsumeInput(conn_)) return;      // the end of the stream: the status is now bad
        (void)PQisBusy(conn_);                   // takes in what was read (a goodbye is a notice here)
    }
}

bool Connection::in_transaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

}  // namespace taruvo::storage::postgres
