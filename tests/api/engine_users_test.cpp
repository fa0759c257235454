// The user repository's contract on both engines: accounts, the students'
// list and its filters, imports, officers, logins and the regional overview.
// The seeded accounts: admin (id 1), six monitoring officers, and the
// students siswa01 to siswa06.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rules/regions.hpp"
#include "support/both_engines.hpp"

using namespace taruvo;
using repository::StudentBulkDelete;
using repository::StudentListFilter;
using repository::User;

namespace {

// Builds the filter by aggregate initialisation, so the arguments must stay in the field order:
// search, class, school, region.
StudentListFilter Filter(std::string search, std::string class_name, std::string school, std::string cabang) {
    return {std::move(search), std::move(class_name), std::move(school), std::move(cabang)};
}

// Same aggregate order as the request: mode, the ids for "selected", then the class, school and
// region used by "filter".
StudentBulkDelete Bulk(std::string mode, std::vector<int64_t> ids, std::string class_name, std::string school,
                       std::string cabang) {
    return {std::move(mode), std::move(ids), std::move(class_name), std::move(school), std::move(cabang)};
}

// Each test runs once per engine, as the suites instantiated at the end set out, and every test
// starts from the seeded accounts only.
class UserContract : public test::BothEngines {
protected:
    // Stops before Users() when the base setup skipped the engine or failed fatally; gtest then
    // does not run the test body, so users_ stays unset only in that case.
    void SetUp() override {
        test::BothEngines::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        users_ = Users();
    }

    // Stores "pw-" plus the name as the password hash, which is why the students' list and the
    // login cards later show "pw-zeta" or "pw-Alfa" as the password.
    int64_t AddStudent(const std::string& username, const std::string& full_name, const std::string& class_name = "",
                       const std::string& school = "", const std::string& cabang = "") {
        User user;
        user.Username = username;
        user.PasswordHash = "pw-" + username;
        user.FullName = full_name;
        user.Role = "student";
        user.ClassName = class_name;
        user.School = school;
        user.Cabang = cabang;
        // Create writes the new row's id back into the passed User, so user.ID is only meaningful
        // after this call.
        auto created = users_->Create({}, user);
        EXPECT_TRUE(created.has_value()) << username;
        return user.ID;
    }

    // Reads the id straight from the table, bypassing the repository, so a lookup here cannot hide
    // a fault in the repository's own name matching.
    int64_t IdOf(const std::string& username) {
        return std::stoll(Sql("SELECT id FROM users WHERE username = '" + username + "'"));
    }

    static std::vector<std::string> Names(const std::vector<User>& users) {
        std::vector<std::string> names;
        for (const User& user : users) names.push_back(user.Username);
        return names;
    }

    // gtest streams the message only when the check fails, so error() is called only on a failed
    // listing; the empty vector then makes the caller's comparison fail too.
    std::vector<std::string> ListedNames(const StudentListFilter& filter) {
        auto listed = users_->ListStudents({}, filter);
        EXPECT_TRUE(listed.has_value()) << listed.error().message;
        return listed ? Names(*listed) : std::vector<std::string>{};
    }

