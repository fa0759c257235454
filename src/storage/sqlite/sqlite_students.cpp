/*
 * Runs the student-only queries of the user repository as free functions over a Pool, each on a
 * leased connection through with_connection so driver exceptions come back as Error values.
 * Conditions builds a WHERE clause that always starts with the student role and collects its bound
 * values in placeholder order; List, Cards and the filtered delete add their filters to it.
 * Statement texts that recur go through the lease's statement cache, and one-off texts are built
 * as local statements. BatchCreate leases its own connection and writes every imported row in one
 * transaction.
 */
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_students.hpp"

#include <optional>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/regions.hpp"
#include "storage/sqlite/sqlite_support.hpp"
#include "storage/sqlite/sqlite_user_rows.hpp"

namespace taruvo::storage::sqlite::students {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Whitespace-only counts as blank: "  " trims to empty.
bool is_blank(const std::string& value) { return text::trim_view(value).empty(); }

// Blank or "Semua" (any case) means "do not filter by this".
bool applies(const std::string& value) { return !is_blank(value) && !text::iequals(value, "Semua"); }

// A WHERE clause over students, with its values in binding order.
struct Conditions {
    // Every clause starts from the student role, so no filter combination, not even an empty
    // Conditions, reaches other accounts.
    std::string sql = "role = 'student'";
    std::vector<std::string> values;

    // `times` pushes the same value once per placeholder in the condition: the search condition
    // has two ? and passes 2.
    void add(const char* condition, const std::string& value, int times = 1) {
        sql += " AND ";
        sql += condition;
        for (int i = 0; i < times; ++i) values.push_back(value);
    }
    // Placeholders are numbered from 1 in the order add() appended them; class then search gives
    // ?1 = class, and ?2 and ?3 both "%text%".
    void bind(SQLite::Statement& stmt) const {
        for (size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i + 1), values[i]);
    }
};

// The exact-match filters shared by bulk deletion and the login cards.
Conditions exact_filters(const std::vector<std::pair<const char*, const std::string*>>& filters) {
    // Each pair is a condition text and a pointer to its value; a value that does not apply adds
    // nothing, so all-blank filters leave only the role clause.
    Conditions where;
    for (const auto& [condition, value] : filters)
        if (applies(*value)) where.add(condition, *value);
    return where;
}

Result<int64_t> delete_where(Pool& pool, const Context& ctx, const Conditions& where) {
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<int64_t> {
        // Built as a local statement rather than through the cache, since the clause varies; exec
        // returns the number of rows deleted.
        SQLite::Statement stmt(lease.db(), "DELETE FROM users WHERE " + where.sql);
        where.bind(stmt);
        return stmt.exec();
    });
}

// One statement per chunk, each committed by itself: a failing chunk stops
// the work and leaves the chunks before it deleted.
Result<int64_t> delete_selected(Pool& pool, const Context& ctx, const std::vector<int64_t>& ids) {
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<int64_t> {
        int64_t deleted = 0;
        // With kDeleteChunk 500 and 1,203 ids the chunks are 500, 500 and 203: three statements,
        // and only the last builds its own; empty ids run nothing and return 0.
        for (size_t start = 0; start < ids.size(); start += kDeleteChunk) {
            const size_t count = std::min(kDeleteChunk, ids.size() - start);
            std::string sql = "DELETE FROM users WHERE role = 'student' AND id IN (?";
            for (size_t i = 1; i < count; ++i) sql += ", ?";
            sql += ")";
            // Only the full chunk's text repeats; it alone is worth caching.
            std::optional<SQLite::Statement> own;
            SQLite::Statement* stmt = nullptr;
            if (count == kDeleteChunk) {
                stmt = &lease.prepare(sql);
            } else {
                // `own` lives until the end of this iteration, so stmt stays valid through the
                // exec below.
                stmt = &own.emplace(lease.db(), sql);
            }
            for (size_t i = 0; i < count; ++i) stmt->bind(static_cast<int>(i + 1), ids[start + i]);
            // If an exec throws, with_connection returns the error instead of this running total.
            deleted += stmt->exec();
        }
        return deleted;
    });
}

}  // namespace

