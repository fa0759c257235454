/*
 * Runs the student queries against the users table, and every statement is restricted to role =
 * 'student'. Conditions builds the WHERE text and its bound values together, so each added filter
 * takes the next $n placeholder. List, DeleteBulk and Cards build their filters through it. Each
 * query runs on a pooled connection through with_lease. Text ordering uses the "C" collation to
 * keep SQLite's byte order. BatchCreate upserts imported students in one transaction, sorted by
 * user name.
 */
#include "storage/postgres/students.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/regions.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/support.hpp"
#include "storage/postgres/user_rows.hpp"

namespace taruvo::storage::postgres::students {

namespace {

// Whitespace-only input counts as blank, as well as the empty string.
bool is_blank(const std::string& value) { return text::trim_view(value).empty(); }

// Blank or "Semua" (any case) means "do not filter by this".
bool applies(const std::string& value) { return !is_blank(value) && !text::iequals(value, "Semua"); }

// A WHERE clause over students, with its values in parameter order.
// `condition` names its value "{0}", which becomes the next $n.
struct Conditions {
    // Every clause starts here, so even an empty Conditions (bulk mode "all") only reaches
    // students, never other roles.
    std::string sql = "role = 'student'";
    std::vector<Param> values;

    void add(const char* condition, const std::string& value) {
        values.push_back(value);
        sql += " AND ";
        // The placeholder number is the count of values after the push. For example, with two
        // filters already added, "school = {0}" becomes " AND school = $3::text", bound to the
        // third value.
        sql += fmt::format(fmt::runtime(condition), fmt::format("${}::text", values.size()));
    }
};

// The exact-match filters shared by bulk deletion and the login cards.
Conditions exact_filters(const std::vector<std::pair<const char*, const std::string*>>& filters) {
    Conditions where;
    // Filters that do not apply are skipped. With all three blank or "Semua", the clause is just
    // the role condition.
    for (const auto& [condition, value] : filters)
        if (applies(*value)) where.add(condition, *value);
    return where;
}

Result<int64_t> delete_where(Pool& pool, const Context& ctx, const Conditions& where) {
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<int64_t> {
        auto deleted = lease.exec("DELETE FROM users WHERE " + where.sql, where.values);
        if (!deleted) return fail(deleted.error());
        // The result is the number of rows the DELETE removed, which is 0 when nothing matched.
        return deleted->affected();
    });
}

// An array parameter: "{1,2,3}".
std::string id_array(const std::vector<int64_t>& ids, size_t start, size_t count) {
    // Builds the array for ids[start] to ids[start + count - 1]. For example, ids {7, 9, 12} with
    // start 1 and count 2 gives "{9,12}". The caller keeps start + count within ids.size().
    std::string array = "{";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) array += ',';
        array += std::to_string(ids[start + i]);
    }
    return array + "}";
}

// One statement per chunk, each committed by itself: a failing chunk stops
// the work and leaves the chunks before it deleted.
Result<int64_t> delete_selected(Pool& pool, const Context& ctx, const std::vector<int64_t>& ids) {
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<int64_t> {
        int64_t deleted = 0;
        for (size_t start = 0; start < ids.size(); start += kDeleteChunk) {
            // For example, 1200 ids give chunks of 500, 500 and 200. An empty list runs no
            // statement and returns 0.
            const size_t count = std::min(kDeleteChunk, ids.size() - start);
            // The role condition means a listed id that is not a student is left alone and does
            // not count in the total.
            auto chunk = lease.exec("DELETE FROM users WHERE role = 'student' AND id = ANY($1::bigint[])",
                                    {id_array(ids, start, count)});
            if (!chunk) return fail(chunk.error());
            deleted += chunk->affected();
        }
        return deleted;
    });
}

// Text columns sort byte by byte, as SQLite's BINARY collation does,
// whatever the database's locale.
constexpr const char* kListOrder =
    " ORDER BY COALESCE(cabang, '') COLLATE \"C\", COALESCE(school, '') COLLATE \"C\", "
    "COALESCE(class_name, '') COLLATE \"C\", username COLLATE \"C\"";

