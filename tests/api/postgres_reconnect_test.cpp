// A server whose PostgreSQL goes away and comes back: while the database is
// down every request that needs it is answered busy (503 with Retry-After)
// within a bounded time, and once it is up again the same student, with the
// same login, goes on saving without the server being restarted. A save cut
// off by the database's end is never acknowledged unless it was stored.
//
// The cluster is this file's own, so stopping it leaves other tests alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "storage/postgres/connection.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kOptions = R"([{"key":"A","text":"a"},{"key":"B","text":"b"}])";
constexpr const char* kBusy = "Server sedang sibuk, silakan coba lagi sebentar.";
// Not a speed target: a bound that no request may pass even on a loaded
// machine, far above the reconnect patience of a couple of seconds.
constexpr auto kAnswerBound = std::chrono::seconds(15);

class PostgresReconnect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cluster_ = PgCluster::StartPrivate(unavailable_).release(); }
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }

    void SetUp() override {
        if (!cluster_) GTEST_SKIP() << unavailable_;
        server_ = std::make_unique<TestServer>(TestServer::Options{{{"DATABASE_URL", cluster_->NewDatabase()}}, ""});
        server_->Start();
        ASSERT_TRUE(server_->running()) << server_->Log();
    }

    void TearDown() override {
        // A test that failed half-way leaves the next one a running, writable cluster.
        if (cluster_ && stopped_) (void)cluster_->Start();
        if (cluster_ && read_only_) set_read_only(false);
    }

    // The whole cluster takes no writes, as a primary turned standby: every
    // session, the server's open connections included, sees it once the
    // configuration is reloaded.
    void set_read_only(bool on) {
        auto admin = taruvo::storage::postgres::Connection::Open(cluster_->MaintenanceUrl());
        ASSERT_TRUE(admin.has_value());
        ASSERT_TRUE((*admin)->exec(on ? "ALTER SYSTEM SET default_transaction_read_only = on"
                                      : "ALTER SYSTEM RESET default_transaction_read_only"));
        ASSERT_TRUE((*admin)->exec("SELECT pg_reload_conf()"));
        read_only_ = on;
        // The reload reaches the sessions shortly after: wait until a new one sees it.
        const std::string wanted = on ? "on" : "off";
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto fresh = taruvo::storage::postgres::Connection::Open(cluster_->MaintenanceUrl());
            ASSERT_TRUE(fresh.has_value());
            auto shown = (*fresh)->exec("SHOW default_transaction_read_only");
            ASSERT_TRUE(shown.has_value());
            if (shown->text(0, 0) == wanted) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "the cluster did not turn read-only=" << wanted;
    }

    void stop_database(bool immediate = false) {
        ASSERT_EQ(cluster_->Stop(immediate), "");
        stopped_ = true;
    }
    void start_database() {
        ASSERT_EQ(cluster_->Start(), "");
        stopped_ = false;
    }

    // An exam of `count` questions (correct answer A); their ids.
    std::vector<int64_t> exam_with_questions(const std::string& token, int count) {
        auto admin = server_->Client();
        EXPECT_EQ(admin.Login("admin", "guava738").status, 200);
        auto bank = admin.Post("/api/admin/banks", ojson{{"code", token}, {"title", "Bank " + token}}.dump());
        EXPECT_EQ(bank.status, 201) << bank.body;
        const std::string bank_id = std::to_string(bank.json()["data"]["id"].get<int64_t>());
        for (int i = 1; i <= count; ++i) {
            auto made = admin.Post("/api/admin/banks/" + bank_id + "/questions",
                                   ojson{{"question_text", "Soal " + std::to_string(i)}, {"question_type", "PG"},
                                         {"options", kOptions}, {"correct_answer", "A"}, {"score_weight", 1}}.dump());
            EXPECT_EQ(made.status, 201) << made.body;
        }
        auto exam = admin.Post("/api/admin/exams", ojson{{"title", "Ujian " + token}, {"token", token},
                                                         {"bank_id", std::stoll(bank_id)}, {"duration_minutes", 60}}.dump());
        EXPECT_EQ(exam.status, 201) << exam.body;
        std::vector<int64_t> ids;
        const ojson listed = admin.Get("/api/admin/banks/" + bank_id + "/questions").json();
        for (const auto& question : listed["data"])
            ids.push_back(question["id"].get<int64_t>());
        return ids;
    }

    int64_t start_exam(HttpClient& student, const std::string& token) {
        auto started = student.Post("/api/student/exams/start", ojson{{"token", token}}.dump());
        EXPECT_EQ(started.status, 200) << started.body;
        return started.json()["data"]["session_id"].get<int64_t>();
    }

    // A student in a new exam of two questions, the first answered "A".
    struct Answering {
        HttpClient student;
        int64_t session = 0;
        std::vector<int64_t> questions;
    };
    Answering first_answer_saved(const std::string& token, const std::string& name) {
        Answering started{server_->Client(), 0, exam_with_questions(token, 2)};
        EXPECT_EQ(started.questions.size(), 2u);
        EXPECT_EQ(started.student.Login(name, "907518").status, 200);
        if (started.questions.size() != 2u) return started;
        started.session = start_exam(started.student, token);
        EXPECT_EQ(save(started.student, started.session, started.questions[0], "A").status, 200);
        return started;
    }

    static HttpResult save(HttpClient& student, int64_t session, int64_t question, const char* answer) {
        return student.Post("/api/student/answers/save",
                            ojson{{"session_id", session},
                                  {"answers", {{{"question_id", question}, {"selected_answer", answer}}}}}.dump());
    }

    static ojson saved_answers(HttpClient& student, int64_t session) {
        auto state = student.Get("/api/student/sessions/" + std::to_string(session));
        EXPECT_EQ(state.status, 200) << state.body;
        return state.json()["data"]["saved_answers"];
    }

    static inline PgCluster* cluster_ = nullptr;
    static inline std::string unavailable_;
    std::unique_ptr<TestServer> server_;
    bool stopped_ = false;
    bool read_only_ = false;
};

