// Student management by administrators: the list and its filters, creating
// with defaults, single and bulk deletion, password resets, the filter
// lists, login cards and the dashboard counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db.hpp"
#include "support/fresh_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kStudents = "/api/admin/students";
constexpr const char* kDefaultStudentPassword = "907518";

// A fresh server per test: most of these tests delete students.
class Students : public FreshServer {
protected:
    // Replaces the seeded students with these: {username, full name, class, session, school, region}.
    void students(const std::vector<std::vector<std::string>>& rows) {
        db_->exec("DELETE FROM users WHERE role = 'student'");
        for (const auto& r : rows) {
            SQLite::Statement insert(db_->raw(),
                                     "INSERT INTO users (username, password_hash, full_name, role, class_name, "
                                     "session_group, school, cabang) VALUES (?, 'rahasia', ?, 'student', ?, ?, ?, ?)");
            for (int i = 0; i < 6; ++i) insert.bind(i + 1, r[static_cast<size_t>(i)]);
            insert.exec();
        }
    }
    long long id_of(const std::string& username) {
        return db_->integer("SELECT id FROM users WHERE username = '" + username + "'");
    }
    long long student_count() { return db_->integer("SELECT COUNT(*) FROM users WHERE role = 'student'"); }
    std::vector<std::string> usernames(const HttpResult& res) {
        std::vector<std::string> names;
        auto body = res.json();
        if (body["data"].is_null()) return names;
        for (const auto& user : body["data"]) names.push_back(user["username"].get<std::string>());
        return names;
    }
    HttpResult bulk_delete(const ordered_json& body) { return admin_->Post(std::string(kStudents) + "/bulk-delete", body.dump()); }
};

using Names = std::vector<std::string>;

}  // namespace

// ---- listing ---------------------------------------------------------------

TEST_F(Students, ListIsOrderedByRegionSchoolClassAndUserNameAndCarriesThePassword) {
    students({{"s3", "Citra", "XII A", "Sesi 1", "SMA 2", "Kota Tegal"},
              {"s1", "Adi", "XII B", "Sesi 1", "SMA 1", "Kab. Pati"},
              {"s2", "Budi", "XII A", "Sesi 2", "SMA 1", "Kab. Pati"},
              {"s0", "Dian", "XII A", "Sesi 1", "SMA 1", "Kab. Pati"}});
    auto res = admin_->Get(kStudents);
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["status"], "success");
    EXPECT_EQ(body["total"], 4);
    EXPECT_EQ(usernames(res), (Names{"s0", "s2", "s1", "s3"}));
    EXPECT_EQ(body["data"][0]["password"], "rahasia");
    EXPECT_EQ(body["data"][0]["role"], "student");
    EXPECT_FALSE(body["data"][0].contains("password_hash"));
    EXPECT_EQ(res.body.find("admin"), std::string::npos) << "staff accounts are not students";
}

TEST_F(Students, ListFilters) {
    students({{"budi01", "Budi Santoso", "XII A", "Sesi 1", "SMA 1", "Kab. Pati"},
              {"andi02", "Andi", "XII A", "Sesi 1", "SMA 2", "Kab. Pati"},
              {"cici03", "Cici BUDIMAN", "XII B", "Sesi 1", "SMA 1", "Kota Tegal"},
              {"x_y", "Dedi", "XII B", "Sesi 1", "SMA 1", "Kota Tegal"}});
    struct Case {
        std::string query;
        Names expected;
    } cases[] = {
        {"", {"budi01", "andi02", "cici03", "x_y"}},
        {"?search=bu", {"budi01", "cici03"}},               // user name or full name, either case
        {"?search=DI", {"budi01", "andi02", "cici03", "x_y"}},
        {"?class_name=%20%20%20", {"budi01", "andi02", "cici03", "x_y"}},  // blanks: no filter
        {"?class_name=XII%20B", {"cici03", "x_y"}},
        {"?class_name=xii%20b", {}},                         // exact
        {"?school=SMA%201&cabang=Kab.%20Pati", {"budi01"}},
        {"?search=_", {"budi01", "andi02", "cici03", "x_y"}},  // LIKE wildcards act as such
        {"?search=zzz", {}},
    };
    for (const auto& c : cases) {
        auto res = admin_->Get(kStudents + c.query);
        ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
        EXPECT_EQ(usernames(res), c.expected) << c.query;
        EXPECT_EQ(res.json()["total"], c.expected.size()) << c.query;
        if (c.expected.empty()) {
            EXPECT_TRUE(res.json()["data"].is_null()) << c.query;
        }
    }
}

