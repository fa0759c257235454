// The detailed report of one exam behind the results workbook: its
// questions and, per completed session, every stored score and answer.
#include <set>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "rules/question_encoding.hpp"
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

// A class or session-group filter narrows the list unless it is empty or
// "SEMUA" (any case).
std::optional<std::string> choice_filter(const std::string& filter) {
    // The value is trimmed before the comparison, so " semua " also means no filter, and a kept
    // filter is returned trimmed.
    std::string trimmed = text::trim(filter);
    if (trimmed.empty() || text::iequals(trimmed, "SEMUA")) return std::nullopt;
    return trimmed;
}

// The filters of the student list, each on the student's row `u`.
struct StudentFilters {
    // The suffix goes after the report queries' own exam and status conditions.
    std::string sql;
    std::optional<rules::RegionCondition> region;
    std::optional<std::string> class_name, session_group;

    // Conditions are written in the order region, class, session group, and bind follows the same
    // order.
    StudentFilters(const std::string& region_text, const std::string& class_text, const std::string& group_text)
        : region(rules::BuildRegionCondition(region_text)),
          class_name(choice_filter(class_text)),
          session_group(choice_filter(group_text)) {
        if (region) sql += " AND " + region->sql;
        if (class_name) sql += " AND u.class_name = ?";
        if (session_group) sql += " AND u.session_group = ?";
    }
    // Both report queries bind the exam id at 1 and call this with 2.
    void bind(SQLite::Statement& stmt, int first_index) const {
        int i = first_index;
        if (region) {
            stmt.bind(i++, region->exact);
            stmt.bind(i++, region->pattern);
        }
        if (class_name) stmt.bind(i++, *class_name);
        if (session_group) stmt.bind(i++, *session_group);
    }
};

// Blank means nothing but white space, as grading counts an answer given.
constexpr const char* kAnswerGiven =
    "TRIM(COALESCE(a.selected_answer, ''), ' ' || char(9) || char(10) || char(11) || char(12) || char(13)) <> ''";

struct ExamHead {
    // The bank code and title are empty when the exam's bank row is missing, through the LEFT JOIN
    // and COALESCE.
    std::string title, target_classes, bank_code, bank_title;
    int duration_minutes = 0, is_multistage = 0;
    int64_t bank_id = 0;
};

// The exam a report without an exam id is about: that of the latest
// completed session, else the newest exam; 0 when there is no exam at all.
int64_t latest_exam(Lease& lease) {
    for (const char* sql : {"SELECT exam_id FROM exam_sessions WHERE status = 'completed' ORDER BY id DESC LIMIT 1",
                            "SELECT id FROM exams ORDER BY id DESC LIMIT 1"}) {
        auto& stmt = lease.prepare(sql);
        bool found = stmt.executeStep();
        int64_t id = found ? stmt.getColumn(0).getInt64() : 0;
        // Resets the cached statement before returning so that the next report can reuse it.
        stmt.tryReset();
        if (found) return id;
    }
    return 0;
}

// A missing exam row gives not_found; any exception from the query gives an internal error.
Result<ExamHead> read_exam_head(Lease& lease, int64_t exam_id) {
    try {
        auto& stmt = lease.prepare(
            "SELECT e.title, COALESCE(e.target_classes, ''), e.duration_minutes, e.is_multistage, e.bank_id, "
            "COALESCE(b.code, ''), COALESCE(b.title, '') FROM exams e LEFT JOIN question_banks b ON b.id = e.bank_id "
            "WHERE e.id = ?");
        stmt.bind(1, exam_id);
        if (!stmt.executeStep()) return fail(Error::not_found("jadwal ujian tidak ditemukan: no rows"));
        ExamHead head;
        head.title = column_text(stmt.getColumn(0));
        head.target_classes = column_text(stmt.getColumn(1));
        head.duration_minutes = stmt.getColumn(2).getInt();
        head.is_multistage = stmt.getColumn(3).getInt();
        head.bank_id = stmt.getColumn(4).getInt64();
        head.bank_code = column_text(stmt.getColumn(5));
        head.bank_title = column_text(stmt.getColumn(6));
        stmt.tryReset();
        return head;
    } catch (const std::exception& e) {
        return fail(Error::internal(std::string("jadwal ujian tidak ditemukan: ") + e.what()));
    }
}