    // Taken from the engine in SetUp and shared by every helper and test of the fixture.
    std::shared_ptr<repository::UserRepository> users_;
};

// Lookups by name ---------------------------------------------------------

TEST_P(UserContract, LookupByNameFoldsAsciiOnlyAndPrefersTheExactName) {
    // Added after the seeded siswa01, so it has the higher id; "Siswa01" matches both names
    // ignoring case and must resolve to the lower id, siswa01.
    AddStudent("SISWA01", "Siswa Kapital");
    AddStudent("Élan", "Élan Prakoso");
    struct Case {
        const char* typed;
        const char* found;  // "" for NotFound
    };
    const Case cases[] = {
        {"siswa01", "siswa01"},    // exact
        {"SISWA01", "SISWA01"},    // exact, although the lower id also matches
        {"Siswa01", "siswa01"},    // no exact match: the lowest id
        {"  siswa05 \t", "siswa05"},  // trimmed
        {"élan", ""},              // non-ASCII letters do not fold
        {"Élan", "Élan"},
        {"siswa0_", ""},           // an ordinary letter, no wildcard
        {"nobody", ""},
    };
    for (const Case& c : cases) {
        auto user = users_->GetByUsername({}, c.typed);
        // An empty expected name marks a lookup that must fail with NotFound rather than return
        // some user.
        if (*c.found == '\0') {
            ASSERT_FALSE(user.has_value()) << c.typed;
            EXPECT_EQ(user.error().kind, ErrorKind::NotFound) << c.typed;
        } else {
            ASSERT_TRUE(user.has_value()) << c.typed;
            EXPECT_EQ(user->Username, c.found) << c.typed;
        }
    }
}

TEST_P(UserContract, ReadsEveryFieldAndNullsAsEmpty) {
    User user;
    user.Username = "lengkap";
    user.PasswordHash = "hash";
    user.FullName = "Siswa Lengkap";
    user.Role = "student";
    user.ClassName = "X 1";
    user.SessionGroup = "Sesi 2";
    user.School = "SMA 1";
    user.Cabang = "Kota Tegal";
    user.Gender = "P";
    user.NISN = "0012345678";
    ASSERT_TRUE(users_->Create({}, user).has_value());
    // The seed holds 13 accounts (admin, six officers, six students), so a new account's id must
    // be above 13.
    EXPECT_GT(user.ID, 13);

    auto read = users_->GetByID({}, user.ID);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Username, "lengkap");
    EXPECT_EQ(read->PasswordHash, "hash");
    EXPECT_EQ(read->FullName, "Siswa Lengkap");
    EXPECT_EQ(read->ClassName, "X 1");
    EXPECT_EQ(read->SessionGroup, "Sesi 2");
    EXPECT_EQ(read->School, "SMA 1");
    EXPECT_EQ(read->Cabang, "Kota Tegal");
    EXPECT_EQ(read->Gender, "P");
    EXPECT_EQ(read->NISN, "0012345678");
    const int64_t now = now_local().unix_seconds;
    // Allows a minute of drift between the database clock and the test's clock; a fresh row's
    // update time equals its creation time.
    EXPECT_NEAR(static_cast<double>(read->CreatedAt.unix_seconds), static_cast<double>(now), 60);
    EXPECT_EQ(read->UpdatedAt.unix_seconds, read->CreatedAt.unix_seconds);

    // Bypasses Create to store real NULLs, which the repository itself would not write; the six
    // columns concatenated give "" only if each one reads back as empty.
    Sql("INSERT INTO users (username, password_hash, full_name, role, class_name, session_group, school, cabang, "
        "gender, nisn) VALUES ('lama', 'p', 'Lama', 'student', NULL, NULL, NULL, NULL, NULL, NULL)");
    auto old = users_->GetByUsername({}, "lama");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->ClassName + old->SessionGroup + old->School + old->Cabang + old->Gender + old->NISN, "");

    // An id beyond any seeded or created row.
    EXPECT_EQ(users_->GetByID({}, 99999).error().kind, ErrorKind::NotFound);
}

TEST_P(UserContract, ADuplicateNameIsRefusedInSqlitesWordsAndOnlyItsExactCaseCounts) {
    User again;
    again.Username = "siswa01";
    again.PasswordHash = "x";
    again.FullName = "Kembar";
    again.Role = "student";
    auto refused = users_->Create({}, again);
    ASSERT_FALSE(refused.has_value());
    // rfind with position 0 checks that the message starts with SQLite's wording, which the
    // Postgres engine must reproduce as well.
    EXPECT_EQ(refused.error().kind, ErrorKind::Internal);
    // The server shows its own text for these words, on either engine.
    EXPECT_EQ(refused.error().message.rfind("UNIQUE constraint failed: users.username", 0), 0u)
        << refused.error().message;

    // Copies the refused student's fields and takes the name of a seeded officer, so the officers'
    // own create path is checked against the same uniqueness rule.
    User officer = again;
    officer.Username = "korwil_jateng";
    auto refused_officer = users_->CreateRegionalOfficer({}, officer);
    ASSERT_FALSE(refused_officer.has_value());
    EXPECT_EQ(refused_officer.error().message.rfind("UNIQUE constraint failed: users.username", 0), 0u);

    // Differs from the seeded name only in case, and uniqueness is exact-case, so this one is
    // accepted and the pair then shows up as twins; "SISWA01" sorts first because 'S' is 0x53 and
    // 's' is 0x73.
    again.Username = "SISWA01";
    EXPECT_TRUE(users_->Create({}, again).has_value());
    auto twins = users_->UsernamesDifferingOnlyInCase({});
    ASSERT_TRUE(twins.has_value());
    EXPECT_EQ(*twins, (std::vector<std::string>{"SISWA01", "siswa01"}));
}

