#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "usecase/password_hasher.hpp"

namespace taruvo::usecase {

using repository::User;

// What changing an administrator's password takes.
struct AdminPasswordChange {
    int64_t id = 0;
    std::string old_password;  // empty: not checked
    std::string new_password;
    // The token hash of the login making the change, which stays signed in;
    // every other login of the account ends. Empty: all of them end.
    std::string kept_login_hash;
};

// What a student import stored.
struct StudentImportSummary {
    int64_t imported_count = 0;
    // One line per imported user name that differs only in case from another
    // account's: "SISWA01: nama pengguna mirip akun lain (siswa01)". Both
    // accounts are kept; the login prefers the name typed exactly.
    std::vector<std::string> notes;
};

// The administrator dashboard's counters; a count that fails reads 0.
struct DashboardStats {
    int64_t total_students = 0;
    int64_t total_banks = 0;
    int64_t total_questions = 0;
    int64_t total_exams = 0;
    int64_t active_sessions = 0;
};

class UserUsecase {
public:
    virtual ~UserUsecase() = default;

    // Students.
    virtual Result<std::vector<User>> ListStudents(const Context& ctx, const repository::StudentListFilter& filter) = 0;
    virtual Result<std::vector<std::string>> GetDistinctClasses(const Context& ctx) = 0;
    virtual Result<std::vector<std::string>> GetDistinctSchools(const Context& ctx) = 0;
    virtual std::vector<std::string> GetDistinctCabang(const Context& ctx) = 0;
    // Takes the password from student.Password; fills the defaults, forces
    // the student role and sets the new id.
    virtual Status CreateStudent(const Context& ctx, User& student) = 0;
    virtual Status DeleteStudent(const Context& ctx, int64_t id) = 0;
    // An empty mode means "selected" when ids are given, else "all".
    virtual Result<int64_t> DeleteStudentsBulk(const Context& ctx, repository::StudentBulkDelete request) = 0;
    // A blank password sets the default student password.
    virtual Status ResetPassword(const Context& ctx, int64_t id, const std::string& new_password) = 0;
    // A blank stored password shows as the default student password.
    virtual Result<std::vector<repository::StudentCardItem>> GetPrintableStudentCards(
        const Context& ctx, const std::string& class_name, const std::string& session_group,
        const std::string& school) = 0;
    virtual DashboardStats GetDashboardStats(const Context& ctx) = 0;

    // Imports: every student of the file or, on any failure, none. The count
    // of students stored and the notes on them, or an error whose text says
    // which step or row. CSV text may come in UTF-8, UTF-16 (with its byte
    // order mark) or Windows-1252; it is stored as UTF-8.
    virtual Result<StudentImportSummary> ImportStudentsCSV(const Context& ctx, std::string_view data) = 0;
    virtual Result<StudentImportSummary> ImportStudentsXLSX(const Context& ctx, std::string_view data) = 0;
    // The workbook administrators fill in, as bytes.
    virtual Result<std::string> GenerateStudentExcelTemplate(const Context& ctx) = 0;

    virtual Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) = 0;

    // Regional officers and administrators: lists carry no password.
    virtual Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) = 0;
    // Takes the initial password from officer.PasswordHash; on success the
    // record has its id and role, and no password of any form.
    virtual Status CreateRegionalOfficer(const Context& ctx, User& officer) = 0;
    virtual Status DeleteRegionalOfficer(const Context& ctx, int64_t id) = 0;
    // An empty password sets the default officer password.
    virtual Status ResetRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password) = 0;
    virtual Result<std::vector<User>> ListAdminUsers(const Context& ctx) = 0;
    virtual Status ChangeAdminPassword(const Context& ctx, const AdminPasswordChange& change) = 0;
};

struct UserUsecaseDeps {
    std::shared_ptr<repository::UserRepository> users;
    // Officer and administrator passwords are stored as Argon2id hashes
    // made by this; students' stay readable for their login cards.
    std::shared_ptr<PasswordHasher> hasher;
    // The institution's name (the default school); may be null.
    std::shared_ptr<repository::SettingsRepository> settings = nullptr;
    // The dashboard's bank, question, exam and session counts; may be null.
    std::shared_ptr<repository::BankRepository> banks = nullptr;
    std::shared_ptr<repository::ExamRepository> exams = nullptr;
    // What a new or reset account gets when no password is given.
    std::string officer_default_password = "";
    std::string student_default_password = "";
};

std::shared_ptr<UserUsecase> NewUserUsecase(UserUsecaseDeps deps);

}  // namespace taruvo::usecase
