#pragma once
// A server with banks and exams made through the API, and helpers to start
// and drive sessions as students do. Times are WIB (UTC+7) on the server
// and in these helpers.
#include <gtest/gtest.h>

#include "common/time.hpp"
#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

namespace taruvo::test {

using ojson = nlohmann::ordered_json;

template <typename Derived>
class SessionTest : public SuiteServer<Derived> {
protected:
    using SuiteServer<Derived>::server_;

public:
    static TestServer::Options ServerOptions() { return {{{"TZ", "WIB-7"}}, ""}; }

protected:
    static void SetUpTestSuite() {
        // The helpers below compute local times as the server does.
        setenv("TZ", "WIB-7", 1);
        tzset();
        SuiteServer<Derived>::SetUpTestSuite();
    }
    void SetUp() override {
        admin_ = std::make_unique<HttpClient>(SuiteServer<Derived>::Admin());
        db_ = std::make_unique<Db>(server_->db_path());
        db_->exec("DELETE FROM exams; DELETE FROM questions; DELETE FROM question_banks;");
    }

    // A bank with the given questions: {type, options text, key, weight}.
    struct Q {
        std::string type, options, key;
        double weight = 1;
    };
    int64_t bank(const std::vector<Q>& questions) {
        static int counter = 0;
        auto res = admin_->Post("/api/admin/banks", ojson{{"code", "B" + std::to_string(++counter)}, {"title", "Bank"}}.dump());
        int64_t id = res.json()["data"]["id"].get<int64_t>();
        int n = 0;
        for (const auto& q : questions) {
            auto created = admin_->Post("/api/admin/banks/" + std::to_string(id) + "/questions",
                                        ojson{{"question_text", "Soal " + std::to_string(++n)}, {"question_type", q.type},
                                              {"options", q.options}, {"correct_answer", q.key},
                                              {"score_weight", q.weight}}.dump());
            EXPECT_EQ(created.status, 201) << created.body;
        }
        return id;
    }
    int64_t simple_bank(int count = 3) {
        std::vector<Q> qs;
        for (int i = 0; i < count; ++i)
            qs.push_back({"PG", R"([{"key":"A","text":"a"},{"key":"B","text":"b"},{"key":"C","text":"c"}])", "A", 1});
        return bank(qs);
    }
    ojson exam(ojson body) {
        if (!body.contains("title")) body["title"] = "Ujian";
        auto res = admin_->Post("/api/admin/exams", body.dump());
        EXPECT_EQ(res.status, 201) << res.body;
        return res.json()["data"];
    }
    std::vector<int64_t> question_ids(int64_t bank_id) {
        std::vector<int64_t> ids;
        auto list = admin_->Get("/api/admin/banks/" + std::to_string(bank_id) + "/questions").json();
        for (auto& q : list["data"]) ids.push_back(q["id"].get<int64_t>());
        return ids;
    }

    static HttpClient student(const std::string& username) { return SuiteServer<Derived>::LoggedIn(username, "907518"); }
    static HttpResult start(HttpClient& client, const std::string& token, const std::string& username = "") {
        ojson body = {{"token", token}};
        if (!username.empty()) body["username"] = username;
        return client.Post("/api/student/exams/start", body.dump());
    }
    static HttpResult save(HttpClient& client, int64_t session, const std::vector<std::pair<int64_t, std::string>>& answers) {
        ojson items = ojson::array();
        for (const auto& [q, a] : answers) items.push_back({{"question_id", q}, {"selected_answer", a}});
        return client.Post("/api/student/answers/save", ojson{{"session_id", session}, {"answers", items}}.dump());
    }
    static HttpResult finish(HttpClient& client, int64_t session) {
        return client.Post("/api/student/exams/finish", ojson{{"session_id", session}}.dump());
    }
    static HttpResult state(HttpClient& client, int64_t session) {
        return client.Get("/api/student/sessions/" + std::to_string(session));
    }
    // Moves a session's stage clock back, instead of waiting. The fraction
    // of the second is kept, so the server sees exactly `seconds` elapsed
    // (plus the request's own latency) even across a second boundary.
    void age_stage(int64_t session, int seconds) {
        Timestamp t = now_local();
        t.unix_seconds -= seconds;
        db_->exec("UPDATE exam_sessions SET stage_start_time = '" + format_db_time(t) + "' WHERE id = " + std::to_string(session));
    }
    // A local time relative to now, in the form the admin form sends.
    static std::string local_minutes_from_now(int minutes) {
        Timestamp t = now_local();
        t.unix_seconds += minutes * 60;
        std::string text = format_rfc3339_seconds(t);
        return text.substr(0, 16);  // YYYY-MM-DDThh:mm
    }

    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<Db> db_;
};

}  // namespace taruvo::test