TEST_F(PostgresReconnect, RequestsAreAnsweredBusyWhileTheDatabaseIsDownAndWorkAgainAfter) {
    auto [student, session, questions] = first_answer_saved("PUTUS1", "siswa01");
    ASSERT_FALSE(HasFailure());

    stop_database();
    const struct {
        const char* what;
        std::function<HttpResult()> send;
    } while_down[] = {
        {"a save", [&] { return save(student, session, questions[1], "A"); }},
        {"the exam's state", [&] { return student.Get("/api/student/sessions/" + std::to_string(session)); }},
        {"a login", [&] { return server_->Client().Login("siswa02", "907518"); }},
    };
    for (const auto& request : while_down) {
        const auto sent = std::chrono::steady_clock::now();
        HttpResult answer = request.send();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, kAnswerBound) << request.what;
        EXPECT_EQ(answer.status, 503) << request.what << ": " << answer.body;
        EXPECT_FALSE(answer.header("Retry-After").empty()) << request.what;
        EXPECT_EQ(answer.json(), (ojson{{"message", kBusy}, {"status", "error"}})) << request.what;
    }
    const auto asked = std::chrono::steady_clock::now();
    auto health = server_->Client().Get("/api/health");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kAnswerBound);
    EXPECT_EQ(health.json()["database"], "unhealthy") << health.body;

    start_database();
    // The same login, no restart of the server.
    auto saved = save(student, session, questions[1], "B");
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved_answers(student, session),
              (ojson{{std::to_string(questions[0]), "A"}, {std::to_string(questions[1]), "B"}}));
    health = server_->Client().Get("/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json()["database"], "healthy") << health.body;
}