// ---- creating --------------------------------------------------------------

TEST_F(Students, CreateWithOnlyAUserNameFillsTheDefaults) {
    auto res = admin_->Post(kStudents, R"({"username": "  20231001  "})");
    ASSERT_EQ(res.status, 201) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["message"], "Siswa berhasil ditambahkan");
    const auto& data = body["data"];
    EXPECT_GT(data["id"].get<long long>(), 0);
    EXPECT_EQ(data["username"], "20231001");
    EXPECT_EQ(data["full_name"], "20231001");
    EXPECT_EQ(data["school"], "SMK / SMA Negeri Indonesia");  // the institution's name
    EXPECT_EQ(data["cabang"], "Pusat / Wilayah");
    EXPECT_EQ(data["role"], "student");
    EXPECT_FALSE(data.contains("password"));
    EXPECT_EQ(data["created_at"], "0001-01-01T00:00:00Z");

    EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = '20231001'"), kDefaultStudentPassword);
    EXPECT_EQ(server_.Client().Login("20231001", kDefaultStudentPassword).status, 200);
}

TEST_F(Students, CreateTakesTheInstitutionNameOrUmumAndForcesTheStudentRole) {
    ASSERT_EQ(admin_->Post("/api/admin/settings", R"({"school_name": "SMAN 3 Kudus"})").status, 200);
    auto res = admin_->Post(kStudents, R"({"username": "kudus1", "role": "admin", "password_hash": " Kunci 7 "})");
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.json()["data"]["school"], "SMAN 3 Kudus");
    EXPECT_EQ(res.json()["data"]["role"], "student");
    EXPECT_EQ(db_->text("SELECT role FROM users WHERE username = 'kudus1'"), "student");
    // Logins trim what is typed, so the password is stored trimmed too, or
    // this student could never log in.
    EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = 'kudus1'"), "Kunci 7");
    EXPECT_EQ(server_.Client().Login("kudus1", "Kunci 7").status, 200);

    ASSERT_EQ(admin_->Post("/api/admin/settings", R"({"school_name": "  "})").status, 200);
    res = admin_->Post(kStudents, R"({"username": "umum1", "full_name": " Ani ", "school": "  ", "cabang": " Kab. Kudus "})");
    ASSERT_EQ(res.status, 201) << res.body;
    EXPECT_EQ(res.json()["data"]["school"], "Umum");
    EXPECT_EQ(res.json()["data"]["full_name"], "Ani");
    EXPECT_EQ(res.json()["data"]["cabang"], "Kab. Kudus");
}