// Only blank filters are dropped here; unlike exact_filters, "Semua" is matched as a literal
// value.
Result<std::vector<User>> List(Pool& pool, const Context& ctx, const StudentListFilter& filter) {
    Conditions where;
    // Values are bound as received; blanks only decide whether a filter applies.
    if (!is_blank(filter.class_name)) where.add("class_name = ?", filter.class_name);
    if (!is_blank(filter.school)) where.add("school = ?", filter.school);
    if (!is_blank(filter.cabang)) where.add("cabang = ?", filter.cabang);
    // The search matches inside either the username or the full name: "ani" is bound twice as
    // "%ani%".
    if (!is_blank(filter.search)) where.add("(username LIKE ? OR full_name LIKE ?)", "%" + filter.search + "%", 2);
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<std::vector<User>> {
        // At most sixteen different texts: worth the statement cache.
        auto& stmt = lease.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + where.sql +
                                   " ORDER BY COALESCE(cabang, ''), COALESCE(school, ''), COALESCE(class_name, ''), "
                                   "username");
        where.bind(stmt);
        std::vector<User> listed;
        while (stmt.executeStep()) {
            User user = read_user(stmt);
            // Moves whatever read_user put in PasswordHash over to Password and leaves
            // PasswordHash empty.
            user.Password = std::move(user.PasswordHash);
            user.PasswordHash.clear();
            listed.push_back(std::move(user));
        }
        return listed;
    });
}

// The column name is formatted into the SQL text, not bound, so each name gives its own cached
// statement; NULL and empty values are left out and the rest come sorted.
Result<std::vector<std::string>> DistinctValues(Pool& pool, const Context& ctx, const char* column) {
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<std::vector<std::string>> {
        auto& stmt = lease.prepare(fmt::format(
            "SELECT DISTINCT {0} FROM users WHERE role = 'student' AND {0} IS NOT NULL AND {0} != '' ORDER BY {0}",
            column));
        std::vector<std::string> values;
        while (stmt.executeStep()) values.push_back(column_text(stmt.getColumn(0)));
        return values;
    });
}

// The built-in regions come first, in their own order, followed by each stored cabang that does
// not match any entry already collected under a case-insensitive Unicode comparison. Stored
// "Bogor" and "BOGOR" therefore give only the first in sort order. If the query fails, the
// built-in list is returned without an error.
std::vector<std::string> DistinctRegions(Pool& pool, const Context& ctx) {
    std::vector<std::string> regions(rules::kBuiltInRegions.begin(), rules::kBuiltInRegions.end());
    auto typed = DistinctValues(pool, ctx, "cabang");
    if (!typed) return regions;
    for (std::string& region : *typed) {
        bool known = false;
        for (const std::string& listed : regions) {
            if (text::unicode_iequals(listed, region)) {
                known = true;
                break;
            }
        }
        if (!known) regions.push_back(std::move(region));
    }
    return regions;
}

Result<int64_t> DeleteBulk(Pool& pool, const Context& ctx, const StudentBulkDelete& request) {
    // An empty Conditions still holds the role clause, so "all" deletes every student and no one
    // else.
    if (request.mode == "all") return delete_where(pool, ctx, Conditions{});
    // Blank and "Semua" values are dropped, so a filter with all three blank deletes every
    // student, just as "all" does.
    if (request.mode == "filter") {
        return delete_where(pool, ctx,
                            exact_filters({{"class_name = ?", &request.class_name},
                                           {"school = ?", &request.school},
                                           {"cabang = ?", &request.cabang}}));
    }
    if (request.mode == "selected") return delete_selected(pool, ctx, request.ids);
    // Modes are matched exactly and case-sensitively; anything else, including an empty mode, runs
    // nothing.
    return fail(Error::invalid(fmt::format("mode penghapusan masal '{}' tidak valid", request.mode)));
}

