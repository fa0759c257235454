// The detailed report of one exam behind the results workbook: its
// questions and, per completed session, every stored score and answer.
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/strings.hpp"
#include "rules/question_encoding.hpp"
#include "rules/region_filter.hpp"
#include "rules/result_format.hpp"
#include "storage/postgres/dialect.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/report_reads.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {


// A class or session-group filter narrows the list unless it is empty or
// "SEMUA" (any case).
std::optional<std::string> choice_filter(const std::string& filter) {
    std::string trimmed = text::trim(filter);
    if (trimmed.empty() || text::iequals(trimmed, "SEMUA")) return std::nullopt;
    return trimmed;
}

// The filters of the student list, each on the student's row `u`, with
// their parameters after the exam's ($1). Class and group compare exactly,
// byte by byte, on both engines.
struct StudentFilters {
    std::string sql;
    std::vector<Param> params;
    std::optional<std::string> class_name, session_group;

    StudentFilters(int64_t exam_id, const std::string& region_text, const std::string& class_text,
                   const std::string& group_text)
        : class_name(choice_filter(class_text)), session_group(choice_filter(group_text)) {
        params.push_back(std::to_string(exam_id));
        if (auto region = rules::BuildRegionCondition(region_text)) {
            sql += " AND " + RegionConditionSql(static_cast<int>(params.size()) + 1);
            params.push_back(region->exact);
            params.push_back(region->pattern);
        }
        if (class_name) {
            params.push_back(*class_name);
            sql += fmt::format(" AND u.class_name = ${}", params.size());
        }
        if (session_group) {
            params.push_back(*session_group);
            sql += fmt::format(" AND u.session_group = ${}", params.size());
        }
    }
};

// Blank means nothing but white space, as grading counts an answer given.
const std::string kAnswerGiven =
    fmt::format("btrim(COALESCE(a.selected_answer, ''), {}) <> ''", report::kWhiteSpaceSet);

// By class, group and student number, each byte by byte with NULL first, as
// SQLite orders them.
const std::string kStudentsSQL = fmt::format(
    "SELECT s.id, u.username, u.full_name, COALESCE(u.class_name, ''), COALESCE(u.session_group, ''), "
    "COALESCE(u.school, ''), COALESCE(u.cabang, ''), COALESCE(r.total_score, 0), COALESCE(r.max_score, 0), "
    "COALESCE(r.percentage, 0), COALESCE(r.passed, 0), s.start_time, COALESCE(s.end_time, s.updated_at), "
    "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 1), "
    "(SELECT COUNT(*) FROM student_answers a WHERE a.session_id = s.id AND a.is_correct = 0 AND {}) "
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id LEFT JOIN results r ON r.session_id = s.id "
    "WHERE s.exam_id = $1 AND s.status = 'completed'",
    kAnswerGiven);
constexpr const char* kStudentsOrder =
    " ORDER BY u.class_name COLLATE \"C\" ASC NULLS FIRST, u.session_group COLLATE \"C\" ASC NULLS FIRST, "
    "u.username COLLATE \"C\" ASC";

struct ExamHead {
    std::string title, target_classes, bank_code, bank_title;
    int duration_minutes = 0, is_multistage = 0;
    int64_t bank_id = 0;
};

// The exam a report without an exam id is about: that of the latest
// completed session, else the newest exam; 0 when there is no exam at all.
Result<int64_t> latest_exam(Lease& lease) {
    for (const char* sql : {"SELECT exam_id FROM exam_sessions WHERE status = 'completed' ORDER BY id DESC LIMIT 1",
                            "SELECT id FROM exams ORDER BY id DESC LIMIT 1"}) {
        auto found = lease.exec(sql);
        if (!found) return fail(found.error());
        if (found->size() > 0) return cell_int64(*found, 0, 0);
    }
    return 0;
}