TEST_F(Students, CreateRefusals) {
    ASSERT_EQ(admin_->Post(kStudents, R"({"username": "ada"})").status, 201);
    struct Case {
        std::string body;
        std::string message_start;
    } cases[] = {
        {R"({"username": "   "})", "NIS / Username wajib diisi"},
        {R"({"full_name": "Tanpa NIS"})", "NIS / Username wajib diisi"},
        {R"({"username": 12})", "Invalid payload: "},
        {R"([1, 2])", "Invalid payload: "},
        {R"({"username": "ada"})", "NIS / Username sudah dipakai akun lain"},
    };
    for (const auto& c : cases) {
        auto res = admin_->Post(kStudents, c.body);
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_TRUE(res.json().value("message", "").starts_with(c.message_start)) << c.body << ": " << res.body;
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM users WHERE username = 'ada'"), 1);
}

// ---- deleting --------------------------------------------------------------

TEST_F(Students, DeleteOneStudentOnly) {
    for (const char* bad : {"abc", "0", "-3", "1.5"}) {
        auto res = admin_->Delete(std::string(kStudents) + "/" + bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_EQ(res.json().value("message", ""), "ID siswa tidak valid") << bad;
    }
    auto res = admin_->Delete(std::string(kStudents) + "/" + std::to_string(id_of("siswa01")));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["message"], "Data siswa berhasil dihapus");
    EXPECT_EQ(id_of("siswa01"), -1);

    // An administrator's id: success, and nothing happens.
    res = admin_->Delete(std::string(kStudents) + "/" + std::to_string(id_of("admin")));
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_GT(id_of("admin"), 0);
}

TEST_F(Students, BulkDeleteModes) {
    const std::vector<std::vector<std::string>> roster = {
        {"a1", "A1", "XII A", "Sesi 1", "SMKN 2 Surakarta", "Kota Surakarta"},
        {"a2", "A2", "XII B", "Sesi 1", "SMKN 2 Surakarta", "Kota Surakarta"},
        {"b1", "B1", "XII A", "Sesi 1", "SMAN 1 Pati", "Kab. Pati"},
        {"b2", "B2", "XII B", "Sesi 1", "SMAN 1 Pati", "Kab. Pati"}};
    struct Case {
        std::string name;
        ordered_json body;
        Names kept;
    };
    std::vector<Case> cases = {
        {"no mode and no ids: all", ordered_json::object(), {}},
        {"mode all", {{"mode", "all"}, {"ids", {1}}}, {}},
        {"filter with Semua class and a school", {{"mode", "filter"}, {"class_name", "Semua"}, {"school", "SMKN 2 Surakarta"}}, {"b1", "b2"}},
        // Listed by region first: Kab. Pati before Kota Surakarta.
        {"filter by class and region", {{"mode", "filter"}, {"class_name", "XII A"}, {"cabang", "Kab. Pati"}}, {"b2", "a1", "a2"}},
        {"filter without filters: all", {{"mode", "filter"}, {"class_name", "semua"}, {"school", " "}}, {}},
        {"selected, empty", {{"mode", "selected"}}, {"b1", "b2", "a1", "a2"}},
    };
    for (auto& c : cases) {
        students(roster);
        auto res = bulk_delete(c.body);
        ASSERT_EQ(res.status, 200) << c.name << ": " << res.body;
        const long long deleted = 4 - static_cast<long long>(c.kept.size());
        EXPECT_EQ(res.json()["deleted_count"], deleted) << c.name;
        EXPECT_EQ(res.json()["message"], "Berhasil menghapus " + std::to_string(deleted) + " data peserta") << c.name;
        EXPECT_EQ(usernames(admin_->Get(kStudents)), c.kept) << c.name;
        EXPECT_GT(id_of("admin"), 0) << c.name;
        EXPECT_GT(id_of("mon_pati"), 0) << c.name;
    }

    // Ids without a mode: just those, and never another role's account.
    students(roster);
    auto res = bulk_delete({{"ids", {id_of("a1"), id_of("b2"), id_of("admin")}}});
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["deleted_count"], 2);
    EXPECT_EQ(usernames(admin_->Get(kStudents)), (Names{"b1", "a2"}));
    EXPECT_GT(id_of("admin"), 0);
}

TEST_F(Students, BulkDeleteRefusals) {
    auto res = bulk_delete({{"mode", "All"}});
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.json()["message"], "Gagal menghapus data siswa: mode penghapusan masal 'All' tidak valid");
    for (const char* body : {"{", R"({"ids": ["1"]})", R"({"mode": 3})"}) {
        res = admin_->Post(std::string(kStudents) + "/bulk-delete", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_TRUE(res.json().value("message", "").starts_with("Payload JSON tidak valid: ")) << res.body;
    }
    EXPECT_EQ(student_count(), 6) << "nothing was deleted";
}

TEST_F(Students, ThousandsOfSelectedIdsAreDeletedInChunksAndCounted) {
    db_->exec("DELETE FROM users WHERE role = 'student'");
    db_->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
        "INSERT INTO users (username, password_hash, full_name, role) "
        "SELECT 'massal' || i, 'x', 'Siswa ' || i, 'student' FROM n");
    json ids = json::array();
    SQLite::Statement select(db_->raw(), "SELECT id FROM users WHERE role = 'student' ORDER BY id LIMIT 1234");
    while (select.executeStep()) ids.push_back(select.getColumn(0).getInt64());
    ASSERT_EQ(ids.size(), 1234u);
    ids.push_back(id_of("admin"));  // ignored: not a student
    ids.push_back(99999999);        // ignored: no such account

    auto res = bulk_delete({{"mode", "selected"}, {"ids", ids}});
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["deleted_count"], 1234);
    EXPECT_EQ(student_count(), 1300 - 1234);
    EXPECT_GT(id_of("admin"), 0);
}

TEST_F(Students, DeletingAStudentDeletesTheirSessionsAndLogins) {
    auto student = server_.Client();
    ASSERT_EQ(student.Login("siswa01", kDefaultStudentPassword).status, 200);
    long long bank = (db_->exec("INSERT INTO question_banks (code, title, created_by) VALUES ('B', 'Bank', 1)"),
                      db_->integer("SELECT id FROM question_banks WHERE code = 'B'"));
    db_->exec("INSERT INTO exams (bank_id, title, token) VALUES (" + std::to_string(bank) + ", 'Ujian', 'TOKEN1')");
    db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT id, " + std::to_string(id_of("siswa01")) +
              ", 'TOKEN1' FROM exams");

    ASSERT_EQ(bulk_delete({{"ids", {id_of("siswa01")}}}).status, 200);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions"), 0);
    EXPECT_EQ(student.Get("/api/student/exams").status, 401) << "the deleted student's login ends with the account";
}