TEST_P(UserContract, NamesDifferingOnlyInCaseAreListedInByteOrderAndNonAsciiStaysApart) {
    // By bytes "BUDI" sorts before "Budi" ('U' 0x55 before 'u' 0x75), and "Budi" before "budi";
    // "Ünal" and "ünal" stay out because only ASCII letters fold.
    AddStudent("Budi", "Budi");
    AddStudent("BUDI", "Budi");
    AddStudent("budi", "Budi");
    AddStudent("Ünal", "Ünal");
    AddStudent("ünal", "Ünal");
    auto twins = users_->UsernamesDifferingOnlyInCase({});
    ASSERT_TRUE(twins.has_value());
    EXPECT_EQ(*twins, (std::vector<std::string>{"BUDI", "Budi", "budi"}));
}

// The students' list ----------------------------------------------------------

class StudentListContract : public UserContract {
protected:
    // Adds four students on top of the seed: zeta carries lower-case values, Alfa and beta the
    // upper-case ones, gamma only blanks, and the full names hold "%", "_" and a backslash for the
    // search cases.
    void SetUp() override {
        UserContract::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Byte order puts "" before upper case before lower case; a
        // language's collation would not.
        AddStudent("zeta", "Zeta 100% Hadir", "X b", "SMA a", "kota x");
        AddStudent("Alfa", "Ani_Putri", "X B", "SMA A", "Kota X");
        AddStudent("beta", "Beta\\Gamma", "X B", "SMA A", "Kota X");
        AddStudent("gamma", "Gamma Élan", "", "", "");
    }
};

TEST_P(StudentListContract, FiltersAreExactAndTheSearchIsSqlitesLike) {
    struct Case {
        StudentListFilter filter;
        std::vector<std::string> expected;
    };
    // A blank or space-only filter value means no filter, and filters that are given combine, as
    // in the "SISWA0" case that also names a class; the full list runs from gamma's blank region
    // to zeta's "kota x", which sorts after "Kota X".
    const Case cases[] = {
        {Filter("", "X B", "", ""), {"Alfa", "beta"}},
        {Filter("", "x b", "", ""), {}},  // exact, case included
        {Filter("", "", "SMA a", ""), {"zeta"}},
        {Filter("", "", "", "Kota X"), {"Alfa", "beta"}},
        {Filter("", "", "", "  "), {"gamma", "siswa05", "siswa06", "siswa01", "siswa02", "siswa04", "siswa03", "Alfa",
                            "beta", "zeta"}},
        {Filter("ZETA", "", "", ""), {"zeta"}},            // ASCII letters in either case
        {Filter("ALFA", "", "", ""), {"Alfa"}},             // the user name folds, too
        {Filter("adi_nug", "", "", ""), {"siswa01"}},        // "_" is any one letter
        {Filter("100%", "", "", ""), {"zeta"}},             // "%" is any text
        {Filter("a\\g", "", "", ""), {"beta"}},             // a backslash is an ordinary letter
        {Filter("élan", "", "", ""), {}},                   // non-ASCII letters keep their case
        {Filter("Élan", "", "", ""), {"gamma"}},
        {Filter("SISWA0", "XII IPA 1", "", ""), {"siswa01"}},
        {Filter("a", "X B", "SMA A", "Kota X"), {"Alfa", "beta"}},
    };
    // Every case runs on the same fixture data, since listing changes nothing.
    for (const Case& c : cases)
        EXPECT_EQ(ListedNames(c.filter), c.expected)
            << "search '" << c.filter.search << "' class '" << c.filter.class_name << "' school '" << c.filter.school
            << "' region '" << c.filter.cabang << "'";
}

TEST_P(StudentListContract, AListedStudentCarriesThePasswordAndNoHash) {
    auto listed = users_->ListStudents({}, Filter("zeta", "", "", ""));
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    // The stored hash column comes back as Password, while PasswordHash is left empty in list
    // results.
    EXPECT_EQ(listed->front().Password, "pw-zeta");
    EXPECT_EQ(listed->front().PasswordHash, "");
    EXPECT_EQ(listed->front().Role, "student");
}