// The banks whose questions the report lists: every stage's bank of a
// multi-stage exam (practice and survey too), else the exam's own.
std::vector<int64_t> report_banks(Lease& lease, int64_t exam_id, const ExamHead& head) {
    std::vector<int64_t> banks;
    // Stage bank ids below 1 are skipped; a bank shared by two stages appears twice in the list,
    // but the IN query still matches its questions once.
    if (head.is_multistage == 1) {
        auto& stmt = lease.prepare("SELECT bank_id FROM exam_stages WHERE exam_id = ? ORDER BY stage_order ASC, id ASC");
        stmt.bind(1, exam_id);
        while (stmt.executeStep())
            if (int64_t bank = stmt.getColumn(0).getInt64(); bank >= 1) banks.push_back(bank);
    }
    // Falls back to the exam's own bank when no stage gives a usable bank; with neither, the list
    // stays empty and the report has no questions.
    if (banks.empty() && head.bank_id > 0) banks.push_back(head.bank_id);
    return banks;
}

std::vector<ReportQuestionItem> report_questions(Lease& lease, const std::vector<int64_t>& banks) {
    std::vector<ReportQuestionItem> questions;
    if (banks.empty()) return questions;
    std::string marks;
    for (size_t i = 0; i < banks.size(); ++i) marks += i == 0 ? "?" : ", ?";
    auto& stmt = lease.prepare("SELECT id, question_type, score_weight, correct_answer FROM questions WHERE bank_id IN (" +
                               marks + ") ORDER BY id ASC");
    int index = 0;
    // Questions are numbered from 1 in id order across all banks, not grouped by stage.
    for (int64_t bank : banks) stmt.bind(++index, bank);
    while (stmt.executeStep()) {
        ReportQuestionItem q;
        q.QuestionID = stmt.getColumn(0).getInt64();
        q.Number = static_cast<int>(questions.size()) + 1;
        q.QuestionType = rules::mapQuestionTypeDisplay(column_text(stmt.getColumn(1)));
        q.ScoreWeight = stmt.getColumn(2).getDouble();
        // A weight of zero or below counts as 1, so every question adds to the maximum score.
        if (q.ScoreWeight <= 0) q.ScoreWeight = 1;
        q.CorrectAnswer = column_text(stmt.getColumn(3));
        questions.push_back(std::move(q));
    }
    return questions;
}

// "a, b" of the distinct non-empty values in order of first appearance.
std::string distinct_joined(const std::vector<ReportStudentRow>& students, std::string ReportStudentRow::*field) {
    // For example, classes "7A", "7B", "7A", "" give "7A, 7B".
    std::set<std::string> seen;
    std::string joined;
    for (const auto& student : students) {
        const std::string& value = student.*field;
        if (value.empty() || !seen.insert(value).second) continue;
        if (!joined.empty()) joined += ", ";
        joined += value;
    }
    return joined;
}

}  // namespace