// ---- passwords -------------------------------------------------------------

TEST_F(Students, ResetPasswordRules) {
    const std::string reset = std::string(kStudents) + "/" + std::to_string(id_of("siswa02")) + "/reset-password";
    auto res = admin_->Post(reset, R"({"new_password": "  baru123  "})");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.json()["message"], "Password siswa berhasil direset");
    EXPECT_EQ(server_.Client().Login("siswa02", "baru123").status, 200) << "trimmed";

    for (const char* body : {R"({"new_password": "   "})", "not json", R"({"new_password": 5})"}) {
        db_->exec("UPDATE users SET password_hash = 'lain' WHERE username = 'siswa02'");
        EXPECT_EQ(admin_->Post(reset, body).status, 200) << body;
        EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = 'siswa02'"), kDefaultStudentPassword) << body;
    }

    const std::string admin_hash = db_->text("SELECT password_hash FROM users WHERE username = 'admin'");
    res = admin_->Post(std::string(kStudents) + "/" + std::to_string(id_of("admin")) + "/reset-password",
                       R"({"new_password": "diambilalih"})");
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(db_->text("SELECT password_hash FROM users WHERE username = 'admin'"), admin_hash);

    res = admin_->Post(std::string(kStudents) + "/x/reset-password", "{}");
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.json()["message"], "ID siswa tidak valid");
}

// ---- filter lists ----------------------------------------------------------

TEST_F(Students, FilterListsAndTheBuiltInRegions) {
    students({{"s1", "S1", "XII B", "Sesi 1", "SMA 2", "kota semarang"},
              {"s2", "S2", "XII A", "Sesi 1", "SMA 1", "Kab. Luar Daerah"},
              {"s3", "S3", "", "Sesi 1", "", "Kab. Luar Daerah"},
              {"s4", "S4", "XII A", "Sesi 1", "SMA 1", "KAB. PATI"}});
    auto res = admin_->Get(std::string(kStudents) + "/filters");
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = res.json()["data"];
    EXPECT_EQ(data["classes"], json({"XII A", "XII B"}));
    EXPECT_EQ(data["schools"], json({"SMA 1", "SMA 2"}));
    const auto& regions = data["cabangs"];
    ASSERT_EQ(regions.size(), 36u) << regions.dump();
    EXPECT_EQ(regions[0], "Kab. Banjarnegara");
    EXPECT_EQ(regions[34], "Kota Tegal");
    EXPECT_EQ(regions[35], "Kab. Luar Daerah");

    res = admin_->Get("/api/admin/classes");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json()["data"], json({"XII A", "XII B"}));

    // Without students: null lists, and the 35 regions all the same.
    db_->exec("DELETE FROM users WHERE role = 'student'");
    data = admin_->Get(std::string(kStudents) + "/filters").json()["data"];
    EXPECT_TRUE(data["classes"].is_null());
    EXPECT_TRUE(data["schools"].is_null());
    EXPECT_EQ(data["cabangs"].size(), 35u);
    EXPECT_TRUE(admin_->Get("/api/admin/classes").json()["data"].is_null());
}

// ---- login cards -----------------------------------------------------------

TEST_F(Students, CardsFilteredByClassSessionAndSchoolOrderedByClassAndUserName) {
    students({{"z1", "Zaki", "XII B", "Sesi 1", "SMA 1", "Kab. Pati"},
              {"a9", "Ani", "XII B", "Sesi 1", "SMA 1", "Kab. Pati"},
              {"m5", "Mia", "XII A", "Sesi 1", "SMA 2", "Kab. Pati"},
              {"q2", "Qori", "XII A", "Sesi 2", "SMA 1", "Kab. Pati"}});
    db_->exec("UPDATE users SET password_hash = '  ', gender = 'P', nisn = '0071' WHERE username = 'a9'");

    auto res = admin_->Get("/api/admin/print/student-cards?class_name=Semua&session_group=Sesi%201");
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    EXPECT_EQ(body["school_name"], "SMK / SMA Negeri Indonesia");
    EXPECT_EQ(body["app_title"], "Taruvo Assessment System");
    EXPECT_EQ(body["app_logo"], "/images/kelvane-logo.png");
    EXPECT_EQ(body["total"], 3);
    Names order;
    for (const auto& card : body["data"]) order.push_back(card["username"].get<std::string>());
    EXPECT_EQ(order, (Names{"m5", "a9", "z1"}));
    const auto& card = body["data"][1];
    EXPECT_EQ(card["password_plain"], kDefaultStudentPassword) << "a blank password shows the default";
    EXPECT_EQ(card["full_name"], "Ani");
    EXPECT_EQ(card["gender"], "P");
    EXPECT_EQ(card["nisn"], "0071");
    EXPECT_EQ(body["data"][0]["password_plain"], "rahasia");

    res = admin_->Get("/api/admin/print/student-cards?school=SMA%201&class_name=XII%20A");
    EXPECT_EQ(res.json()["total"], 1);
    res = admin_->Get("/api/admin/print/student-cards?school=Tidak%20Ada");
    EXPECT_EQ(res.json()["total"], 0);
    EXPECT_TRUE(res.json()["data"].is_null());

    ASSERT_EQ(admin_->Post("/api/admin/settings", R"({"school_name": "SMAN 9", "app_title": "Ujian Sekolah"})").status, 200);
    body = admin_->Get("/api/admin/print/student-cards").json();
    EXPECT_EQ(body["school_name"], "SMAN 9");
    EXPECT_EQ(body["app_title"], "Ujian Sekolah");
}

