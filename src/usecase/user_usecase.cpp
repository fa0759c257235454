/*
 * Carries the user operations for students, regional officers and administrators on top of the
 * user repository, with a password hasher and optional settings, bank and exam repositories.
 * Student passwords stay readable and travel in the PasswordHash field, while officer and admin
 * passwords pass through the hasher first. CSV and Excel imports decode the file into rows and
 * then share store_students. That step parses the rows with the school name and default password,
 * stores them in one batch and adds notes about names that differ from others only in case. The
 * listing methods clear passwords and some personal fields before the results leave the class.
 */
#include "usecase/user_usecase.hpp"

#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/crypto.hpp"
#include "common/csv.hpp"
#include "common/strings.hpp"
#include "common/text_encoding.hpp"
#include "common/xlsx_reader.hpp"
#include "usecase/student_import.hpp"
#include "usecase/student_template.hpp"

namespace taruvo::usecase {

namespace {

constexpr const char* kOfficerUsernameRequired = "username akun pengawas wajib diisi";
constexpr const char* kUsernameTaken = "username sudah digunakan, silakan pilih username lain";
constexpr const char* kNewPasswordTooShort = "password baru minimal 4 karakter";
constexpr const char* kAdminNotFound = "akun admin tidak ditemukan";
constexpr const char* kOnlyAdminRole = "hanya akun role admin yang dapat diubah";
constexpr const char* kOldPasswordWrong = "password lama tidak sesuai";
// A region of this name leaves an officer unrestricted.
constexpr const char* kAllRegions = "Semua Kabupaten / Kota";
// Counted in bytes after trimming, so a character outside ASCII counts more than once.
constexpr size_t kMinAdminPasswordBytes = 4;

constexpr const char* kStudentUsernameRequired = "NIS / Username wajib diisi";
constexpr const char* kDefaultRegion = "Pusat / Wilayah";
// The school of a student created without one, when the institution has no name set.
constexpr const char* kCreateFallbackSchool = "Umum";
// The template's sample school when the institution has no name set.
constexpr const char* kTemplateFallbackSchool = "SMK / SMA Negeri Indonesia";

class userUsecase final : public UserUsecase {
public:
    explicit userUsecase(UserUsecaseDeps deps)
        : users_(std::move(deps.users)),
          hasher_(std::move(deps.hasher)),
          settings_(std::move(deps.settings)),
          banks_(std::move(deps.banks)),
          exams_(std::move(deps.exams)),
          officer_default_password_(std::move(deps.officer_default_password)),
          student_default_password_(std::move(deps.student_default_password)) {}

    Result<std::vector<User>> ListStudents(const Context& ctx, const repository::StudentListFilter& filter) override {
        return users_->ListStudents(ctx, filter);
    }
    Result<std::vector<std::string>> GetDistinctClasses(const Context& ctx) override {
        return users_->GetDistinctClasses(ctx);
    }
    Result<std::vector<std::string>> GetDistinctSchools(const Context& ctx) override {
        return users_->GetDistinctSchools(ctx);
    }
    // Unlike the other listings, this one returns a bare vector, so no failure can be reported
    // through it.
    std::vector<std::string> GetDistinctCabang(const Context& ctx) override { return users_->GetDistinctCabang(ctx); }

    Status CreateStudent(const Context& ctx, User& student) override {
        // Trimming comes before the emptiness check, so a user name made only of blanks is
        // refused.
        student.Username = text::trim(student.Username);
        student.FullName = text::trim(student.FullName);
        student.School = text::trim(student.School);
        student.Cabang = text::trim(student.Cabang);
        if (student.Username.empty()) return fail(Error::invalid(kStudentUsernameRequired));
        if (student.FullName.empty()) student.FullName = student.Username;
        // Students' passwords stay readable: the login cards print them. The
        // login trims what is typed, so a password kept with blanks around
        // it could never be entered.
        const std::string password = text::trim(student.Password);
        // The readable password travels to the repository in PasswordHash, and Password is
        // cleared; a blank entry takes the student default.
        student.PasswordHash = password.empty() ? student_default_password_ : password;
        student.Password.clear();
        // School and region fall back only when they were blank after trimming.
        if (student.School.empty()) student.School = school_name_or(ctx, kCreateFallbackSchool);
        if (student.Cabang.empty()) student.Cabang = kDefaultRegion;
        student.Role = "student";
        auto created = users_->Create(ctx, student);
        // This is cleared whatever Create returned, so the caller's object never comes back
        // holding the password.
        student.PasswordHash.clear();  // the answer carries no password
        return created;
    }