TEST_F(PostgresReconnect, AfterARestartNoRequestIsGivenAConnectionTheServerClosed) {
    const std::vector<int64_t> questions = exam_with_questions("PUTUS3", 2);
    ASSERT_EQ(questions.size(), 2u);
    // Several students at once, so the pool holds several idle connections.
    std::vector<HttpClient> students;
    std::vector<int64_t> sessions;
    for (const char* name : {"siswa04", "siswa05", "siswa06"}) {
        students.push_back(server_->Client());
        ASSERT_EQ(students.back().Login(name, "907518").status, 200);
        sessions.push_back(start_exam(students.back(), "PUTUS3"));
    }
    std::vector<std::thread> savers;
    for (size_t i = 0; i < students.size(); ++i)
        savers.emplace_back([&, i] { EXPECT_EQ(save(students[i], sessions[i], questions[0], "A").status, 200); });
    for (auto& saver : savers) saver.join();

    // No request while it is down: the idle connections are all closed by
    // the old server, and every request after the restart must still succeed.
    stop_database();
    start_database();
    for (size_t i = 0; i < students.size(); ++i) {
        auto saved = save(students[i], sessions[i], questions[1], "B");
        EXPECT_EQ(saved.status, 200) << saved.body;
        auto state = students[i].Get("/api/student/sessions/" + std::to_string(sessions[i]));
        EXPECT_EQ(state.status, 200) << state.body;
    }
}

// After a failover a connection can lead to a server that no longer takes
// writes. Such a save is busy (sent again later), not a fault, and once a
// writable server answers the same login saves again.
TEST_F(PostgresReconnect, AServerThatTakesNoWritesIsBusyUntilOneDoes) {
    auto [student, session, questions] = first_answer_saved("PUTUS4", "siswa05");
    ASSERT_FALSE(HasFailure());

    set_read_only(true);
    HttpResult refused = save(student, session, questions[1], "A");
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_FALSE(refused.header("Retry-After").empty());
    EXPECT_EQ(refused.json(), (ojson{{"message", kBusy}, {"status", "error"}}));

    set_read_only(false);
    auto saved = save(student, session, questions[1], "B");
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved_answers(student, session),
              (ojson{{std::to_string(questions[0]), "A"}, {std::to_string(questions[1]), "B"}}));
}

TEST_F(PostgresReconnect, ASaveCutOffByTheDatabasesEndIsAcknowledgedOnlyIfStored) {
    // One question per save, the answer alternating round by round, so the
    // stored answer tells which save of a question came last.
    const std::vector<int64_t> questions = exam_with_questions("PUTUS2", 8);
    ASSERT_EQ(questions.size(), 8u);
    auto student = server_->Client();
    ASSERT_EQ(student.Login("siswa03", "907518").status, 200);
    const int64_t session = start_exam(student, "PUTUS2");

    struct Sent {
        std::string answer;
        bool acknowledged;
    };
    std::map<int64_t, std::vector<Sent>> sent;  // per question, in the order sent
    std::vector<int> refusals;
    std::atomic<int> acknowledged_count{0};
    // Saves one after the other until a few in a row were refused.
    std::thread saver([&] {
        int refused_in_a_row = 0;
        for (size_t i = 0; refused_in_a_row < 3 && i < 100000; ++i) {
            const int64_t question = questions[i % questions.size()];
            const char* answer = (i / questions.size()) % 2 ? "B" : "A";
            HttpResult answered = save(student, session, question, answer);
            sent[question].push_back({answer, answered.status == 200});
            if (answered.status == 200) {
                ++acknowledged_count;
                refused_in_a_row = 0;
            } else {
                refusals.push_back(answered.status);
                ++refused_in_a_row;
            }
        }
    });
    while (acknowledged_count < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Immediate: the server's processes end at once, commits in flight included.
    stop_database(/*immediate=*/true);
    saver.join();
    start_database();

    for (int status : refusals) EXPECT_EQ(status, 503);
    const ojson stored = saved_answers(student, session);
    for (const auto& [question, saves] : sent) {
        // What may be stored: the last acknowledged answer, or one sent after
        // it whose outcome the client never learned.
        size_t last_ack = saves.size();
        for (size_t i = 0; i < saves.size(); ++i)
            if (saves[i].acknowledged) last_ack = i;
        if (last_ack == saves.size()) continue;
        const std::string key = std::to_string(question);
        ASSERT_TRUE(stored.contains(key)) << "acknowledged but lost: question " << question;
        bool explained = false;
        for (size_t i = last_ack; i < saves.size(); ++i) explained |= stored[key] == saves[i].answer;
        EXPECT_TRUE(explained) << "question " << question << " holds " << stored[key] << ", not its last acknowledged "
                               << saves[last_ack].answer;
    }
}

}  // namespace