// PasswordPlain receives the stored password_hash column; NULL text columns come back empty
// through COALESCE, and the cards are ordered by class, then username.
Result<std::vector<StudentCardItem>> Cards(Pool& pool, const Context& ctx, const std::string& class_name,
                                           const std::string& session_group, const std::string& school) {
    Conditions where = exact_filters(
        {{"class_name = ?", &class_name}, {"session_group = ?", &session_group}, {"school = ?", &school}});
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<std::vector<StudentCardItem>> {
        // Three optional filters give at most eight different texts, each cached by the lease.
        auto& stmt = lease.prepare(
            "SELECT id, username, COALESCE(password_hash, ''), COALESCE(full_name, ''), COALESCE(class_name, ''), "
            "COALESCE(session_group, ''), COALESCE(school, ''), COALESCE(cabang, ''), COALESCE(gender, ''), "
            "COALESCE(nisn, '') FROM users WHERE " +
            where.sql + " ORDER BY COALESCE(class_name, ''), username");
        where.bind(stmt);
        std::vector<StudentCardItem> cards;
        while (stmt.executeStep()) {
            StudentCardItem card;
            card.ID = stmt.getColumn(0).getInt64();
            card.Username = column_text(stmt.getColumn(1));
            card.PasswordPlain = column_text(stmt.getColumn(2));
            card.FullName = column_text(stmt.getColumn(3));
            card.ClassName = column_text(stmt.getColumn(4));
            card.SessionGroup = column_text(stmt.getColumn(5));
            card.School = column_text(stmt.getColumn(6));
            card.Cabang = column_text(stmt.getColumn(7));
            card.Gender = column_text(stmt.getColumn(8));
            card.NISN = column_text(stmt.getColumn(9));
            cards.push_back(std::move(card));
        }
        return cards;
    });
}

Result<int64_t> Count(Pool& pool, const Context& ctx) {
    return with_connection(pool, ctx, "", [&](Lease& lease) -> Result<int64_t> {
        auto& stmt = lease.prepare("SELECT COUNT(*) FROM users WHERE role = 'student'");
        // COUNT(*) always yields exactly one row, so the result of the step is not checked.
        stmt.executeStep();
        return stmt.getColumn(0).getInt64();
    });
}

// Leases directly rather than through with_connection, so every step catches its own exceptions
// and returns them as internal errors.
Result<int64_t> BatchCreate(Pool& pool, const Context& ctx, const std::vector<User>& records) {
    auto lease = pool.acquire(ctx);
    if (!lease) return fail(lease.error());
    std::optional<SQLite::Transaction> tx;
    try {
        // The write lock is taken here, before any row is written; if it cannot be had, the call
        // fails with nothing changed.
        tx.emplace(lease->db(), SQLite::TransactionBehavior::IMMEDIATE);
    } catch (const std::exception& e) {
        return fail(Error::internal(e.what()));
    }
    SQLite::Statement* upsert = nullptr;
    try {
        // The WHERE of the update leaves an account of another role as it is:
        // an import can never take over an administrator's or officer's name.
        upsert = &lease->prepare(
            "INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, cabang, "
            "gender, nisn) VALUES (?, ?, ?, 'student', ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (username) DO UPDATE SET password_hash = excluded.password_hash, "
            "full_name = excluded.full_name, class_name = excluded.class_name, "
            "session_group = excluded.session_group, school = excluded.school, cabang = excluded.cabang, "
            "gender = excluded.gender, nisn = excluded.nisn, updated_at = CURRENT_TIMESTAMP "
            "WHERE users.role = 'student'");
    } catch (const std::exception& e) {
        return fail(Error::internal(e.what()));
    }
    int64_t executed = 0;
    for (const User& record : records) {
        // Usernames are trimmed before the blank check and before binding: " siswa01 " is stored
        // as "siswa01"; blank names are skipped and not counted.
        const std::string username = text::trim(record.Username);
        if (username.empty()) continue;
        try {
            upsert->reset();
            // Reset lets the cached statement run again, and clearing the bindings keeps no value
            // of the previous record.
            upsert->clearBindings();
            upsert->bind(1, username);
            upsert->bind(2, record.Password);
            // An empty full name falls back to the trimmed username.
            upsert->bind(3, record.FullName.empty() ? username : record.FullName);
            upsert->bind(4, record.ClassName);
            upsert->bind(5, record.SessionGroup);
            upsert->bind(6, record.School);
            upsert->bind(7, record.Cabang);
            upsert->bind(8, record.Gender);
            upsert->bind(9, record.NISN);
            upsert->exec();
        } catch (const std::exception& e) {
            // The transaction rolls back as it goes out of scope: nothing of the file stays.
            return fail(Error::internal(fmt::format("gagal mengimpor siswa {}: {}", username, e.what())));
        }
        // Counts each statement run, including upserts that the role guard left without effect: a
        // record naming an administrator still counts, although nothing changed.
        ++executed;
    }
    try {
        tx->commit();
    } catch (const std::exception& e) {
        return fail(Error::internal(e.what()));
    }
    return executed;
}

}  // namespace taruvo::storage::sqlite::students