    Status DeleteStudent(const Context& ctx, int64_t id) override { return users_->Delete(ctx, id); }

    Result<int64_t> DeleteStudentsBulk(const Context& ctx, repository::StudentBulkDelete request) override {
        // An explicit mode is kept; otherwise it becomes "all" when no ids are given and
        // "selected" when some are.
        if (request.mode.empty()) request.mode = request.ids.empty() ? "all" : "selected";
        return users_->DeleteStudentsBulk(ctx, request);
    }

    Status ResetPassword(const Context& ctx, int64_t id, const std::string& new_password) override {
        // Blank input resets the password to the student default, which is passed on unhashed, as
        // CreateStudent stores it.
        std::string password = text::trim(new_password);
        if (password.empty()) password = student_default_password_;
        return users_->UpdatePassword(ctx, id, password);
    }

    Result<std::vector<repository::StudentCardItem>> GetPrintableStudentCards(const Context& ctx,
                                                                             const std::string& class_name,
                                                                             const std::string& session_group,
                                                                             const std::string& school) override {
        auto cards = users_->GetPrintableStudentCards(ctx, class_name, session_group, school);
        if (!cards) return cards;
        for (auto& card : *cards)
            if (text::trim_view(card.PasswordPlain).empty()) card.PasswordPlain = student_default_password_;
        return cards;
    }

    DashboardStats GetDashboardStats(const Context& ctx) override {
        DashboardStats stats;
        // Each figure falls back to zero on failure. The bank and exam figures are also skipped
        // when their repository is absent, so the stats are always returned.
        stats.total_students = users_->CountStudents(ctx).value_or(0);
        if (banks_) {
            if (auto banks = banks_->GetBanks(ctx)) {
                stats.total_banks = static_cast<int64_t>(banks->size());
                // Questions are summed over every bank; a failed bank lookup leaves both bank
                // figures at zero.
                for (const auto& bank : *banks) stats.total_questions += bank.QuestionsCount;
            }
        }
        if (exams_) {
            stats.total_exams = exams_->CountExams(ctx).value_or(0);
            stats.active_sessions = exams_->CountActiveSessions(ctx).value_or(0);
        }
        return stats;
    }

    Result<StudentImportSummary> ImportStudentsCSV(const Context& ctx, std::string_view data) override {
        if (data.empty()) return fail(Error::invalid("file CSV kosong"));
        // Spreadsheets on Windows save CSV in Windows-1252 or UTF-16: read as
        // UTF-8 only what is UTF-8, so "Andr\xE9" is stored as "André".
        const std::string text = text::decode_text_file(data);
        // The delimiter is chosen from the decoded text, so the choice sees the same characters
        // that the reader parses.
        auto rows = csv::ReadAll(text, csv::ChooseDelimiter(text));
        // Parse errors become invalid-input errors that keep the CSV reader's message.
        if (!rows) return fail(Error::invalid(Error::wrap("format CSV tidak valid", rows.error()).message));
        // A file that decodes to no rows at all gets the same answer as an empty upload.
        if (rows->empty()) return fail(Error::invalid("file CSV kosong"));
        return store_students(ctx, *rows, "tidak ada data siswa yang valid untuk diimpor pada berkas CSV");
    }

    Result<StudentImportSummary> ImportStudentsXLSX(const Context& ctx, std::string_view data) override {
        // A file that cannot be opened as a workbook is reported as invalid input, with the
        // reader's message wrapped in.
        auto workbook = xlsx::Workbook::Open(data);
        if (!workbook)
            return fail(Error::invalid(Error::wrap("gagal membaca berkas Excel (.xlsx)", workbook.error()).message));
        if (workbook->SheetNames().empty())
            return fail(Error::invalid("berkas Excel tidak memiliki lembar kerja (worksheet)"));
        // Only the first sheet is read; any other sheets are ignored.
        auto rows = workbook->ReadRows(0);
        if (!rows) {
            return fail(Error::invalid(
                fmt::format("gagal membaca baris data pada sheet '{}': {}", workbook->SheetNames()[0],
                            rows.error().message)));
        }
        if (rows->empty()) return fail(Error::invalid("berkas Excel kosong"));
        return store_students(ctx, *rows, "tidak ada data siswa yang valid untuk diimpor pada berkas Excel");
    }