Result<ExamHead> read_exam_head(Lease& lease, int64_t exam_id) {
    auto found = lease.exec(
        "SELECT e.title, COALESCE(e.target_classes, ''), e.duration_minutes, e.is_multistage, e.bank_id, "
        "COALESCE(b.code, ''), COALESCE(b.title, '') FROM exams e LEFT JOIN question_banks b ON b.id = e.bank_id "
        "WHERE e.id = $1",
        {std::to_string(exam_id)});
    if (!found) return fail(Error::internal("jadwal ujian tidak ditemukan: " + found.error().message));
    if (found->size() == 0) return fail(Error::not_found("jadwal ujian tidak ditemukan: no rows"));
    ExamHead head;
    head.title = found->text(0, 0);
    head.target_classes = found->text(0, 1);
    head.duration_minutes = cell_int(*found, 0, 2);
    head.is_multistage = cell_int(*found, 0, 3);
    head.bank_id = cell_int64(*found, 0, 4);
    head.bank_code = found->text(0, 5);
    head.bank_title = found->text(0, 6);
    return head;
}

// The banks whose questions the report lists: every stage's bank of a
// multi-stage exam (practice and survey too), else the exam's own.
Result<std::vector<int64_t>> report_banks(Lease& lease, int64_t exam_id, const ExamHead& head) {
    std::vector<int64_t> banks;
    if (head.is_multistage == 1) {
        auto stages = lease.exec("SELECT bank_id FROM exam_stages WHERE exam_id = $1 ORDER BY stage_order ASC, id ASC",
                                 {std::to_string(exam_id)});
        if (!stages) return fail(stages.error());
        for (int i = 0; i < stages->size(); ++i)
            if (int64_t bank = cell_int64(*stages, i, 0); bank >= 1) banks.push_back(bank);
    }
    if (banks.empty() && head.bank_id > 0) banks.push_back(head.bank_id);
    return banks;
}

// The banks' questions by id. The banks travel as one array parameter,
// "{1,2}", however many stages there are.
Result<std::vector<ReportQuestionItem>> report_questions(Lease& lease, const std::vector<int64_t>& banks) {
    std::vector<ReportQuestionItem> questions;
    if (banks.empty()) return questions;
    auto found = lease.exec(
        "SELECT id, question_type, score_weight, correct_answer FROM questions WHERE bank_id = ANY($1::bigint[]) "
        "ORDER BY id ASC",
        {"{" + fmt::format("{}", fmt::join(banks, ",")) + "}"});
    if (!found) return fail(found.error());
    for (int i = 0; i < found->size(); ++i) {
        ReportQuestionItem q;
        q.QuestionID = cell_int64(*found, i, 0);
        q.Number = i + 1;
        q.QuestionType = rules::mapQuestionTypeDisplay(found->text(i, 1));
        q.ScoreWeight = cell_double(*found, i, 2);
        if (q.ScoreWeight <= 0) q.ScoreWeight = 1;
        q.CorrectAnswer = found->text(i, 3);
        questions.push_back(std::move(q));
    }
    return questions;
}

ReportStudentRow read_student(const Rows& rows, int i, double weights, int question_count) {
    ReportStudentRow row;
    row.NIS = rows.text(i, 1);
    row.Name = rows.text(i, 2);
    row.ClassName = rows.text(i, 3);
    row.SessionGroup = rows.text(i, 4);
    row.School = rows.text(i, 5);
    row.Region = rows.text(i, 6);
    row.TotalScore = cell_double(rows, i, 7);
    double stored_max = cell_double(rows, i, 8);
    row.MaxScore = stored_max > 0 ? stored_max : weights > 0 ? weights : question_count;
    row.Percentage = cell_double(rows, i, 9);
    row.Passed = cell_int(rows, i, 10);
    Timestamp start = report::whole_second_time_at(rows, i, 11);
    Timestamp end = report::whole_second_time_at(rows, i, 12);
    row.CorrectCount = cell_int(rows, i, 13);
    row.WrongCount = cell_int(rows, i, 14);
    row.TotalQuestionCount = question_count;
    row.DurationText = rules::formatCompactDuration(rules::Elapsed(start, end));
    row.CompletedAt = end;
    return row;
}

