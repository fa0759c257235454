// What the leaderboard ranks: schools and regions aggregated over the
// sessions of one exam (or all exams), and the best students.
#include <fmt/format.h>

#include "rules/region_filter.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/report_reads.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {


// Labels are the values with surrounding white space removed, so names that
// differ only in spaces fall together; blank or NULL gets the fallback.
// They sort byte by byte, as SQLite compares them ("C" collation).
std::string label_sql(const char* column, const char* fallback) {
    return fmt::format("(COALESCE(NULLIF(btrim({0}, {1}), ''), '{2}') COLLATE \"C\")", column, report::kWhiteSpaceSet,
                       fallback);
}

// The exam and region conditions; the region refers to the student as `u`.
struct Filters {
    std::string sql;
    std::vector<Param> params;

    Filters(int64_t exam_id, const std::string* region_text) {
        if (exam_id > 0) {
            params.push_back(std::to_string(exam_id));
            sql += " AND s.exam_id = $1";
        }
        if (!region_text) return;
        if (auto region = rules::BuildRegionCondition(*region_text)) {
            sql += " AND " + RegionConditionSql(static_cast<int>(params.size()) + 1);
            params.push_back(region->exact);
            params.push_back(region->pattern);
        }
    }
};

// The exam of the latest completed session, else the newest exam, else 0.
Result<int64_t> choose_exam(Lease& lease) {
    auto latest = lease.exec(
        "SELECT COALESCE(exam_id, 0) FROM exam_sessions WHERE status = 'completed' ORDER BY id DESC LIMIT 1");
    if (!latest) return fail(latest.error());
    int64_t id = latest->size() > 0 ? cell_int64(*latest, 0, 0) : 0;
    if (id > 0) return id;
    auto newest = lease.exec("SELECT COALESCE(MAX(id), 0) FROM exams");
    if (!newest) return fail(newest.error());
    return newest->size() > 0 ? cell_int64(*newest, 0, 0) : 0;
}

std::optional<std::string> exam_title(Lease& lease, int64_t exam_id) {
    auto found = lease.exec("SELECT title FROM exams WHERE id = $1", {std::to_string(exam_id)});
    if (!found || found->size() == 0) return std::nullopt;
    return found->text(0, 0);
}

// The aggregates of one group; columns from `first` on.
RankingGroup read_aggregates(const Rows& rows, int i, int first) {
    RankingGroup g;
    g.TotalParticipants = cell_int(rows, i, first);
    g.CompletedStudents = cell_int(rows, i, first + 1);
    g.AvgScore = cell_double(rows, i, first + 2);
    g.AvgPercentage = cell_double(rows, i, first + 3);
    g.MaxScore = cell_double(rows, i, first + 4);
    g.MinScore = cell_double(rows, i, first + 5);
    g.PassCount = cell_int(rows, i, first + 6);
    return g;
}

// Over completed and running sessions; scores over completed sessions with
// a result only. SQLite's SUM of a comparison counts the rows where it
// holds: COUNT(*) FILTER here. The averages are of DOUBLE PRECISION columns
// and so are DOUBLE PRECISION, as SQLite's AVG is.
constexpr const char* kCompleted = "COUNT(*) FILTER (WHERE s.status = 'completed')";
const std::string kAggregates = fmt::format(
    "COUNT(*), {0}, "
    "COALESCE(AVG(CASE WHEN s.status = 'completed' THEN r.total_score END), 0) AS avg_score, "
    "COALESCE(AVG(CASE WHEN s.status = 'completed' THEN r.percentage END), 0) AS avg_percentage, "
    "COALESCE(MAX(CASE WHEN s.status = 'completed' THEN r.total_score END), 0), "
    "COALESCE(MIN(CASE WHEN s.status = 'completed' THEN r.total_score END), 0), "
    "COUNT(*) FILTER (WHERE s.status = 'completed' AND r.passed = 1) ",
    kCompleted);
constexpr const char* kRankedSessions =
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id LEFT JOIN results r ON r.session_id = s.id "
    "WHERE s.status IN ('completed', 'in_progress')";

// A school of one name in two regions is two groups; their region settles
// a tie, which SQLite leaves to its plan.
Result<std::vector<RankingGroup>> read_schools(Lease& lease, const Filters& filters) {
    const std::string sql = fmt::format(
        "SELECT {0} AS school_label, {1} AS region_label, {2}{3}{4} GROUP BY school_label, region_label "
        "HAVING {5} > 0 "
        "ORDER BY avg_percentage DESC, {5} DESC, school_label ASC, region_label ASC",
        label_sql("u.school", kUnnamedSchool), label_sql("u.cabang", kUnnamedRegion), kAggregates, kRankedSessions,
        filters.sql, kCompleted);
    auto rows = lease.exec(sql, filters.params);
    if (!rows) return fail(rows.error());
    std::vector<RankingGroup> schools;
    for (int i = 0; i < rows->size(); ++i) {
        RankingGroup g = read_aggregates(*rows, i, 2);
        g.School = rows->text(i, 0);
        g.Region = rows->text(i, 1);
        schools.push_back(std::move(g));
    }
    return schools;
}

