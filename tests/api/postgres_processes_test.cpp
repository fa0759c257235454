// Two Taruvo processes on one PostgreSQL database, as behind a balancer:
// a login made through one process works on the other, a question edited
// through one is what a student of the other reads at the next request, and
// a student whose saves alternate between the two finishes with every
// acknowledged answer counted.
#include <gtest/gtest.h>

#include "support/pg_cluster.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kOptions = R"([{"key":"A","text":"a"},{"key":"B","text":"b"}])";

class PostgresTwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        PgCluster* cluster = PgCluster::Shared();
        if (!cluster) GTEST_SKIP() << PgCluster::UnavailableReason();
        const std::string url = cluster->NewDatabase();
        for (auto* server : {&first_, &second_}) {
            *server = std::make_unique<TestServer>(TestServer::Options{{{"DATABASE_URL", url}}, ""});
            (*server)->Start();
            ASSERT_TRUE((*server)->running()) << (*server)->Log();
        }
    }

    // A bank of two questions and an exam on it, made through the first process.
    int64_t exam_with_two_questions(HttpClient& admin, const std::string& token) {
        auto bank = admin.Post("/api/admin/banks", ojson{{"code", token}, {"title", "Bank " + token}}.dump());
        EXPECT_EQ(bank.status, 201) << bank.body;
        const int64_t bank_id = bank.json()["data"]["id"].get<int64_t>();
        for (const char* text : {"Soal satu", "Soal dua"}) {
            auto made = admin.Post("/api/admin/banks/" + std::to_string(bank_id) + "/questions",
                                   ojson{{"question_text", text}, {"question_type", "PG"}, {"options", kOptions},
                                         {"correct_answer", "A"}, {"score_weight", 1}}.dump());
            EXPECT_EQ(made.status, 201) << made.body;
        }
        auto exam = admin.Post("/api/admin/exams", ojson{{"title", "Ujian " + token}, {"token", token},
                                                         {"bank_id", bank_id}, {"duration_minutes", 60}}.dump());
        EXPECT_EQ(exam.status, 201) << exam.body;
        return bank_id;
    }

    std::unique_ptr<TestServer> first_;
    std::unique_ptr<TestServer> second_;
};

TEST_F(PostgresTwoProcesses, ALoginAndAQuestionEditAreSeenByTheOtherProcess) {
    auto admin = first_->Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    const int64_t bank_id = exam_with_two_questions(admin, "DUA001");

    // The student logs in through the first process and goes on through the second.
    auto on_first = first_->Client();
    ASSERT_EQ(on_first.Login("siswa01", "907518").status, 200);
    auto on_second = second_->Client();
    on_second.set_cookie(on_first.cookie());
    auto started = on_second.Post("/api/student/exams/start", R"({"token":"DUA001"})");
    ASSERT_EQ(started.status, 200) << started.body;
    const int64_t session = started.json()["data"]["session_id"].get<int64_t>();
    auto read = [&](HttpClient& client) {
        return client.Get("/api/student/sessions/" + std::to_string(session)).json()["data"]["questions"];
    };
    ASSERT_EQ(read(on_second)[0]["question_text"], "Soal satu");

    // Edited through the first process; the second has the old list cached.
    auto questions = admin.Get("/api/admin/banks/" + std::to_string(bank_id) + "/questions").json()["data"];
    const int64_t question = questions[0]["id"].get<int64_t>();
    auto edited = admin.Put("/api/admin/questions/" + std::to_string(question),
                            ojson{{"question_text", "Soal satu, diperbaiki"}, {"question_type", "PG"},
                                  {"options", kOptions}, {"correct_answer", "A"}}.dump());
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(read(on_second)[0]["question_text"], "Soal satu, diperbaiki");
    EXPECT_EQ(read(on_first)[0]["question_text"], "Soal satu, diperbaiki");
}

TEST_F(PostgresTwoProcesses, SavesThroughBothProcessesAreAllCountedAtTheFinish) {
    auto admin = first_->Client();
    ASSERT_EQ(admin.Login("admin", "guava738").status, 200);
    const int64_t bank_id = exam_with_two_questions(admin, "DUA002");
    auto questions = admin.Get("/api/admin/banks/" + std::to_string(bank_id) + "/questions").json()["data"];
    const int64_t q1 = questions[0]["id"].get<int64_t>(), q2 = questions[1]["id"].get<int64_t>();

    auto on_first = first_->Client();
    ASSERT_EQ(on_first.Login("siswa02", "907518").status, 200);
    auto on_second = second_->Client();
    on_second.set_cookie(on_first.cookie());
    auto started = on_first.Post("/api/student/exams/start", R"({"token":"DUA002"})");
    ASSERT_EQ(started.status, 200) << started.body;
    const int64_t session = started.json()["data"]["session_id"].get<int64_t>();
    auto save = [&](HttpClient& client, int64_t question, const char* answer) {
        return client.Post("/api/student/answers/save",
                           ojson{{"session_id", session},
                                 {"answers", {{{"question_id", question}, {"selected_answer", answer}}}}}.dump());
    };
    ASSERT_EQ(save(on_first, q1, "B").status, 200);
    ASSERT_EQ(save(on_second, q1, "A").status, 200);  // the later answer wins, whichever process took it
    ASSERT_EQ(save(on_first, q2, "A").status, 200);

    auto finished = on_second.Post("/api/student/exams/finish", ojson{{"session_id", session}}.dump());
    ASSERT_EQ(finished.status, 200) << finished.body;
    EXPECT_EQ(finished.json()["result"]["total_score"], 2);
    // Once graded, a save through the other process is refused.
    EXPECT_NE(save(on_first, q2, "B").status, 200);
}

}  // namespace