    Result<std::string> GenerateStudentExcelTemplate(const Context& ctx) override {
        // Uses the template's own fallback school name, not the "Umum" given to created students.
        return BuildStudentTemplate(student_default_password_, school_name_or(ctx, kTemplateFallbackSchool));
    }

    Result<std::vector<repository::SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        const Context& ctx, const std::string& region) override {
        return users_->GetRegionalMonitoringOverview(ctx, region);
    }

    Result<std::vector<User>> ListRegionalOfficers(const Context& ctx) override {
        // Officers are listed with their password fields, gender and NISN cleared.
        return without_passwords(users_->ListRegionalOfficers(ctx));
    }

    Status CreateRegionalOfficer(const Context& ctx, User& officer) override {
        officer.Username = text::trim(officer.Username);
        officer.FullName = text::trim(officer.FullName);
        officer.Cabang = text::trim(officer.Cabang);
        // The plain password arrives in PasswordHash. It is taken out and cleared before any early
        // return, so a refused request never sends it back.
        std::string password = text::trim(officer.PasswordHash);
        officer.PasswordHash.clear();
        if (officer.Username.empty()) return fail(Error::invalid(kOfficerUsernameRequired));
        if (officer.FullName.empty()) officer.FullName = officer.Username;
        // An empty region becomes the all-regions value, which leaves the officer unrestricted.
        if (officer.Cabang.empty()) officer.Cabang = kAllRegions;
        if (password.empty()) password = officer_default_password_;
        officer.Role = "monitoring";

        // A lookup that fails for another reason counts as free: the insert's
        // unique constraint still refuses a real duplicate.
        if (users_->GetByUsername(ctx, officer.Username)) return fail(Error::invalid(kUsernameTaken));

        // A hashing failure ends the call before anything is stored.
        auto hash = hasher_->Hash(password);
        if (!hash) return fail(hash.error());
        officer.PasswordHash = std::move(*hash);
        auto created = users_->CreateRegionalOfficer(ctx, officer);
        officer.PasswordHash.clear();  // the hash never travels back to the client
        return created;
    }

    Status DeleteRegionalOfficer(const Context& ctx, int64_t id) override {
        return users_->DeleteRegionalOfficer(ctx, id);
    }

    Status ResetRegionalOfficerPassword(const Context& ctx, int64_t id, const std::string& password) override {
        // A blank choice resets the password to the officer default, which is hashed like any
        // other.
        std::string chosen = text::trim(password);
        if (chosen.empty()) chosen = officer_default_password_;
        auto hash = hasher_->Hash(chosen);
        if (!hash) return fail(hash.error());
        // The administrator resets it, never the officer: every login of the
        // officer ends.
        return users_->UpdateRegionalOfficerPassword(ctx, id, *hash, "");
    }

    Result<std::vector<User>> ListAdminUsers(const Context& ctx) override {
        return without_passwords(users_->ListAdminUsers(ctx));
    }

    Status ChangeAdminPassword(const Context& ctx, const AdminPasswordChange& change) override {
        std::string new_password = text::trim(change.new_password);
        // The length is checked on the trimmed value before any lookup: "  ab  " counts as 2 bytes
        // and is refused.
        if (new_password.size() < kMinAdminPasswordBytes) return fail(Error::invalid(kNewPasswordTooShort));

        auto account = users_->GetByID(ctx, change.id);
        // Any failed lookup, whatever its cause, is reported as an unknown admin account.
        if (!account) return fail(Error::invalid(kAdminNotFound));
        // Only accounts whose role is exactly "admin" can be changed here.
        if (account->Role != "admin") return fail(Error::invalid(kOnlyAdminRole));
        if (!change.old_password.empty()) {
            auto matches = stored_password_matches(account->PasswordHash, change.old_password);
            if (!matches) return fail(matches.error());
            // A failure of verification itself is passed on as it is, and only a clean mismatch is
            // reported as a wrong old password.
            if (!*matches) return fail(Error::invalid(kOldPasswordWrong));
        }

        auto hash = hasher_->Hash(new_password);
        if (!hash) return fail(hash.error());
        // The new password is always stored hashed; kept_login_hash is passed to the repository as
        // given.
        return users_->UpdateAdminPassword(ctx, change.id, *hash, change.kept_login_hash);
    }

private:
    // The institution's name from the settings, or the fallback when it is
    // missing, empty or cannot be read.
    std::string school_name_or(const Context& ctx, const char* fallback) {
        // Without a settings repository the fallback is used, which also covers a service built
        // without one.
        if (!settings_) return fallback;
        auto name = settings_->Get(ctx, "school_name");
        if (!name || text::trim_view(*name).empty()) return fallback;
        return *name;
    }

