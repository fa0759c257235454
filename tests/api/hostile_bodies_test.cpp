// Bodies written to break the server: JSON nested far beyond any form,
// numbers beyond a double, and multipart forms whose content type is spelled
// in another case to slip past the ownership rule.
#include "session_fixture.hpp"

using namespace taruvo::test;

namespace {

class HostileBodies : public SessionTest<HostileBodies> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // One bank of one question, written directly: the bodies are the
        // subject here, not the making of banks.
        db_->exec("INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'HOST', 'Bank', 1);"
                  "INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer) VALUES "
                  "(1, 'Soal', 'PG', '[{\"key\":\"A\",\"text\":\"a\"},{\"key\":\"B\",\"text\":\"b\"}]', 'A');");
        exam({{"bank_id", 1}, {"token", "HOST01"}});
    }
    int64_t session_of(HttpClient& client) {
        auto res = start(client, "HOST01");
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json()["data"]["session_id"];
    }
    void expect_alive() {
        auto health = server_->Client().Get("/api/health");
        ASSERT_EQ(health.status, 200) << server_->Log();
    }
};

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The error message of an answer, or the whole body when it is not JSON.
std::string message_of(const HttpResult& res) {
    auto parsed = nlohmann::json::parse(res.body, nullptr, false);
    if (parsed.is_object() && parsed["message"].is_string()) return parsed["message"];
    return res.body;
}

std::string nested(size_t depth) { return repeated("[", depth) + repeated("]", depth); }

std::string snapshot_form(int64_t session) {
    return "--b\r\nContent-Disposition: form-data; name=\"session_id\"\r\n\r\n" + std::to_string(session) +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"event_type\"\r\n\r\nrekayasa\r\n"
           "--b\r\nContent-Disposition: form-data; name=\"snapshot\"; filename=\"s.jpg\"\r\n\r\nxx\r\n--b--\r\n";
}

}  // namespace

TEST_F(HostileBodies, DeeplyNestedJsonIsRefusedAndTheServerStaysUp) {
    auto siswa = student("siswa01");
    int64_t session = session_of(siswa);
    auto anonymous = server_->Client();
    struct Route {
        HttpClient* client;
        std::string path;
        std::function<std::string(const std::string&)> body_around;
    } routes[] = {
        {&anonymous, "/api/auth/login",
         [](const std::string& deep) { return "{\"username\":\"siswa01\",\"password\":" + deep + "}"; }},
        {&siswa, "/api/student/answers/save",
         [&](const std::string& deep) { return "{\"session_id\":" + std::to_string(session) + ",\"answers\":" + deep + "}"; }},
        {admin_.get(), "/api/admin/exams", [](const std::string& deep) { return "{\"title\":\"x\",\"stages\":" + deep + "}"; }},
        {admin_.get(), "/api/admin/settings", [](const std::string& deep) { return deep; }},
    };
    for (auto& route : routes) {
        // Just past the limit: refused with the reason.
        auto refused = route.client->Post(route.path, route.body_around(nested(65)));
        EXPECT_EQ(refused.status, 400) << route.path << ": " << refused.body;
        EXPECT_NE(message_of(refused).find("struktur JSON terlalu dalam"), std::string::npos) << route.path << ": " << refused.body;

        // The attack itself: refused (by the depth limit, or by a body size
        // limit before it), never a crash.
        auto attack = route.client->Post(route.path, route.body_around(nested(150000)));
        EXPECT_TRUE(attack.status == 400 || attack.status == 413) << route.path << ": " << attack.status;
        expect_alive();

        auto overflow = route.client->Post(route.path, route.body_around("1e400"));
        EXPECT_EQ(overflow.status, 400) << route.path << ": " << overflow.body;
        EXPECT_NE(message_of(overflow).find("number overflow parsing '1e400'"), std::string::npos) << route.path << ": " << overflow.body;
    }
    expect_alive();
    // The student's session was not touched and the login still works.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers"), 0);
    EXPECT_EQ(student("siswa01").Get("/api/student/sessions/" + std::to_string(session)).status, 200);
}

TEST_F(HostileBodies, SnapshotFormsHonourOwnershipWhateverTheSpelling) {
    auto owner = student("siswa01");
    int64_t session = session_of(owner);
    auto intruder = student("siswa02");
    session_of(intruder);  // a session of their own, so only ownership can refuse
    for (const char* content_type : {"multipart/form-data; boundary=b", "Multipart/Form-Data; boundary=b",
                                     "MULTIPART/FORM-DATA;boundary=b", " multipart/FORM-data ; boundary=\"b\"",
                                     "multipart/form-data;\tBoundary=b"}) {
        auto res = intruder.Post("/api/student/sessions/snapshot", snapshot_form(session), {}, content_type);
        EXPECT_EQ(res.status, 403) << content_type << ": " << res.body;
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM session_snapshots"), 0);

    // The same spellings are read as forms for the session's own student.
    for (const char* content_type : {"Multipart/Form-Data; boundary=b", "MULTIPART/FORM-DATA;boundary=b"}) {
        auto res = owner.Post("/api/student/sessions/snapshot", snapshot_form(session), {}, content_type);
        EXPECT_EQ(res.status, 200) << content_type << ": " << res.body;
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM session_snapshots WHERE session_id = " + std::to_string(session)), 2);
}
