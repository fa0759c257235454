// Requests of one session that race each other: saves against finishing,
// against a proctor's force-finish and against a reset, and starts against
// starts. Each race runs a bounded number of rounds; every round checks what
// the server acknowledged against what it stored.
#include <future>
#include <set>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "session_fixture.hpp"

using namespace taruvo::test;

namespace {

constexpr const char* kCompletedMessage = "sesi telah selesai, jawaban tidak dapat diperbarui lagi";
constexpr const char* kNoSessionMessage = "sesi tidak valid";
constexpr int kQuestions = 6;
constexpr int kRounds = 10;

class SessionRaces : public SessionTest<SessionRaces> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        bank_ = simple_bank(kQuestions);  // every key "A", weight 1
        questions_ = question_ids(bank_);
        for (int i = 0; i < kQuestions; ++i) savers_.push_back(student("siswa01"));
    }

    // Sends `other` and one save per question (the right answer) while this
    // test holds the database's write lock, then lets go after `pause`:
    // the requests that reached the lock are let through together, in
    // whatever order the database's waiting picks. The pause only arranges
    // the race (rounds vary it, so the order varies); the checks after it
    // hold for any order. Returns the saves' answers in question order and
    // the other request's answer.
    template <typename Other>
    std::pair<std::vector<HttpResult>, HttpResult> race(std::chrono::milliseconds pause, Other&& other) {
        db_->exec("BEGIN IMMEDIATE");
        auto rival = std::async(std::launch::async, std::forward<Other>(other));
        std::vector<std::future<HttpResult>> saves;
        for (int i = 0; i < kQuestions; ++i)
            saves.push_back(std::async(std::launch::async, [this, i] {
                return save(savers_[i], session_, {{questions_[i], "A"}});
            }));
        std::this_thread::sleep_for(pause);
        db_->exec("COMMIT");
        std::vector<HttpResult> answers;
        for (auto& f : saves) answers.push_back(f.get());
        return {std::move(answers), rival.get()};
    }

    // Every save is either acknowledged and graded, or refused because the
    // session is over: the grade counts exactly the acknowledged answers.
    void expect_every_acknowledged_answer_graded(const std::vector<HttpResult>& saves, const HttpResult& finished) {
        int acknowledged = 0;
        for (const HttpResult& r : saves) {
            if (r.status == 200) {
                ++acknowledged;
                continue;
            }
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.json()["message"], kCompletedMessage) << r.body;
        }
        ASSERT_EQ(finished.status, 200) << finished.body;
        ojson result = finished.json()["result"];  // both finishing routes answer the graded record here
        EXPECT_EQ(result["total_score"].get<double>(), acknowledged) << "session " << session_;
        std::string id = std::to_string(session_);
        EXPECT_EQ(db_->integer("SELECT CAST(total_score AS INTEGER) FROM results WHERE session_id = " + id), acknowledged);
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers WHERE is_correct = 1 AND session_id = " + id),
                  acknowledged);
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers WHERE session_id = " + id), acknowledged);
    }

    // Starts siswa01's session of the exam with this token.
    void start_session(HttpClient& client, const std::string& token) {
        auto started = start(client, token);
        ASSERT_EQ(started.status, 200) << started.body;
        session_ = started.json()["data"]["session_id"];
    }

    static std::chrono::milliseconds pause_of(int round) { return std::chrono::milliseconds(15 + 9 * round); }

    int64_t session_ = 0;
    int64_t bank_ = 0;
    std::vector<int64_t> questions_;
    std::vector<HttpClient> savers_;
};

}  // namespace

TEST_F(SessionRaces, SavesRacingTheStudentsFinishAreGradedOrRefused) {
    auto finisher = student("siswa01");
    for (int round = 0; round < kRounds; ++round) {
        std::string token = fmt::format("SF{:04}", round);
        exam({{"bank_id", bank_}, {"token", token}});
        start_session(finisher, token);
        auto [saves, finished] = race(pause_of(round), [&] { return finish(finisher, session_); });
        expect_every_acknowledged_answer_graded(saves, finished);
        if (HasFailure()) break;
    }
}

TEST_F(SessionRaces, SavesRacingAProctorsFinishAreGradedOrRefused) {
    auto starter = student("siswa01");
    for (int round = 0; round < kRounds; ++round) {
        std::string token = fmt::format("PF{:04}", round);
        exam({{"bank_id", bank_}, {"token", token}});
        start_session(starter, token);
        auto [saves, finished] = race(pause_of(round), [&] { return admin_->Post("/api/admin/sessions/" + std::to_string(session_) + "/finish", ""); });
        expect_every_acknowledged_answer_graded(saves, finished);
        if (HasFailure()) break;
    }
}

// A save to a session that a proctor resets at the same moment either lands
// before the reset (and goes with it) or is answered like any save to a
// session that does not exist; no database text reaches the student.
TEST_F(SessionRaces, SavesRacingAResetNeverShowDatabaseTexts) {
    exam({{"bank_id", bank_}, {"token", "RESET1"}});
    auto starter = student("siswa01");
    for (int round = 0; round < kRounds; ++round) {
        start_session(starter, "RESET1");
        auto [saves, reset] = race(pause_of(round), [&] { return admin_->Post("/api/admin/sessions/" + std::to_string(session_) + "/reset", ""); });
        EXPECT_EQ(reset.status, 200) << reset.body;
        for (const HttpResult& r : saves) {
            if (r.status == 200) continue;
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.json()["message"], kNoSessionMessage) << r.body;
        }
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions WHERE id = " + std::to_string(session_)), 0);
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM student_answers WHERE session_id = " + std::to_string(session_)), 0);
        if (HasFailure()) break;
    }
}

// Simultaneous starts of one student's exam all answer 200 with the one
// session that was created.
TEST_F(SessionRaces, SimultaneousStartsAllGetTheSameSession) {
    constexpr int kStarters = 6;
    std::vector<HttpClient> starters;
    for (int i = 0; i < kStarters; ++i) starters.push_back(student("siswa03"));
    for (int round = 0; round < kRounds; ++round) {
        std::string token = fmt::format("ST{:04}", round);
        exam({{"bank_id", bank_}, {"token", token}});
        // As in race(): the starts gather at the write lock and are let
        // through together.
        db_->exec("BEGIN IMMEDIATE");
        std::vector<std::future<HttpResult>> starts;
        for (int i = 0; i < kStarters; ++i)
            starts.push_back(std::async(std::launch::async, [&, i] { return start(starters[i], token); }));
        std::this_thread::sleep_for(pause_of(round));
        db_->exec("COMMIT");
        std::set<int64_t> sessions;
        for (auto& f : starts) {
            HttpResult r = f.get();
            EXPECT_EQ(r.status, 200) << r.body;
            if (r.status == 200) sessions.insert(r.json()["data"]["session_id"].get<int64_t>());
        }
        EXPECT_EQ(sessions.size(), 1u) << token;
        EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions s JOIN exams e ON e.id = s.exam_id WHERE e.token = '" +
                               token + "'"),
                  1);
        if (HasFailure()) break;
    }
}
