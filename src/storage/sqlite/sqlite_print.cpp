// The data of the printed documents: attendance list, official report and
// question-bank sheet.
#include <fmt/format.h>

#include "common/strings.hpp"
#include "storage/sqlite/pool.hpp"
#include "storage/sqlite/sqlite_exam_repository.hpp"
#include "storage/sqlite/sqlite_support.hpp"

namespace taruvo::storage::sqlite {

// The engine implements the repository interfaces: their records by plain names.
using namespace taruvo::repository;

namespace {

// A filter value narrows the register unless it is empty or equals "Semua" in any letter case; it
// is compared as given, without trimming.
bool filters(const std::string& value) { return !value.empty() && !text::iequals(value, "Semua"); }

// The exam's target classes: split at ",", trimmed, empty parts dropped.
std::vector<std::string> target_classes(const std::string& stored) {
    std::vector<std::string> classes;
    // For example, a stored " 7A, ,7B " gives {"7A", "7B"}, and an empty stored text gives no
    // classes, which leaves the register unfiltered by class.
    for (const std::string& part : text::split(stored, ',')) {
        std::string name = text::trim(part);
        if (!name.empty()) classes.push_back(std::move(name));
    }
    return classes;
}

// Students without a session for this exam arrive with an empty status from the COALESCE in the
// register query, so they fall through to "Belum Hadir"; a paused session still counts as "Hadir".
std::string attendance_status(const std::string& session_status) {
    if (session_status == "in_progress" || session_status == "paused") return "Hadir";
    if (session_status == "completed") return "Selesai";
    return "Belum Hadir";
}

// Reads through the same lease as the register query; an exam whose bank row is gone gets an empty
// title instead of an error.
std::string bank_title(Lease& lease, int64_t bank_id) {
    auto& stmt = lease.prepare("SELECT title FROM question_banks WHERE id = ?");
    stmt.bind(1, bank_id);
    return stmt.executeStep() ? column_text(stmt.getColumn(0)) : std::string();
}

}  // namespace

// Loads the exam, builds the register's WHERE clause and its values in placeholder order, then
// lists students LEFT JOINed with their session for this exam, so students who never started still
// appear.
Result<PrintAttendanceData> sqliteExamRepository::GetExamAttendancePrintData(const Context& ctx, int64_t exam_id,
                                                                           const std::string& class_name,
                                                                           const std::string& session_group,
                                                                           const Letterhead& head) {
    auto exam = GetExamByID(ctx, exam_id);
    // A failed lookup and a lookup that finds no exam give the same invalid-request error.
    if (!exam || !*exam) return fail(Error::invalid("ujian tidak ditemukan"));

    PrintAttendanceData data;
    data.ExamID = (*exam)->ID;
    data.ExamTitle = (*exam)->Title;
    data.Token = (*exam)->Token;
    data.Duration = (*exam)->DurationMinutes;
    data.TargetClasses = (*exam)->TargetClasses;
    data.Head = head;

    // The register: the filtered class, else the exam's target classes, else everyone.
    std::string where = "u.role = 'student'";
    std::vector<std::string> values;
    // A class filter takes precedence over the target classes; with no filter and targets "7A, 7B"
    // the clause becomes "u.class_name IN (?, ?)" with values {"7A", "7B"}.
    if (filters(class_name)) {
        where += " AND u.class_name = ?";
        values.push_back(class_name);
    } else if (auto classes = target_classes(data.TargetClasses); !classes.empty()) {
        where += " AND u.class_name IN (?";
        for (size_t i = 1; i < classes.size(); ++i) where += ", ?";
        where += ")";
        values.insert(values.end(), classes.begin(), classes.end());
    }
    // Appended after the class condition so the values vector keeps the same order as the
    // placeholders in the clause.
    if (filters(session_group)) {
        where += " AND u.session_group = ?";
        values.push_back(session_group);
    }

    auto listed = with_connection(*pool_, ctx, "", [&](Lease& lease) -> Status {
        data.BankTitle = bank_title(lease, (*exam)->BankID);
        // The text varies with the number of target classes: not cached.
        SQLite::Statement stmt(
            lease.db(),
            "SELECT u.username, COALESCE(u.full_name, ''), COALESCE(u.class_name, ''), "
            "COALESCE(u.session_group, ''), COALESCE(u.school, ''), COALESCE(s.status, '') "
            "FROM users u LEFT JOIN exam_sessions s ON s.user_id = u.id AND s.exam_id = ? WHERE " +
                where + " ORDER BY u.class_name, u.username");
        // The exam id sits in the JOIN, ahead of the WHERE clause, so it takes parameter 1 and the
        // filter values start at 2.
        stmt.bind(1, exam_id);
        for (size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i + 2), values[i]);
        while (stmt.executeStep()) {
            AttendanceStudentItem student;
            // Row numbers start at 1 and follow the class, then username order of the query.
            student.No = static_cast<int>(data.Students.size()) + 1;
            student.NIS = column_text(stmt.getColumn(0));
            student.FullName = column_text(stmt.getColumn(1));
            student.ClassName = column_text(stmt.getColumn(2));
            student.SessionGroup = column_text(stmt.getColumn(3));
            student.School = column_text(stmt.getColumn(4));
            student.Status = attendance_status(column_text(stmt.getColumn(5)));
            data.Students.push_back(std::move(student));
        }
        return {};
    });
    // The lambda fills data by reference and reports only success or failure, so data is returned
    // only when the whole listing succeeded.
    if (!listed) return fail(listed.error());
    return data;
}

