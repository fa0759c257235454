#pragma once
// Accounts and their login credentials.
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"
#include "repository/user.hpp"

namespace taruvo::repository {

struct StudentListFilter {
    std::string search;
    std::string class_name;
    std::string school;
    std::string cabang;
};

struct StudentBulkDelete {
    std::string mode;  // "all", "filter" or "selected"
    std::vector<int64_t> ids;
    std::string class_name;
    std::string school;
    std::string cabang;
};

class UserRepository {
public:
    virtual ~UserRepository() = default;

    virtual Result<User> GetByID(const Context& ctx, int64_t id) = 0;
    // Trims the name; matches without regard to ASCII case: the account of
    // exactly that name first, else the lowest id.
    virtual Result<User> GetByUsername(const Context& ctx, const std::string& username) = 0;
    virtual Status Create(const Context& ctx, User& user) = 0;
    // Deletes students only; other roles are left untouched without error.
    virtual Status Delete(const Context& ctx, int64_t id) = 0;
    // Sets a student's password; other accounts are left unchanged.
    virtual Status UpdatePassword(const Context& ctx, int64_t id, const std::string& password) = 0;
    // Replaces a stored password value with its hash, only while the stored
    // value is still `expected` (a concurrent change wins).
    virtual Status ReplacePasswordHash(const Context& ctx, int64_t id, const std::string& expected,
                                       const std::string& new_hash) = 0;

    // Students, filtered by each non-blank filter (exact class, school and
    // region; user name or full name LIKE %search%), ordered by region,
    // school, class and user name. Password carries the stored password.
    virtual Result<std::vector<User>> ListStudents(const Context& ctx, const StudentListFilter& filter) = 0;
    // Distinct non-empty values among students, ascending.
    virtual Result<std::vector<std::string>> GetDistinctClasses(const Context& ctx) = 0;
    virtual Result<std::vector<std::string>> GetDistinctSchools(const Context& ctx) = 0;
    // The built-in regions in their order, then the students' other regions;
    // never fails (the built-in list alone when the query does).
    virtual std::vector<std::string> GetDistinctCabang(const Context& ctx) = 0;
    // Deletes students by mode "all", "filter" or "selected"; the number deleted.
    virtual Result<int64_t> DeleteStudentsBulk(const Context& ctx, const StudentBulkDelete& request) = 0;
    // Students for login cards, by class and user name; filters as in the
    // bulk delete ("Semua" or blank means no filter).
    virtual Result<std::vector<StudentCardItem>> GetPrintableStudentCards(const Context& ctx,
                                                                         const std::string& class_name,
                                                                         const std::string& session_group,
                                                                         const std::string& school) = 0;
    virtual Result<int64_t> CountStudents(const Context& ctx) = 0;
    // Inserts each student, or updates the student of that exact user name,
    // in one transaction: every record or none. An existing account of
    // another role is left unchanged. The number of records executed.
    virtual Result<int64_t> BatchCreateStudents(const Context& ctx, const std::vector<User>& students) = 0;
    // Every user name that another account's name equals without regard to
    // ASCII case (as the login compares them), in name order.
    virtual Result<std::vector<std::string>> UsernamesDifferingOnlyInCase(const Context& ctx) = 0;

    // Regional officers (roles monitoring and cabang), by region then user
    // name. A row that cannot be read fails the whole list.
    virtual Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) = 0;
    // Inserts an officer with role monitoring; sets the record's id and role.
    virtual Status CreateRegionalOfficer(const Context& ctx, User& user) = 0;
    // These change officers only; another role's id is left untouched
    // without error.
    virtual Status DeleteRegionalOfficer(const Context& ctx, int64_t id) = 0;
    // A changed password also ends every login of that account (its rows in
    // auth_sessions) except the one whose token hash is `kept_login_hash`
    // (empty: none is kept), in the same transaction: whoever knew the old
    // password must not stay signed in.
    virtual Status UpdateRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password,
                                                 const std::string& kept_login_hash) = 0;
    // Administrators by id.
    virtual Result<std::vector<User>> ListAdminUsers(const Context& ctx) = 0;
    // Changes administrators only; another role's id is left untouched.
    // Ends the account's other logins as above.
    virtual Status UpdateAdminPassword(const Context& ctx, int64_t id, const std::string& password,
                                       const std::string& kept_login_hash) = 0;

    // Students per region and school with their exam participation. The
    // region filter here is exact: applied unless the text is blank or
    // "SEMUA" in any case.
    virtual Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(const Context& ctx,
                                                                                      const std::string& region) = 0;

    // Login credentials: only the token's hash is stored.
    virtual Status CreateAuthSession(const Context& ctx, const std::string& token_hash, int64_t user_id,
                                     int lifetime_seconds) = 0;
    // The account behind an unexpired credential; NotFound otherwise.
    virtual Result<User> GetUserByAuthSession(const Context& ctx, const std::string& token_hash) = 0;
    virtual Status DeleteAuthSession(const Context& ctx, const std::string& token_hash) = 0;
};

}  // namespace taruvo::repository