TEST_P(StudentListContract, DistinctValuesLeaveOutBlanksAndSortByBytes) {
    auto classes = users_->GetDistinctClasses({});
    ASSERT_TRUE(classes.has_value());
    // gamma's blank class is left out, and "X B" comes before "X b" and before the "XII" classes,
    // since a space (0x20) sorts below 'I'.
    EXPECT_EQ(*classes, (std::vector<std::string>{"X B", "X b", "XII IPA 1", "XII IPA 2", "XII IPS 1", "XII MIPA 1",
                                                  "XII RPL 1", "XII TKJ 1"}));
    auto schools = users_->GetDistinctSchools({});
    ASSERT_TRUE(schools.has_value());
    EXPECT_EQ(*schools, (std::vector<std::string>{"SMA A", "SMA a", "SMAN 1 Pati", "SMAN 1 Purwokerto",
                                                  "SMAN 1 Semarang", "SMKN 2 Surakarta"}));

    // The built-in regions first; a typed one that only differs in case
    // from a listed one is the same region.
    const std::vector<std::string> regions = users_->GetDistinctCabang({});
    // zeta's "kota x" only differs in case from Alfa's "Kota X", so the two count as one region;
    // that makes exactly one region beyond the built-in ones.
    ASSERT_EQ(regions.size(), rules::kBuiltInRegions.size() + 1);
    EXPECT_EQ(regions.front(), "Kab. Banjarnegara");
    EXPECT_EQ(regions.back(), "Kota X");
}

TEST_P(StudentListContract, BulkDeletionByModeTouchesStudentsOnly) {
    // Taken before any deletion so the officer can be listed among the selected ids and checked
    // afterwards.
    const int64_t officer = IdOf("korwil_jateng");
    struct Case {
        StudentBulkDelete request;
        int64_t deleted;
        std::vector<std::string> left;  // students, in list order
    };
    // The cases run in order on one shared state, each starting from what the previous one left.
    // All IdOf calls are made while the vector is built, before any deletion, so zeta's and
    // gamma's ids still exist. "Semua" and "semua" clear their filters, so the first case deletes
    // only the two "SMA A" students. In the selected case the officer is not a student and 99999
    // has no row, so two of the four ids are deleted.
    const std::vector<Case> cases = {
        {Bulk("filter", {}, "Semua", "SMA A", "semua"), 2,
         {"gamma", "siswa05", "siswa06", "siswa01", "siswa02", "siswa04", "siswa03", "zeta"}},
        {Bulk("selected", {IdOf("zeta"), IdOf("gamma"), officer, 99999}, "", "", ""), 2,
         {"siswa05", "siswa06", "siswa01", "siswa02", "siswa04", "siswa03"}},
        {Bulk("filter", {}, "", "", "kota semarang"), 0,  // exact, case included
         {"siswa05", "siswa06", "siswa01", "siswa02", "siswa04", "siswa03"}},
        {Bulk("all", {}, "", "", ""), 6, {}},
    };
    for (const Case& c : cases) {
        auto deleted = users_->DeleteStudentsBulk({}, c.request);
        ASSERT_TRUE(deleted.has_value()) << c.request.mode << ": " << deleted.error().message;
        EXPECT_EQ(*deleted, c.deleted) << c.request.mode;
        EXPECT_EQ(ListedNames({}), c.left) << c.request.mode;
    }
    // Deleting all students leaves the officer, since bulk deletion only touches students.
    EXPECT_TRUE(users_->GetByID({}, officer).has_value());
    EXPECT_EQ(*users_->CountStudents({}), 0);
    // An unknown mode is refused with Invalid rather than treated as "all".
    auto refused = users_->DeleteStudentsBulk({}, Bulk("semua", {}, "", "", ""));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
}

TEST_P(StudentListContract, SelectedDeletionWorksThroughChunksOfIds) {
    std::vector<User> many;
    // 1203 new students, all matched by the "massal" search and by nothing else, so the selected
    // list holds only them plus the admin's id.
    for (int i = 0; i < 1203; ++i) {
        User student;
        student.Username = "massal" + std::to_string(i);
        student.Password = "p";
        many.push_back(student);
    }
    ASSERT_EQ(*users_->BatchCreateStudents({}, many), 1203);
    std::vector<int64_t> ids;
    auto massal = users_->ListStudents({}, Filter("massal", "", "", ""));
    ASSERT_TRUE(massal.has_value());
    for (const User& student : *massal) ids.push_back(student.ID);
    // Appended last, so the final chunk of ids holds a non-student that must be skipped while the
    // rest are still deleted.
    ids.push_back(IdOf("admin"));
    auto deleted = users_->DeleteStudentsBulk({}, Bulk("selected", ids, "", "", ""));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 1203);
    // 6 seeded plus 4 fixture students remain: 10.
    EXPECT_EQ(*users_->CountStudents({}), 10);
}