// Picks the exam, reads its header and questions, then lists completed sessions with their stored
// scores and counts, and finally collects every answer of those sessions into their rows.
Result<DetailedExamReport> sqliteExamRepository::GetDetailedExamReport(const Context& ctx, int64_t exam_id,
                                                                       const std::string& region,
                                                                       const std::string& class_name,
                                                                       const std::string& session_group) {
    StudentFilters filters(region, class_name, session_group);
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<DetailedExamReport> {
        DetailedExamReport report;
        // An exam id below 1 lets latest_exam choose the exam.
        report.ExamID = exam_id >= 1 ? exam_id : latest_exam(lease);
        if (report.ExamID < 1) return fail(Error::not_found("tidak ada jadwal ujian yang ditemukan"));

        auto head = read_exam_head(lease, report.ExamID);
        if (!head) return fail(head.error());
        report.ExamTitle = head->title;
        report.BankCode = head->bank_code;
        report.BankTitle = head->bank_title;
        report.DurationMinutes = head->duration_minutes;

        // Missing questions make empty matrices; the report still stands.
        try {
            report.Questions = report_questions(lease, report_banks(lease, report.ExamID, *head));
        } catch (const std::exception&) {
            report.Questions.clear();
        }
        // The weight sum is the fallback maximum score for sessions that have no stored maximum.
        double weights = 0;
        for (const auto& q : report.Questions) weights += q.ScoreWeight;
        const int question_count = static_cast<int>(report.Questions.size());

        // No grading here: a completed session without a result shows zeros
        // until one of the result views has graded it.
        auto& students = lease.prepare(
            "SELECT s.id, u.username, u.full_name, COALESCE(u.class_name, ''), COALESCE(u.session_group, ''), "
            "COALESCE(u.school, ''), COALESCE(u.cabang, ''), COALESCE(r.total_score, 0), COALESCE(r.max_score, 0), "
            "COALESCE(r.percentage, 0), COALESCE(r.passed, 0), s.start_time, COALESCE(s.end_time, s.updated_at), "
            "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), "
            "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 0 AND " +
            std::string(kAnswerGiven) +
            ") "
            "FROM exam_sessions s JOIN users u ON u.id = s.user_id LEFT JOIN results r ON r.session_id = s.id "
            "WHERE s.exam_id = ? AND s.status = 'completed'" +
            filters.sql + " ORDER BY u.class_name ASC, u.session_group ASC, u.username ASC");
        students.bind(1, report.ExamID);
        filters.bind(students, 2);
        // Rows are found by their index, since report.Students may reallocate while rows are
        // added.
        std::map<int64_t, size_t> row_of_session;
        while (students.executeStep()) {
            ReportStudentRow row;
            row.No = static_cast<int>(report.Students.size()) + 1;
            row.NIS = column_text(students.getColumn(1));
            row.Name = column_text(students.getColumn(2));
            row.ClassName = column_text(students.getColumn(3));
            row.SessionGroup = column_text(students.getColumn(4));
            row.School = column_text(students.getColumn(5));
            row.Region = column_text(students.getColumn(6));
            row.TotalScore = students.getColumn(7).getDouble();
            double stored_max = students.getColumn(8).getDouble();
            // For example, with no stored maximum and weights 2, 0 and 1, the 0 became 1, so
            // MaxScore is 2 + 1 + 1 = 4; only when there are no questions does it fall to the
            // question count, 0.
            row.MaxScore = stored_max > 0 ? stored_max : weights > 0 ? weights : question_count;
            row.Percentage = students.getColumn(9).getDouble();
            row.Passed = students.getColumn(10).getInt();
            Timestamp start = parseAnyTime(students.getColumn(11));
            // The end is end_time, or updated_at for a session without one.
            Timestamp end = parseAnyTime(students.getColumn(12));
            row.CorrectCount = students.getColumn(13).getInt();
            row.WrongCount = students.getColumn(14).getInt();
            row.TotalQuestionCount = question_count;
            row.DurationText = rules::formatCompactDuration(rules::Elapsed(start, end));
            row.CompletedAt = end;
            row_of_session[students.getColumn(0).getInt64()] = report.Students.size();
            report.Students.push_back(std::move(row));
        }
        students.tryReset();

        // Every answer of the listed sessions in one pass. The sessions are
        // chosen by the same conditions rather than by a list of their ids,
        // which could outgrow the number of parameters a statement takes.
        auto& answers = lease.prepare(
            "SELECT a.session_id, a.question_id, COALESCE(a.score, 0), COALESCE(a.selected_answer, '') "
            "FROM student_answers a JOIN exam_sessions s ON s.id = a.session_id JOIN users u ON u.id = s.user_id "
            "WHERE s.exam_id = ? AND s.status = 'completed'" +
            filters.sql);
        answers.bind(1, report.ExamID);
        filters.bind(answers, 2);
        // Answers of sessions missing from the map are skipped; if a question has several answer
        // rows, the last one read wins.
        while (answers.executeStep()) {
            auto it = row_of_session.find(answers.getColumn(0).getInt64());
            if (it == row_of_session.end()) continue;
            ReportStudentRow& row = report.Students[it->second];
            int64_t question = answers.getColumn(1).getInt64();
            row.ScoresByQuestion[question] = answers.getColumn(2).getDouble();
            row.AnswersByQuestion[question] = rules::cleanAnswerForDisplay(column_text(answers.getColumn(3)));
        }
        answers.tryReset();

        report.StudentCount = static_cast<int>(report.Students.size());
        // A class filter labels the report with the trimmed filter; otherwise the label lists the
        // classes found in the rows, then falls back to the exam's target classes and finally to
        // "Semua Kelas".
        if (filters.class_name) {
            report.ClassLabel = text::trim(class_name);
        } else {
            report.ClassLabel = distinct_joined(report.Students, &ReportStudentRow::ClassName);
            if (report.ClassLabel.empty()) report.ClassLabel = head->target_classes;
            if (report.ClassLabel.empty()) report.ClassLabel = "Semua Kelas";
        }
        // The session group label works the same way but has no target fallback, going straight to
        // "Semua Sesi".
        if (filters.session_group) {
            report.SessionGroupLabel = text::trim(session_group);
        } else {
            report.SessionGroupLabel = distinct_joined(report.Students, &ReportStudentRow::SessionGroup);
            if (report.SessionGroupLabel.empty()) report.SessionGroupLabel = "Semua Sesi";
        }
        return report;
    });
}

}  // namespace taruvo::storage::sqlite