// When the user name already belongs to a non-student, the WHERE on the conflict update skips it,
// and that row stays unchanged.
constexpr const char* kUpsertStudent =
    "INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, cabang, "
    "gender, nisn) VALUES ($1, $2, $3, 'student', $4, $5, $6, $7, $8, $9) "
    "ON CONFLICT (username) DO UPDATE SET password_hash = excluded.password_hash, "
    "full_name = excluded.full_name, class_name = excluded.class_name, "
    "session_group = excluded.session_group, school = excluded.school, cabang = excluded.cabang, "
    "gender = excluded.gender, nisn = excluded.nisn, updated_at = clock_text() "
    "WHERE users.role = 'student'";

// The column indexes follow the SELECT in Cards; a change to either must keep them aligned.
// PasswordPlain takes the password_hash column as stored.
StudentCardItem read_card(const Rows& rows, int row) {
    StudentCardItem card;
    card.ID = cell_int64(rows, row, 0);
    card.Username = rows.text(row, 1);
    card.PasswordPlain = rows.text(row, 2);
    card.FullName = rows.text(row, 3);
    card.ClassName = rows.text(row, 4);
    card.SessionGroup = rows.text(row, 5);
    card.School = rows.text(row, 6);
    card.Cabang = rows.text(row, 7);
    card.Gender = rows.text(row, 8);
    card.NISN = rows.text(row, 9);
    return card;
}

}  // namespace

Result<std::vector<User>> List(Pool& pool, const Context& ctx, const StudentListFilter& filter) {
    Conditions where;
    // Values are bound as received; blanks only decide whether a filter applies.
    if (!is_blank(filter.class_name)) where.add("class_name = {0}", filter.class_name);
    if (!is_blank(filter.school)) where.add("school = {0}", filter.school);
    if (!is_blank(filter.cabang)) where.add("cabang = {0}", filter.cabang);
    // Only blank is checked here, not applies(), so "Semua" given in these fields is matched
    // literally.
    if (!is_blank(filter.search)) {
        // SQLite's LIKE: ASCII letters match in either case, and no escape
        // character, so "%" and "_" typed in the search stay wildcards.
        static const std::string search = "(" + FoldedAscii("username") + " LIKE " + FoldedAscii("{0}") +
                                           " ESCAPE '' OR " + FoldedAscii("full_name") + " LIKE " +
                                           FoldedAscii("{0}") + " ESCAPE '')";
        where.add(search.c_str(), "%" + filter.search + "%");
    }
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<std::vector<User>> {
        auto rows = lease.exec(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + where.sql + kListOrder,
                               where.values);
        if (!rows) return fail(rows.error());
        std::vector<User> listed;
        for (int i = 0; i < rows->size(); ++i) {
            User user = read_user(*rows, i);
            // The listed user carries the stored password column under Password, with PasswordHash
            // left empty.
            user.Password = std::move(user.PasswordHash);
            user.PasswordHash.clear();
            listed.push_back(std::move(user));
        }
        return listed;
    });
}

Result<std::vector<std::string>> DistinctValues(Pool& pool, const Context& ctx, const char* column) {
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<std::vector<std::string>> {
        // The column name is pasted into the SQL text, not bound. NULL and empty values are
        // excluded, and the rest come back sorted byte by byte.
        auto rows = lease.exec(fmt::format("SELECT DISTINCT {0} COLLATE \"C\" FROM users WHERE role = 'student' "
                                           "AND {0} IS NOT NULL AND {0} != '' ORDER BY 1",
                                           column));
        if (!rows) return fail(rows.error());
        std::vector<std::string> values;
        for (int i = 0; i < rows->size(); ++i) values.push_back(rows->text(i, 0));
        return values;
    });
}

std::vector<std::string> DistinctRegions(Pool& pool, const Context& ctx) {
    std::vector<std::string> regions(rules::kBuiltInRegions.begin(), rules::kBuiltInRegions.end());
    auto typed = DistinctValues(pool, ctx, "cabang");
    // When the query fails, only the built-in regions are returned and the error is dropped.
    if (!typed) return regions;
    for (std::string& region : *typed) {
        // Each typed value is checked against the list built so far, built-ins and earlier
        // additions, ignoring Unicode case. For example, typed "BOGOR" and "bogor" arrive in that
        // byte order: the first is added and the second is skipped.
        bool known = std::any_of(regions.begin(), regions.end(),
                                 [&](const std::string& listed) { return text::unicode_iequals(listed, region); });
        if (!known) regions.push_back(std::move(region));
    }
    return regions;
}