Result<PrintOfficialReportData> sqliteExamRepository::GetExamOfficialReportPrintData(const Context& ctx,
                                                                                   int64_t exam_id,
                                                                                   const Letterhead& head) {
    // Builds on the unfiltered register of every student the exam targets, so the totals cover the
    // same students as the attendance list without filters.
    auto attendance = GetExamAttendancePrintData(ctx, exam_id, "", "", head);
    if (!attendance) return fail(attendance.error());

    PrintOfficialReportData report;
    report.ExamID = attendance->ExamID;
    report.ExamTitle = attendance->ExamTitle;
    report.BankTitle = attendance->BankTitle;
    report.Duration = attendance->Duration;
    report.Token = attendance->Token;
    report.Head = head;
    report.TotalRegistered = static_cast<int>(attendance->Students.size());
    for (const auto& student : attendance->Students) {
        // Both finished and still-running sessions count as present; only "Belum Hadir" students
        // are listed as absent, each as "name (NIS - class)".
        if (student.Status == "Selesai" || student.Status == "Hadir") {
            ++report.TotalPresent;
        } else {
            report.AbsentStudents.push_back(
                fmt::format("{} ({} - {})", student.FullName, student.NIS, student.ClassName));
        }
    }
    report.TotalAbsent = static_cast<int>(report.AbsentStudents.size());
    return report;
}

Result<PrintQuestionBankData> sqliteExamRepository::GetQuestionBankPrintData(const Context& ctx, int64_t bank_id,
                                                                           const Letterhead& head) {
    // Reads the bank's header and then its questions through one lease; a missing bank fails
    // before any question is read.
    return with_connection(*pool_, ctx, "", [&](Lease& lease) -> Result<PrintQuestionBankData> {
        PrintQuestionBankData data;
        data.BankID = bank_id;
        data.Head = head;
        auto& bank = lease.prepare(
            "SELECT COALESCE(code, ''), COALESCE(title, ''), COALESCE(description, '') FROM question_banks WHERE id = ?");
        bank.bind(1, bank_id);
        if (!bank.executeStep()) return fail(Error::invalid("bank soal tidak ditemukan: no rows"));
        data.BankCode = column_text(bank.getColumn(0));
        data.BankTitle = column_text(bank.getColumn(1));
        data.Description = column_text(bank.getColumn(2));
        // Resets the header statement before the next statement is prepared on the same lease.
        bank.reset();

        auto& questions = lease.prepare(
            "SELECT id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight "
            "FROM questions WHERE bank_id = ? ORDER BY id");
        questions.bind(1, bank_id);
        while (questions.executeStep()) {
            PrintQuestionItem item;
            item.No = static_cast<int>(data.Questions.size()) + 1;
            item.ID = questions.getColumn(0).getInt64();
            item.QuestionText = column_text(questions.getColumn(1));
            item.QuestionType = column_text(questions.getColumn(2));
            const std::string options = column_text(questions.getColumn(3));
            // Options made only of white space count as none, and ParseOptions is not called for
            // them.
            item.HasOptions = !text::trim_view(options).empty();
            if (item.HasOptions) item.Options = rules::ParseOptions(options);
            item.CorrectKey = column_text(questions.getColumn(4));
            item.ScoreWeight = questions.getColumn(5).getDouble();
            data.Questions.push_back(std::move(item));
        }
        return data;
    });
}

}  // namespace taruvo::storage::sqlite