// ---- dashboard -------------------------------------------------------------

TEST_F(Students, DashboardCounters) {
    auto stats = admin_->Get("/api/admin/dashboard/stats");
    ASSERT_EQ(stats.status, 200) << stats.body;
    EXPECT_EQ(stats.json()["data"], ordered_json({{"active_sessions", 0}, {"total_banks", 0}, {"total_exams", 0},
                                                  {"total_questions", 0}, {"total_students", 6}}));

    db_->exec("INSERT INTO question_banks (code, title, created_by) VALUES ('B1', 'Satu', 1), ('B2', 'Dua', 1)");
    db_->exec("INSERT INTO questions (bank_id, question_text, correct_answer) SELECT id, 'Soal', 'A' FROM question_banks");
    db_->exec("INSERT INTO questions (bank_id, question_text, correct_answer) SELECT id, 'Soal 2', 'A' FROM question_banks WHERE code = 'B1'");
    db_->exec("INSERT INTO exams (bank_id, title, token) SELECT id, 'Ujian', 'TOK' FROM question_banks");
    // One running session, one locked while running, one completed.
    db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, is_locked) "
              "SELECT MIN(e.id), u.id, 'TOK', 'in_progress', 0 FROM exams e, users u WHERE u.username = 'siswa01'");
    db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used, status, is_locked) "
              "SELECT MIN(e.id), u.id, 'TOK', 'in_progress', 1 FROM exams e, users u WHERE u.username = 'siswa02'");
    db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used, status) "
              "SELECT MIN(e.id), u.id, 'TOK', 'completed' FROM exams e, users u WHERE u.username = 'siswa03'");

    stats = admin_->Get("/api/admin/dashboard/stats");
    EXPECT_EQ(stats.json()["data"], ordered_json({{"active_sessions", 2}, {"total_banks", 2}, {"total_exams", 2},
                                                  {"total_questions", 3}, {"total_students", 6}}));
}

// ---- who may -----------------------------------------------------------------

TEST_F(Students, OnlyStaffReachTheseRoutes) {
    auto student = server_.Client();
    ASSERT_EQ(student.Login("siswa01", kDefaultStudentPassword).status, 200);
    auto officer = server_.Client();
    ASSERT_EQ(officer.Login("mon_pati", "palung640").status, 200);
    const std::string id = std::to_string(id_of("siswa02"));
    struct Route {
        std::string method, path;
    } routes[] = {
        {"GET", kStudents},
        {"POST", kStudents},
        {"DELETE", std::string(kStudents) + "/" + id},
        {"POST", std::string(kStudents) + "/bulk-delete"},
        {"POST", std::string(kStudents) + "/" + id + "/reset-password"},
        {"GET", "/api/admin/classes"},
        {"GET", std::string(kStudents) + "/filters"},
        {"GET", "/api/admin/print/student-cards"},
        {"GET", "/api/admin/dashboard/stats"},
        {"POST", std::string(kStudents) + "/import"},
        {"GET", std::string(kStudents) + "/template"},
    };
    for (const auto& route : routes) {
        EXPECT_EQ(server_.Client().Send(route.method, route.path, "{}").status, 401) << route.path;
        EXPECT_EQ(student.Send(route.method, route.path, "{}").status, 403) << route.path;
        EXPECT_EQ(officer.Send(route.method, route.path, "{}").status, 403) << route.path;
    }
    EXPECT_EQ(student_count(), 6);
}
