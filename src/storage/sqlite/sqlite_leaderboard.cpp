// What the leaderboard ranks: schools and regions aggregated over the
// sessions of one exam (or all exams), and the best students.
#include <fmt/format.h>

#include "rules/region_filter.hpp"
#include "rules/result_format.hpp"
#include "storage/sqlite/column_time.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// Labels are the values with surrounding white space removed, so names that
// differ only in spaces fall together; blank or NULL gets the fallback.
constexpr const char* kWhiteSpace = "char(32, 9, 10, 11, 12, 13)";
// The fallback is placed between single quotes in the SQL. Example: label_sql("u.school", X)
// yields COALESCE(NULLIF(TRIM(u.school, char(32, 9, 10, 11, 12, 13)), ''), 'X').
std::string label_sql(const char* column, const char* fallback) {
    return fmt::format("COALESCE(NULLIF(TRIM({0}, {1}), ''), '{2}')", column, kWhiteSpace, fallback);
}

// The exam and region conditions; the region refers to the student as `u`.
struct Filters {
    // Extra conditions, each starting with " AND", appended after a WHERE clause the caller
    // writes.
    std::string sql;
    int64_t exam_id = 0;
    std::optional<rules::RegionCondition> region;

    // A null region_text means no region condition; the exam condition is added only for an id
    // above 0.
    Filters(int64_t exam, const std::string* region_text) : exam_id(exam) {
        if (exam_id > 0) sql += " AND s.exam_id = ?";
        if (region_text) region = rules::BuildRegionCondition(*region_text);
        if (region) sql += " AND " + region->sql;
    }
    // Binds in the same order the constructor appended conditions: the exam id first, then the
    // region's exact value and pattern. Reordering one without the other misbinds.
    void bind(SQLite::Statement& stmt) const {
        int i = 1;
        if (exam_id > 0) stmt.bind(i++, exam_id);
        if (region) {
            stmt.bind(i++, region->exact);
            stmt.bind(i++, region->pattern);
        }
    }
};

// The exam of the latest completed session, else the newest exam, else 0.
int64_t choose_exam(Lease& lease) {
    // A latest session with a NULL exam_id reads as 0 and falls through to the newest exam.
    auto& latest = lease.prepare(
        "SELECT COALESCE(exam_id, 0) FROM exam_sessions WHERE status = 'completed' ORDER BY id DESC LIMIT 1");
    int64_t id = latest.executeStep() ? latest.getColumn(0).getInt64() : 0;
    // Reset so the statement is not left partway through its result.
    latest.tryReset();
    if (id > 0) return id;
    auto& newest = lease.prepare("SELECT COALESCE(MAX(id), 0) FROM exams");
    id = newest.executeStep() ? newest.getColumn(0).getInt64() : 0;
    newest.tryReset();
    return id;
}

std::optional<std::string> exam_title(Lease& lease, int64_t exam_id) {
    auto& stmt = lease.prepare("SELECT title FROM exams WHERE id = ?");
    stmt.bind(1, exam_id);
    std::optional<std::string> title;
    if (stmt.executeStep()) title = column_text(stmt.getColumn(0));
    stmt.tryReset();
    return title;
}

// The aggregates of one group; columns from `first` on.
RankingGroup read_aggregates(SQLite::Statement& stmt, int first) {
    // Reads seven columns in the order of kAggregates, starting at column `first`.
    RankingGroup g;
    g.TotalParticipants = stmt.getColumn(first).getInt();
    g.CompletedStudents = stmt.getColumn(first + 1).getInt();
    g.AvgScore = stmt.getColumn(first + 2).getDouble();
    g.AvgPercentage = stmt.getColumn(first + 3).getDouble();
    g.MaxScore = stmt.getColumn(first + 4).getDouble();
    g.MinScore = stmt.getColumn(first + 5).getDouble();
    g.PassCount = stmt.getColumn(first + 6).getInt();
    return g;
}

// Over completed and running sessions; scores over completed sessions with
// a result only.
constexpr const char* kAggregates =
    "COUNT(*), SUM(s.status = 'completed'), "
    "COALESCE(AVG(CASE WHEN s.status = 'completed' THEN r.total_score END), 0) AS avg_score, "
    "COALESCE(AVG(CASE WHEN s.status = 'completed' THEN r.percentage END), 0) AS avg_percentage, "
    "COALESCE(MAX(CASE WHEN s.status = 'completed' THEN r.total_score END), 0), "
    "COALESCE(MIN(CASE WHEN s.status = 'completed' THEN r.total_score END), 0), "
    "SUM(s.status = 'completed' AND r.passed = 1) ";
// Running sessions count toward TotalParticipants; the Filters text is appended after this WHERE.
constexpr const char* kRankedSessions =
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id LEFT JOIN results r ON r.session_id = s.id "
    "WHERE s.status IN ('completed', 'in_progress')";

// Groups by trimmed school and region labels, so one school name in two regions gives two rows.
// HAVING drops groups that only have running sessions.
std::vector<RankingGroup> read_schools(Lease& lease, const Filters& filters) {
    std::string sql = fmt::format(
        "SELECT {0} AS school_label, {1} AS region_label, {2}{3}{4} GROUP BY school_label, region_label "
        "HAVING SUM(s.status = 'completed') > 0 "
        "ORDER BY avg_percentage DESC, SUM(s.status = 'completed') DESC, school_label ASC",
        label_sql("u.school", kUnnamedSchool), label_sql("u.cabang", kUnnamedRegion), kAggregates, kRankedSessions,
        filters.sql);
    auto& stmt = lease.prepare(sql);
    filters.bind(stmt);
    std::vector<RankingGroup> schools;
    while (stmt.executeStep()) {
        RankingGroup g = read_aggregates(stmt, 2);
        g.School = column_text(stmt.getColumn(0));
        g.Region = column_text(stmt.getColumn(1));
        schools.push_back(std::move(g));
    }
    return schools;
}