Result<int64_t> DeleteBulk(Pool& pool, const Context& ctx, const StudentBulkDelete& request) {
    // The empty Conditions still carries the role condition, so "all" means all students.
    if (request.mode == "all") return delete_where(pool, ctx, Conditions{});
    if (request.mode == "filter") {
        return delete_where(pool, ctx,
                            exact_filters({{"class_name = {0}", &request.class_name},
                                           {"school = {0}", &request.school},
                                           {"cabang = {0}", &request.cabang}}));
    }
    if (request.mode == "selected") return delete_selected(pool, ctx, request.ids);
    // An unknown mode is rejected before any connection is leased.
    return fail(Error::invalid(fmt::format("mode penghapusan masal '{}' tidak valid", request.mode)));
}

Result<std::vector<StudentCardItem>> Cards(Pool& pool, const Context& ctx, const std::string& class_name,
                                           const std::string& session_group, const std::string& school) {
    // The cards filter by session_group where bulk deletion filters by cabang.
    Conditions where = exact_filters(
        {{"class_name = {0}", &class_name}, {"session_group = {0}", &session_group}, {"school = {0}", &school}});
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<std::vector<StudentCardItem>> {
        auto rows = lease.exec(
            "SELECT id, username, COALESCE(password_hash, ''), COALESCE(full_name, ''), COALESCE(class_name, ''), "
            "COALESCE(session_group, ''), COALESCE(school, ''), COALESCE(cabang, ''), COALESCE(gender, ''), "
            "COALESCE(nisn, '') FROM users WHERE " +
                where.sql + " ORDER BY COALESCE(class_name, '') COLLATE \"C\", username COLLATE \"C\"",
            where.values);
        if (!rows) return fail(rows.error());
        std::vector<StudentCardItem> cards;
        for (int i = 0; i < rows->size(); ++i) cards.push_back(read_card(*rows, i));
        return cards;
    });
}

Result<int64_t> Count(Pool& pool, const Context& ctx) {
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<int64_t> {
        auto rows = lease.exec("SELECT COUNT(*) FROM users WHERE role = 'student'");
        if (!rows) return fail(rows.error());
        return cell_int64(*rows, 0, 0);
    });
}

Result<int64_t> BatchCreate(Pool& pool, const Context& ctx, const std::vector<User>& records) {
    // Written in user-name order (a name given twice keeps its order, so the
    // later record still wins): two imports running at once in different
    // processes then lock the rows they share in the same order and never
    // deadlock, where SQLite's single writer simply runs them one after the other.
    std::vector<std::pair<std::string, const User*>> named;
    for (const User& record : records) {
        std::string username = text::trim(record.Username);
        // User names are trimmed before sorting and writing, and blank ones are dropped without an
        // error.
        if (!username.empty()) named.emplace_back(std::move(username), &record);
    }
    // stable_sort keeps repeated names in their input order, so the later record is written last
    // and its values stay.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return with_lease(pool, ctx, [&](Lease& lease) -> Result<int64_t> {
        int64_t executed = 0;
        auto written = in_transaction(lease, [&]() -> Status {
            for (const auto& [username, record] : named) {
                auto upserted = lease.exec(
                    kUpsertStudent, {username, record->Password, record->FullName.empty() ? username : record->FullName,
                                     record->ClassName, record->SessionGroup, record->School, record->Cabang,
                                     record->Gender, record->NISN});
                // The failure carries the user name, and in_transaction rolls the whole import
                // back, so no partial count is returned.
                if (!upserted)
                    return fail(Error::internal(
                        fmt::format("gagal mengimpor siswa {}: {}", username, upserted.error().message)));
                // This counts executed statements, not distinct rows: a repeated name counts
                // twice, and so does a non-student name whose update was skipped.
                ++executed;
            }
            return {};
        });
        if (!written) return fail(written.error());
        return executed;
    });
}

}  // namespace taruvo::storage::postgres::students