TEST_P(StudentListContract, LoginCardsFilterExactlyAndSortByClassThenName) {
    // The arguments are class, session group and school; "SEMUA" and a lone space mean no filter,
    // as the full ten-card result shows.
    auto all = users_->GetPrintableStudentCards({}, "", "SEMUA", " ");
    ASSERT_TRUE(all.has_value());
    std::vector<std::string> order;
    for (const auto& card : *all) order.push_back(card.Username);
    // gamma's blank class comes first, then "X B" with Alfa before beta ('A' 0x41 before 'b'
    // 0x62), then "X b" and the "XII" classes.
    EXPECT_EQ(order, (std::vector<std::string>{"gamma", "Alfa", "beta", "zeta", "siswa01", "siswa02", "siswa06",
                                               "siswa05", "siswa04", "siswa03"}));
    auto filtered = users_->GetPrintableStudentCards({}, "X B", "", "SMA A");
    ASSERT_TRUE(filtered.has_value());
    ASSERT_EQ(filtered->size(), 2u);
    const auto& card = filtered->front();
    EXPECT_EQ(card.Username, "Alfa");
    EXPECT_EQ(card.PasswordPlain, "pw-Alfa");
    EXPECT_EQ(card.FullName, "Ani_Putri");
    EXPECT_EQ(card.Cabang, "Kota X");
    // The four fixture students have no session group, so the six cards in "Sesi 1" are the seeded
    // students.
    EXPECT_EQ(users_->GetPrintableStudentCards({}, "", "Sesi 1", "")->size(), 6u);
}

// Imports -----------------------------------------------------------------------

TEST_P(UserContract, AnImportInsertsUpdatesAndNeverTakesAnotherRolesName) {
    auto student = [](std::string name, std::string full, std::string class_name) {
        User user;
        user.Username = std::move(name);
        user.Password = "baru";
        user.FullName = std::move(full);
        user.ClassName = std::move(class_name);
        user.NISN = "99";
        return user;
    };
    // Five of the six records are executed: the blank one is skipped, while admin and both baru02
    // records are counted even though admin stays unchanged.
    const std::vector<User> records = {
        student("  siswa01 ", "Adi Baru", "XI 1"),   // updates, trimmed
        student("admin", "Penyusup", "XI 1"),         // another role's name: unchanged, yet executed
        student("   ", "Kosong", "XI 1"),             // blank: skipped
        student("baru01", "", "XI 2"),                // new, full name defaults to the name
        student("baru02", "Pertama", "XI 2"),
        student("baru02", "Kedua", "XI 3"),           // named twice: the later record wins
    };
    auto executed = users_->BatchCreateStudents({}, records);
    ASSERT_TRUE(executed.has_value()) << executed.error().message;
    EXPECT_EQ(*executed, 5);

    auto updated = users_->GetByUsername({}, "siswa01");
    EXPECT_EQ(updated->FullName, "Adi Baru");
    EXPECT_EQ(updated->ClassName, "XI 1");
    // The record's Password is stored as the hash column without change.
    EXPECT_EQ(updated->PasswordHash, "baru");
    EXPECT_EQ(updated->Cabang, "");  // every column is replaced
    auto admin = users_->GetByUsername({}, "admin");
    EXPECT_EQ(admin->Role, "admin");
    EXPECT_EQ(admin->FullName, "Administrator CBT");
    EXPECT_EQ(users_->GetByUsername({}, "baru01")->FullName, "baru01");
    auto twice = users_->GetByUsername({}, "baru02");
    EXPECT_EQ(twice->FullName, "Kedua");
    EXPECT_EQ(twice->ClassName, "XI 3");
    EXPECT_EQ(twice->Role, "student");
    // 6 seeded students plus baru01 and baru02 make 8; admin did not become a student, and baru02
    // was stored once.
    EXPECT_EQ(*users_->CountStudents({}), 8);
}

// Officers and administrators -------------------------------------------------

