// The data of the printed documents: attendance list, official report and
// question-bank sheet.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/strings.hpp"
#include "storage/postgres/exam_repository.hpp"
#include "storage/postgres/report_reads.hpp"
#include "storage/postgres/rows_read.hpp"
#include "storage/postgres/support.hpp"

namespace taruvo::storage::postgres {

namespace {


// A filter value applies unless it is empty or equal to "Semua" by text::iequals. Both of those
// mean no filter.
bool filters(const std::string& value) { return !value.empty() && !text::iequals(value, "Semua"); }

// The exam's target classes: split at ",", trimmed, empty parts dropped.
std::vector<std::string> target_classes(const std::string& stored) {
    // Example: " 7A, ,7B " gives ["7A", "7B"].
    std::vector<std::string> classes;
    for (const std::string& part : text::split(stored, ',')) {
        std::string name = text::trim(part);
        if (!name.empty()) classes.push_back(std::move(name));
    }
    return classes;
}

// Maps the session status from the LEFT JOIN. Running or paused counts as present and completed as
// finished. Anything else counts as not present, including the empty status of a student with no
// session.
std::string attendance_status(const std::string& session_status) {
    if (session_status == "in_progress" || session_status == "paused") return "Hadir";
    if (session_status == "completed") return "Selesai";
    return "Belum Hadir";
}

// The exam's head into `data`; false when there is no such exam.
Result<bool> read_exam(Lease& lease, int64_t exam_id, PrintAttendanceData& data) {
    // The bank title is read by a subquery rather than a join, so the exam row is still found when
    // its bank row is missing.
    auto found = lease.exec(
        "SELECT e.id, e.title, e.token, e.duration_minutes, COALESCE(e.target_classes, ''), "
        "(SELECT b.title FROM question_banks b WHERE b.id = e.bank_id) FROM exams e WHERE e.id = $1",
        {std::to_string(exam_id)});
    if (!found) return fail(found.error());
    if (found->size() == 0) return false;
    data.ExamID = cell_int64(*found, 0, 0);
    data.ExamTitle = found->text(0, 1);
    data.Token = found->text(0, 2);
    data.Duration = cell_int(*found, 0, 3);
    data.TargetClasses = found->text(0, 4);
    data.BankTitle = found->text(0, 5);
    return true;
}

// The register: the filtered class, else the exam's target classes, else
// every student; by class and student number, byte by byte with NULL
// first, as SQLite orders them. Class and group compare exactly.
Status read_register(Lease& lease, int64_t exam_id, const std::string& class_name, const std::string& session_group,
                     PrintAttendanceData& data) {
    std::string where = "u.role = 'student'";
    // $1 is always the exam id used in the session join. Each filter value added through next
    // takes the following number.
    std::vector<Param> params{std::to_string(exam_id)};
    auto next = [&](const std::string& value) {
        params.push_back(value);
        // Example: with a class filter and a group filter, the class becomes $2 and the group $3.
        return fmt::format("${}", params.size());
    };
    // An explicit class filter replaces the exam's target classes. With neither, no class
    // condition is added.
    if (filters(class_name)) {
        where += " AND u.class_name = " + next(class_name);
    } else if (auto classes = target_classes(data.TargetClasses); !classes.empty()) {
        std::vector<std::string> marks;
        // With target classes "7A, 7B", the condition reads u.class_name IN ($2, $3).
        for (const std::string& name : classes) marks.push_back(next(name));
        where += fmt::format(" AND u.class_name IN ({})", fmt::join(marks, ", "));
    }
    if (filters(session_group)) where += " AND u.session_group = " + next(session_group);

    // The exam condition sits in the join, not the WHERE. Students without a session for this exam
    // are therefore still listed, with an empty status.
    auto rows = lease.exec(
        "SELECT u.username, COALESCE(u.full_name, ''), COALESCE(u.class_name, ''), COALESCE(u.session_group, ''), "
        "COALESCE(u.school, ''), COALESCE(s.status, '') "
        "FROM users u LEFT JOIN exam_sessions s ON s.user_id = u.id AND s.exam_id = $1 WHERE " +
            where + " ORDER BY u.class_name COLLATE \"C\" ASC NULLS FIRST, u.username COLLATE \"C\" ASC",
        params);
    if (!rows) return fail(rows.error());
    for (int i = 0; i < rows->size(); ++i) {
        AttendanceStudentItem student;
        // Numbers run from 1 in the register's sort order.
        student.No = i + 1;
        student.NIS = rows->text(i, 0);
        student.FullName = rows->text(i, 1);
        student.ClassName = rows->text(i, 2);
        student.SessionGroup = rows->text(i, 3);
        student.School = rows->text(i, 4);
        student.Status = attendance_status(rows->text(i, 5));
        data.Students.push_back(std::move(student));
    }
    return {};
}

}  // namespace

Result<PrintAttendanceData> postgresExamRepository::GetExamAttendancePrintData(const Context& ctx, int64_t exam_id,
                                                                             const std::string& class_name,
                                                                             const std::string& session_group,
                                                                             const Letterhead& head) {
    PrintAttendanceData data;
    data.Head = head;
    // Stays false unless the exam row was read, so a missing exam can be told apart from a failed
    // read.
    bool exam_found = false;
    // The exam and its register in one snapshot, so the official report
    // counts the very students the list shows.
    auto listed = with_lease(*pool_, ctx, [&](Lease& lease) -> Status {
        return report::in_snapshot(lease, [&]() -> Status {
            auto found = read_exam(lease, exam_id, data);
            if (!found) return fail(found.error());
            exam_found = *found;
            if (!exam_found) return {};
            return read_register(lease, exam_id, class_name, session_group, data);
        });
    });
    // Checked before the status, because a missing exam ends the snapshot without error and only
    // this flag shows it.
    if (!exam_found) return fail(Error::invalid("ujian tidak ditemukan"));
    if (!listed) return fail(listed.error());
    return data;
}

Result<PrintOfficialReportData> postgresExamRepository::GetExamOfficialReportPrintData(const Context& ctx,
                                                                                     int64_t exam_id,
                                                                                     const Letterhead& head) {
    // Reuses the attendance read with no class or group filter. The report therefore covers the
    // exam's target classes or, without any, every student.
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
        // Finished, running and paused sessions count as present. Each other student goes to the
        // absent list as "name (NIS - class)".
        if (student.Status == "Selesai" || student.Status == "Hadir") {
            ++report.TotalPresent;
        } else {
            report.AbsentStudents.push_back(
                fmt::format("{} ({} - {})", student.FullName, student.NIS, student.ClassName));
        }
    }
    // Every student is either present or absent, so TotalAbsent equals TotalRegistered minus
    // TotalPresent.
    report.TotalAbsent = static_cast<int>(report.AbsentStudents.size());
    return report;
}