// TotalSchools counts distinct school labels, and the fallback label counts as one school.
std::vector<RankingGroup> read_regions(Lease& lease, const Filters& filters) {
    std::string sql = fmt::format(
        "SELECT {0} AS region_label, COUNT(DISTINCT {1}), {2}{3}{4} GROUP BY region_label "
        "HAVING SUM(s.status = 'completed') > 0 "
        "ORDER BY avg_percentage DESC, SUM(s.status = 'completed') DESC, region_label ASC",
        label_sql("u.cabang", kUnnamedRegion), label_sql("u.school", kUnnamedSchool), kAggregates, kRankedSessions,
        filters.sql);
    auto& stmt = lease.prepare(sql);
    filters.bind(stmt);
    std::vector<RankingGroup> regions;
    while (stmt.executeStep()) {
        RankingGroup g = read_aggregates(stmt, 2);
        g.Region = column_text(stmt.getColumn(0));
        g.TotalSchools = stmt.getColumn(1).getInt();
        regions.push_back(std::move(g));
    }
    return regions;
}

// Only completed sessions take part. Without a result, the max score falls back to the bank's
// question count. NULL percentages sort last when descending, and the earlier finish wins ties.
std::vector<RankedStudent> read_top_students(Lease& lease, const Filters& filters) {
    std::string sql = fmt::format(
        "SELECT u.id, u.username, u.full_name, {0}, {1}, COALESCE(u.class_name, '-'), "
        "COALESCE(r.total_score, 0), "
        "COALESCE(r.max_score, (SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id)), "
        "COALESCE(r.percentage, 0), COALESCE(r.passed, 0), "
        "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), "
        "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id), "
        "COALESCE(s.end_time, s.updated_at) "
        "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
        "LEFT JOIN results r ON r.session_id = s.id WHERE s.status = 'completed'{2} "
        "ORDER BY r.percentage DESC, r.total_score DESC, s.end_time ASC, s.id ASC LIMIT {3}",
        label_sql("u.school", kUnnamedSchool), label_sql("u.cabang", kUnnamedRegion), filters.sql, kTopStudents);
    auto& stmt = lease.prepare(sql);
    filters.bind(stmt);
    std::vector<RankedStudent> students;
    while (stmt.executeStep()) {
        RankedStudent st;
        st.UserID = stmt.getColumn(0).getInt64();
        st.Username = column_text(stmt.getColumn(1));
        st.FullName = column_text(stmt.getColumn(2));
        st.School = column_text(stmt.getColumn(3));
        st.Region = column_text(stmt.getColumn(4));
        st.ClassName = column_text(stmt.getColumn(5));
        st.TotalScore = stmt.getColumn(6).getDouble();
        st.MaxScore = stmt.getColumn(7).getDouble();
        st.Percentage = stmt.getColumn(8).getDouble();
        st.Passed = stmt.getColumn(9).getInt();
        st.CorrectCount = stmt.getColumn(10).getInt();
        st.TotalQuestions = stmt.getColumn(11).getInt();
        // Completion time is end_time, or updated_at when end_time is NULL.
        st.CompletionTime = parseAnyTime(stmt.getColumn(12));
        students.push_back(std::move(st));
    }
    return students;
}

// Runs one reading on its own connection; a failure leaves `into` empty.
template <typename T, typename Read>
void read_or_empty(Pool& pool, const Context& ctx, std::vector<T>& into, Read&& read) {
    // A failed reading discards its error and leaves `into` as it was.
    auto rows = with_connection(pool, ctx, "", [&](Lease& lease) -> Result<std::vector<T>> { return read(lease); });
    if (rows) into = std::move(*rows);
}

}  // namespace

// exam_id below 1 picks an exam with choose_exam. The title stays kAllExamsTitle when no exam is
// chosen or its row is missing.
Result<LeaderboardData> sqliteExamRepository::GetLeaderboardData(const Context& ctx, int64_t exam_id,
                                                                  const std::string& region) {
    LeaderboardData data;
    data.ExamID = exam_id;
    data.ExamTitle = kAllExamsTitle;
    (void)with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        if (data.ExamID < 1) data.ExamID = choose_exam(lease);
        if (data.ExamID > 0) {
            if (auto title = exam_title(lease, data.ExamID)) data.ExamTitle = *title;
        }
        return {};
    });
    // An id still negative, left by the caller when the lookup connection failed, becomes 0, which
    // the filters read as every exam.
    if (data.ExamID < 0) data.ExamID = 0;

    // Pending sessions are graded first so the readings below see their results.
    grade_pending_sessions(ctx, data.ExamID);

    // Schools and top students honour the region; regions are ranked over every region of the
    // exam.
    const Filters exam_and_region(data.ExamID, &region);
    const Filters exam_only(data.ExamID, nullptr);
    read_or_empty(*pool_, ctx, data.Schools, [&](Lease& l) { return read_schools(l, exam_and_region); });
    read_or_empty(*pool_, ctx, data.Regions, [&](Lease& l) { return read_regions(l, exam_only); });
    read_or_empty(*pool_, ctx, data.TopStudents,
                  [&](Lease& l) { return read_top_students(l, exam_and_region); });
    return data;
}

}  // namespace taruvo::storage::sqlite