TEST_P(UserContract, OfficersAreListedByRegionThenNameAndChangedOnlyAsOfficers) {
    User officer;
    officer.Username = "mon_baru";
    officer.PasswordHash = "h";
    officer.FullName = "Monitoring Baru";
    officer.Cabang = "";
    // Set on purpose: CreateRegionalOfficer overwrites the role in the passed User, as the next
    // check shows.
    officer.Role = "student";  // the repository decides the role
    ASSERT_TRUE(users_->CreateRegionalOfficer({}, officer).has_value());
    EXPECT_EQ(officer.Role, "monitoring");
    // Changes the role directly, showing that an account with the "cabang" role is still listed as
    // an officer.
    Sql("UPDATE users SET role = 'cabang' WHERE username = 'mon_pati'");

    auto listed = users_->ListRegionalOfficers({});
    ASSERT_TRUE(listed.has_value());
    // mon_baru has a blank region and so comes first.
    EXPECT_EQ(Names(*listed), (std::vector<std::string>{"mon_baru", "korwil_jateng", "mon_banyumas", "mon_magelang",
                                                         "mon_pati", "mon_semarang", "mon_surakarta"}));

    const int64_t student = IdOf("siswa01");
    // Both deletions below succeed without error on an account of the wrong role and leave that
    // account in place.
    ASSERT_TRUE(users_->DeleteRegionalOfficer({}, student).has_value());
    EXPECT_TRUE(users_->GetByID({}, student).has_value());
    ASSERT_TRUE(users_->DeleteRegionalOfficer({}, IdOf("mon_pati")).has_value());
    EXPECT_FALSE(users_->GetByUsername({}, "mon_pati").has_value());
    ASSERT_TRUE(users_->Delete({}, officer.ID).has_value());  // a student deletion leaves an officer
    EXPECT_TRUE(users_->GetByID({}, officer.ID).has_value());
    ASSERT_TRUE(users_->Delete({}, student).has_value());
    EXPECT_FALSE(users_->GetByID({}, student).has_value());

    auto admins = users_->ListAdminUsers({});
    ASSERT_TRUE(admins.has_value());
    EXPECT_EQ(Names(*admins), (std::vector<std::string>{"admin"}));
}

TEST_P(UserContract, APasswordChangeTouchesItsRolesOnlyAndEndsTheOtherLogins) {
    const int64_t admin = IdOf("admin");
    const int64_t officer = IdOf("mon_pati");
    const int64_t student = IdOf("siswa02");
    // Three logins for the admin, two for an officer and one for a student, so the effect of each
    // change on login counts is visible.
    for (const char* token : {"a1", "a2", "a3"}) ASSERT_TRUE(users_->CreateAuthSession({}, token, admin, 600));
    for (const char* token : {"o1", "o2"}) ASSERT_TRUE(users_->CreateAuthSession({}, token, officer, 600));
    ASSERT_TRUE(users_->CreateAuthSession({}, "s1", student, 600));
    // Returns the count as the text Sql gives back, hence the string values in the cases.
    auto logins_of = [&](int64_t id) { return Sql("SELECT COUNT(*) FROM auth_sessions WHERE user_id = " + std::to_string(id)); };

    struct Case {
        const char* what;
        std::function<Status()> change;
        int64_t id;
        std::string password;    // afterwards
        std::string logins;      // afterwards
    };
    // The cases change one shared state in order, so each "afterwards" value depends on the
    // earlier ones; for example the last case expects "admin-baru" from the second. An empty
    // expected password means the hash must stay as it was. Changes made through a method meant
    // for another role succeed but change nothing, and a student's own change leaves its login in
    // place.
    const std::vector<Case> cases = {
        {"an officer's password through the admin's method", [&] { return users_->UpdateAdminPassword({}, officer, "x", ""); },
         officer, "", "2"},
        {"the admin's, keeping one login", [&] { return users_->UpdateAdminPassword({}, admin, "admin-baru", "a2"); },
         admin, "admin-baru", "1"},
        {"an officer's, keeping none", [&] { return users_->UpdateRegionalOfficerPassword({}, officer, "mon-baru", ""); },
         officer, "mon-baru", "0"},
        {"a student's through the officer's method", [&] { return users_->UpdateRegionalOfficerPassword({}, student, "x", ""); },
         student, "", "1"},
        {"a student's", [&] { return users_->UpdatePassword({}, student, "siswa-baru"); }, student, "siswa-baru", "1"},
        {"the admin's through the student's method", [&] { return users_->UpdatePassword({}, admin, "x"); }, admin,
         "admin-baru", "1"},
    };
    for (const Case& c : cases) {
        const std::string before = users_->GetByID({}, c.id)->PasswordHash;
        ASSERT_TRUE(c.change().has_value()) << c.what;
        EXPECT_EQ(users_->GetByID({}, c.id)->PasswordHash, c.password.empty() ? before : c.password) << c.what;
        EXPECT_EQ(logins_of(c.id), c.logins) << c.what;
    }
    // The admin's change kept only "a2", so "a1" no longer finds a user.
    EXPECT_TRUE(users_->GetUserByAuthSession({}, "a2").has_value());
    EXPECT_FALSE(users_->GetUserByAuthSession({}, "a1").has_value());
}