Result<PrintQuestionBankData> postgresExamRepository::GetQuestionBankPrintData(const Context& ctx, int64_t bank_id,
                                                                             const Letterhead& head) {
    // The bank row and its questions are read in one snapshot on one lease.
    return with_lease(*pool_, ctx, [&](Lease& lease) -> Result<PrintQuestionBankData> {
        PrintQuestionBankData data;
        data.BankID = bank_id;
        data.Head = head;
        bool bank_found = false;
        Status read = report::in_snapshot(lease, [&]() -> Status {
            const std::string id = std::to_string(bank_id);
            auto bank = lease.exec(
                "SELECT COALESCE(code, ''), COALESCE(title, ''), COALESCE(description, '') FROM question_banks "
                "WHERE id = $1",
                {id});
            if (!bank) return fail(bank.error());
            // A missing bank ends the snapshot without error. bank_found then turns this into the
            // error after the snapshot.
            if (bank->size() == 0) return {};
            bank_found = true;
            data.BankCode = bank->text(0, 0);
            data.BankTitle = bank->text(0, 1);
            data.Description = bank->text(0, 2);

            auto questions = lease.exec(
                "SELECT id, question_text, question_type, COALESCE(options, ''), correct_answer, score_weight "
                "FROM questions WHERE bank_id = $1 ORDER BY id",
                {id});
            if (!questions) return fail(questions.error());
            for (int i = 0; i < questions->size(); ++i) {
                PrintQuestionItem item;
                item.No = i + 1;
                item.ID = cell_int64(*questions, i, 0);
                item.QuestionText = questions->text(i, 1);
                item.QuestionType = questions->text(i, 2);
                const std::string options = questions->text(i, 3);
                // Options count only when they hold more than white space, and only then are they
                // parsed.
                item.HasOptions = !text::trim_view(options).empty();
                if (item.HasOptions) item.Options = rules::ParseOptions(options);
                item.CorrectKey = questions->text(i, 4);
                // The stored weight is taken as it is; no default replaces zero or negative values
                // here.
                item.ScoreWeight = cell_double(*questions, i, 5);
                data.Questions.push_back(std::move(item));
            }
            return {};
        });
        if (!read) return fail(read.error());
        // Reached only when the snapshot succeeded but found no bank row.
        if (!bank_found) return fail(Error::invalid("bank soal tidak ditemukan: no rows"));
        return data;
    });
}

}  // namespace taruvo::storage::postgres