// "a, b" of the distinct non-empty values in order of first appearance.
std::string distinct_joined(const std::vector<ReportStudentRow>& students, std::string ReportStudentRow::*field) {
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

// The students with their scores and answers, into report.Students.
Status read_students(Lease& lease, const StudentFilters& filters, DetailedExamReport& report) {
    double weights = 0;
    for (const auto& q : report.Questions) weights += q.ScoreWeight;
    const int question_count = static_cast<int>(report.Questions.size());

    // No grading here: a completed session without a result shows zeros
    // until one of the result views has graded it.
    auto students = lease.exec(kStudentsSQL + filters.sql + kStudentsOrder, filters.params);
    if (!students) return fail(students.error());
    std::map<int64_t, size_t> row_of_session;
    for (int i = 0; i < students->size(); ++i) {
        ReportStudentRow row = read_student(*students, i, weights, question_count);
        row.No = static_cast<int>(report.Students.size()) + 1;
        row_of_session[cell_int64(*students, i, 0)] = report.Students.size();
        report.Students.push_back(std::move(row));
    }

    // Every answer of the listed sessions in one pass, chosen by the same
    // conditions rather than by a list of their ids.
    auto answers = lease.exec(
        "SELECT a.session_id, a.question_id, COALESCE(a.score, 0), COALESCE(a.selected_answer, '') "
        "FROM student_answers a JOIN exam_sessions s ON s.id = a.session_id JOIN users u ON u.id = s.user_id "
        "WHERE s.exam_id = $1 AND s.status = 'completed'" +
            filters.sql,
        filters.params);
    if (!answers) return fail(answers.error());
    for (int i = 0; i < answers->size(); ++i) {
        auto it = row_of_session.find(cell_int64(*answers, i, 0));
        if (it == row_of_session.end()) continue;
        ReportStudentRow& row = report.Students[it->second];
        int64_t question = cell_int64(*answers, i, 1);
        row.ScoresByQuestion[question] = cell_double(*answers, i, 2);
        row.AnswersByQuestion[question] = rules::cleanAnswerForDisplay(answers->text(i, 3));
    }
    return {};
}

void label_report(DetailedExamReport& report, const StudentFilters& filters, const ExamHead& head,
                  const std::string& class_name, const std::string& session_group) {
    report.StudentCount = static_cast<int>(report.Students.size());
    if (filters.class_name) {
        report.ClassLabel = text::trim(class_name);
    } else {
        report.ClassLabel = distinct_joined(report.Students, &ReportStudentRow::ClassName);
        if (report.ClassLabel.empty()) report.ClassLabel = head.target_classes;
        if (report.ClassLabel.empty()) report.ClassLabel = "Semua Kelas";
    }
    if (filters.session_group) {
        report.SessionGroupLabel = text::trim(session_group);
    } else {
        report.SessionGroupLabel = distinct_joined(report.Students, &ReportStudentRow::SessionGroup);
        if (report.SessionGroupLabel.empty()) report.SessionGroupLabel = "Semua Sesi";
    }
}

}  // namespace

Result<DetailedExamReport> postgresExamRepository::GetDetailedExamReport(const Context& ctx, int64_t exam_id,
                                                                         const std::string& region,
                                                                         const std::string& class_name,
                                                                         const std::string& session_group) {
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<DetailedExamReport> {
        DetailedExamReport report;
        Status read = report::in_snapshot(lease, [&]() -> Status {
            if (exam_id >= 1) {
                report.ExamID = exam_id;
            } else {
                auto latest = latest_exam(lease);
                if (!latest) return fail(latest.error());
                report.ExamID = *latest;
            }
            if (report.ExamID < 1) return fail(Error::not_found("tidak ada jadwal ujian yang ditemukan"));

            auto head = read_exam_head(lease, report.ExamID);
            if (!head) return fail(head.error());
            report.ExamTitle = head->title;
            report.BankCode = head->bank_code;
            report.BankTitle = head->bank_title;
            report.DurationMinutes = head->duration_minutes;

            // Missing questions make empty matrices; the report still stands.
            (void)report::optional_part(lease, [&]() -> bool {
                auto banks = report_banks(lease, report.ExamID, *head);
                if (!banks) return false;
                auto questions = report_questions(lease, *banks);
                if (!questions) return false;
                report.Questions = std::move(*questions);
                return true;
            });

            const StudentFilters filters(report.ExamID, region, class_name, session_group);
            if (Status students = read_students(lease, filters, report); !students) return students;
            label_report(report, filters, *head, class_name, session_group);
            return {};
        });
        if (!read) return fail(read.error());
        return report;
    });
}

}  // namespace taruvo::storage::postgres