Result<std::vector<RankingGroup>> read_regions(Lease& lease, const Filters& filters) {
    const std::string sql = fmt::format(
        "SELECT {0} AS region_label, COUNT(DISTINCT {1}), {2}{3}{4} GROUP BY region_label "
        "HAVING {5} > 0 "
        "ORDER BY avg_percentage DESC, {5} DESC, region_label ASC",
        label_sql("u.cabang", kUnnamedRegion), label_sql("u.school", kUnnamedSchool), kAggregates, kRankedSessions,
        filters.sql, kCompleted);
    auto rows = lease.exec(sql, filters.params);
    if (!rows) return fail(rows.error());
    std::vector<RankingGroup> regions;
    for (int i = 0; i < rows->size(); ++i) {
        RankingGroup g = read_aggregates(*rows, i, 2);
        g.Region = rows->text(i, 0);
        g.TotalSchools = cell_int(*rows, i, 1);
        regions.push_back(std::move(g));
    }
    return regions;
}

// Best first. SQLite sorts NULL below every value: a session without a
// result comes last among the descending scores, and one without an end
// first among the ascending times. PostgreSQL sorts NULL above, so both
// places say where NULL goes.
Result<std::vector<RankedStudent>> read_top_students(Lease& lease, const Filters& filters) {
    const std::string sql = fmt::format(
        "SELECT u.id, u.username, u.full_name, {0}, {1}, COALESCE(u.class_name, '-'), "
        "COALESCE(r.total_score, 0), "
        "COALESCE(r.max_score, (SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id)), "
        "COALESCE(r.percentage, 0), COALESCE(r.passed, 0), "
        "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), "
        "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id), "
        "COALESCE(s.end_time, s.updated_at) "
        "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
        "LEFT JOIN results r ON r.session_id = s.id WHERE s.status = 'completed'{2} "
        "ORDER BY r.percentage DESC NULLS LAST, r.total_score DESC NULLS LAST, "
        "s.end_time COLLATE \"C\" ASC NULLS FIRST, s.id ASC LIMIT {3}",
        label_sql("u.school", kUnnamedSchool), label_sql("u.cabang", kUnnamedRegion), filters.sql, kTopStudents);
    auto rows = lease.exec(sql, filters.params);
    if (!rows) return fail(rows.error());
    std::vector<RankedStudent> students;
    for (int i = 0; i < rows->size(); ++i) {
        RankedStudent st;
        st.UserID = cell_int64(*rows, i, 0);
        st.Username = rows->text(i, 1);
        st.FullName = rows->text(i, 2);
        st.School = rows->text(i, 3);
        st.Region = rows->text(i, 4);
        st.ClassName = rows->text(i, 5);
        st.TotalScore = cell_double(*rows, i, 6);
        st.MaxScore = cell_double(*rows, i, 7);
        st.Percentage = cell_double(*rows, i, 8);
        st.Passed = cell_int(*rows, i, 9);
        st.CorrectCount = cell_int(*rows, i, 10);
        st.TotalQuestions = cell_int(*rows, i, 11);
        st.CompletionTime = report::whole_second_time_at(*rows, i, 12);
        students.push_back(std::move(st));
    }
    return students;
}

// Runs one reading as a part of the snapshot; a failure leaves `into` empty.
template <typename T, typename Read>
void read_or_empty(Lease& lease, std::vector<T>& into, Read&& read) {
    (void)report::optional_part(lease, [&]() -> bool {
        auto rows = read(lease);
        if (rows) into = std::move(*rows);
        return rows.has_value();
    });
}

}  // namespace

Result<LeaderboardData> postgresExamRepository::GetLeaderboardData(const Context& ctx, int64_t exam_id,
                                                                    const std::string& region) {
    LeaderboardData data;
    data.ExamID = exam_id;
    data.ExamTitle = kAllExamsTitle;
    (void)with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        if (data.ExamID < 1) {
            auto chosen = choose_exam(lease);
            if (!chosen) return fail(chosen.error());
            data.ExamID = *chosen;
        }
        if (data.ExamID > 0) {
            if (auto title = exam_title(lease, data.ExamID)) data.ExamTitle = *title;
        }
        return {};
    });
    if (data.ExamID < 0) data.ExamID = 0;

    grade_pending_sessions(ctx, data.ExamID);

    // The three lists are read in one snapshot, so the schools, the regions
    // and the students add up to the same sessions. Each list that cannot
    // be read stays empty, and the board still stands.
    const Filters exam_and_region(data.ExamID, &region);
    const Filters exam_only(data.ExamID, nullptr);
    (void)with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return report::in_snapshot(lease, [&]() -> Status {
            read_or_empty(lease, data.Schools, [&](Lease& l) { return read_schools(l, exam_and_region); });
            read_or_empty(lease, data.Regions, [&](Lease& l) { return read_regions(l, exam_only); });
            read_or_empty(lease, data.TopStudents, [&](Lease& l) { return read_top_students(l, exam_and_region); });
            return {};
        });
    });
    return data;
}

}  // namespace taruvo::storage::postgres