TEST_P(UserContract, AStoredHashIsReplacedOnlyWhileItIsStillTheExpectedOne) {
    const int64_t id = IdOf("siswa03");
    const std::string stored = users_->GetByID({}, id)->PasswordHash;
    // The expected hash does not match the stored one, so the call succeeds without replacing
    // anything.
    ASSERT_TRUE(users_->ReplacePasswordHash({}, id, "bukan-itu", "hash-1").has_value());
    EXPECT_EQ(users_->GetByID({}, id)->PasswordHash, stored);
    ASSERT_TRUE(users_->ReplacePasswordHash({}, id, stored, "hash-1").has_value());
    EXPECT_EQ(users_->GetByID({}, id)->PasswordHash, "hash-1");
}

// Logins ---------------------------------------------------------------------

TEST_P(UserContract, ALoginLastsItsLifetimeAndExpiredOnesAreSweptByTheNext) {
    const int64_t student = IdOf("siswa04");
    // The given token is stored as-is in the token_hash column, which is why the raw queries below
    // can look it up by that text.
    ASSERT_TRUE(users_->CreateAuthSession({}, "token-1", student, 3600).has_value());
    auto user = users_->GetUserByAuthSession({}, "token-1");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->Username, "siswa04");
    EXPECT_EQ(user->Cabang, "Kota Surakarta");

    // Written as SQLite's clock writes it: UTC, to the second, an hour on.
    const std::string expires = Sql("SELECT expires_at FROM auth_sessions WHERE token_hash = 'token-1'");
    // 19 characters is "YYYY-MM-DD HH:MM:SS", with no fraction or zone.
    ASSERT_EQ(expires.size(), 19u) << expires;
    auto expiry = parse_db_time(expires);
    ASSERT_TRUE(expiry.has_value());
    EXPECT_NEAR(static_cast<double>(expiry->unix_seconds - now_local().unix_seconds), 3600, 60);

    // Inserted directly with a past expiry, so it is already expired when the lookup runs.
    Sql("INSERT INTO auth_sessions (token_hash, user_id, expires_at) VALUES ('lama', " + std::to_string(student) +
        ", '2020-01-01 00:00:00')");
    auto expired = users_->GetUserByAuthSession({}, "lama");
    ASSERT_FALSE(expired.has_value());
    EXPECT_EQ(expired.error().kind, ErrorKind::NotFound);
    // A lookup does not sweep: the expired row is still there beside token-1.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM auth_sessions"), "2");
    ASSERT_TRUE(users_->CreateAuthSession({}, "token-2", student, 60).has_value());
    // The new login removed the expired one: token-1 and token-2 leave the count at 2.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM auth_sessions"), "2") << "the expired login is gone";

    ASSERT_TRUE(users_->DeleteAuthSession({}, "token-1").has_value());
    EXPECT_EQ(users_->GetUserByAuthSession({}, "token-1").error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(users_->GetUserByAuthSession({}, "token-2").has_value());
    // Deleting an unknown token is not an error.
    ASSERT_TRUE(users_->DeleteAuthSession({}, "tidak-ada").has_value());

    auto twice = users_->CreateAuthSession({}, "token-2", student, 60);
    ASSERT_FALSE(twice.has_value());
    EXPECT_NE(twice.error().message.find("UNIQUE constraint failed: auth_sessions.token_hash"), std::string::npos)
        << twice.error().message;
}