    Result<StudentImportSummary> store_students(const Context& ctx, const SheetRows& rows, const char* none_valid) {
        // Imported students get the institution's name, or "Umum", and the student default
        // password wherever their cells are empty.
        auto students = parseStudentRows(rows, {school_name_or(ctx, kCreateFallbackSchool), student_default_password_});
        // Rows that yield no student, because every row lacked both a user name and an NISN, are
        // refused with the message for that file type.
        if (students.empty()) return fail(Error::invalid(none_valid));
        auto stored = users_->BatchCreateStudents(ctx, students);
        // A storage failure is reported as invalid input that carries the repository's message.
        if (!stored) return fail(Error::invalid(stored.error().message));
        // The summary pairs the repository's result with the case notes, which are gathered after
        // the batch is stored.
        return StudentImportSummary{*stored, case_twin_notes(ctx, students)};
    }

    // The login compares names without regard to case: an imported name
    // that differs from another account's only in case is worth a word to
    // the administrator. Nothing stored changes; a failed lookup only costs
    // the notes.
    std::vector<std::string> case_twin_notes(const Context& ctx, const std::vector<User>& students) {
        auto twins = users_->UsernamesDifferingOnlyInCase(ctx);
        if (!twins || twins->empty()) return {};
        std::map<std::string, std::vector<std::string>> names_by_folded;
        // Returned names are grouped by their lower-case form, so "Budi" and "budi" both land
        // under "budi".
        for (const std::string& name : *twins) names_by_folded[text::to_lower(name)].push_back(name);
        std::set<std::string> noted;
        std::vector<std::string> notes;
        for (const User& student : students) {
            auto group = names_by_folded.find(text::to_lower(student.Username));
            // A student whose folded name has no group is skipped, and a user name that repeats in
            // the import is noted only once.
            if (group == names_by_folded.end() || !noted.insert(student.Username).second) continue;
            std::vector<std::string> others;
            for (const std::string& name : group->second)
                if (name != student.Username) others.push_back(name);
            notes.push_back(fmt::format("{}: nama pengguna mirip akun lain ({})", student.Username,
                                        fmt::join(others, ", ")));
        }
        return notes;
    }

    // The stored value is a hash once its owner has logged in or changed it;
    // seed rows and older files may still hold the password itself.
    Result<bool> stored_password_matches(const std::string& stored, const std::string& typed) {
        // A stored hash is checked through the hasher; any other stored value is compared directly
        // in constant time.
        if (crypto::is_password_hash(stored)) return hasher_->Verify(stored, typed);
        return crypto::constant_time_equals(stored, typed);
    }

    // Clears both password fields, gender and NISN from every listed user; a failed result passes
    // through untouched.
    static Result<std::vector<User>> without_passwords(Result<std::vector<User>> listed) {
        if (!listed) return listed;
        for (User& user : *listed) {
            user.PasswordHash.clear();
            user.Password.clear();
            user.Gender.clear();
            user.NISN.clear();
        }
        return listed;
    }

    std::shared_ptr<repository::UserRepository> users_;
    std::shared_ptr<PasswordHasher> hasher_;
    std::shared_ptr<repository::SettingsRepository> settings_;
    std::shared_ptr<repository::BankRepository> banks_;
    std::shared_ptr<repository::ExamRepository> exams_;
    std::string officer_default_password_;
    std::string student_default_password_;
};

}  // namespace

std::shared_ptr<UserUsecase> NewUserUsecase(UserUsecaseDeps deps) {
    return std::make_shared<userUsecase>(std::move(deps));
}

}  // namespace taruvo::usecase