// Logins at the exam's start come from many requests at once, each
// sweeping the expired ones: none may fail or wait for another's sweep.
TEST_P(UserContract, LoginsAtOnceAllSucceedAndLeaveNoExpiredOne) {
    const int64_t student = IdOf("siswa05");
    // 50 expired logins give every concurrent sweep rows to remove.
    for (int i = 0; i < 50; ++i)
        Sql("INSERT INTO auth_sessions (token_hash, user_id, expires_at) VALUES ('lama-" + std::to_string(i) + "', " +
            std::to_string(student) + ", '2020-01-01 00:00:00')");
    constexpr int kThreads = 4;
    constexpr int kLogins = 25;
    // One slot per thread, so each thread writes only its own string and the threads share no
    // written value.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A thread stops at its first failure, keeping that error's message.
            for (int i = 0; i < kLogins && failures[t].empty(); ++i) {
                auto created = users_->CreateAuthSession(Context(std::chrono::seconds(30)),
                                                         "t" + std::to_string(t) + "-" + std::to_string(i), student, 600);
                if (!created) failures[t] = created.error().message;
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    // 4 threads times 25 logins make 100 rows, so every login was stored and all 50 expired rows
    // were swept.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM auth_sessions"), std::to_string(kThreads * kLogins));
}

// The regional overview --------------------------------------------------------

TEST_P(UserContract, TheOverviewCountsStudentsPerRegionAndSchoolWithTheirSessions) {
    AddStudent("tanpa", "Tanpa Wilayah");
    AddStudent("kecil", "Wilayah Kecil", "X", "SMA Kecil", "kota semarang");
    // Sessions need exams and exams need a bank; created_by 1 is the seeded admin.
    Sql("INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B', 'Bank', 1)");
    Sql("INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian 1', 'T1')");
    Sql("INSERT INTO exams (id, bank_id, title, token) VALUES (2, 1, 'Ujian 2', 'T2')");
    auto session = [&](int exam, const std::string& username, const std::string& status) {
        Sql("INSERT INTO exam_sessions (exam_id, user_id, token_used, status) VALUES (" + std::to_string(exam) + ", " +
            std::to_string(IdOf(username)) + ", 'T', '" + status + "')");
    };
    session(1, "siswa01", "completed");
    // Makes siswa01 both completed and active, so Kota Semarang counts 2 completed and 1 active
    // from 2 students.
    session(2, "siswa01", "in_progress");  // counts in both columns
    session(1, "siswa02", "completed");
    session(1, "siswa03", "in_progress");
    // An abandoned session counts as neither active nor completed.
    session(1, "tanpa", "abandoned");

    struct Line {
        std::string region, school;
        int total, active, completed;
        double rate;
    };
    auto lines_for = [&](const std::string& region) {
        auto overview = users_->GetRegionalMonitoringOverview({}, region);
        EXPECT_TRUE(overview.has_value());
        std::vector<Line> lines;
        for (const auto& l : *overview)
            lines.push_back({l.CabangName, l.SchoolName, l.TotalStudents, l.ActiveStudents, l.CompletedStudents,
                             l.AttendanceRate});
        return lines;
    };
    auto expect_lines = [](const std::vector<Line>& got, const std::vector<Line>& expected, const std::string& what) {
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].region, expected[i].region) << what << " line " << i;
            EXPECT_EQ(got[i].school, expected[i].school) << what << " line " << i;
            EXPECT_EQ(got[i].total, expected[i].total) << what << " line " << i;
            EXPECT_EQ(got[i].active, expected[i].active) << what << " line " << i;
            EXPECT_EQ(got[i].completed, expected[i].completed) << what << " line " << i;
            EXPECT_DOUBLE_EQ(got[i].rate, expected[i].rate) << what << " line " << i;
        }
    };
    // The rate is (active + completed) / total × 100, capped at 100: Kota Semarang gives 3 / 2 =
    // 150 → 100, Kota Surakarta 1 / 2 = 50. A student with no region or school falls under "Umum /
    // Pusat" and "Umum / Sekolah Induk", and "kota semarang" stays a line of its own, sorted after
    // the capitalised regions.
    const std::vector<Line> all = {
        {"Kab. Banyumas", "SMAN 1 Purwokerto", 1, 0, 0, 0},
        {"Kab. Pati", "SMAN 1 Pati", 1, 0, 0, 0},
        {"Kota Semarang", "SMAN 1 Semarang", 2, 1, 2, 100},  // 150 % capped
        {"Kota Surakarta", "SMKN 2 Surakarta", 2, 1, 0, 50},
        {"Umum / Pusat", "Umum / Sekolah Induk", 1, 0, 0, 0},
        {"kota semarang", "SMA Kecil", 1, 0, 0, 0},
    };
    expect_lines(lines_for(""), all, "blank");
    // Surrounding spaces are trimmed and "semua" in any case means every region, like a blank
    // filter.
    expect_lines(lines_for(" semua "), all, "semua");
    expect_lines(lines_for("Kota Semarang"), {all[2]}, "one region");
    // A region filter matches exactly, case included, so this finds only the lower-case line.
    expect_lines(lines_for("kota semarang"), {all[5]}, "exact case");
    // A built-in region with no students gives no line at all.
    expect_lines(lines_for("Kota Tegal"), {}, "no student");
}

// Runs both fixtures once on SQLite and once on Postgres, naming each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, UserContract, ::testing::Values("sqlite", "postgres"), test::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, StudentListContract, ::testing::Values("sqlite", "postgres"), test::EngineName);

}  // namespace
