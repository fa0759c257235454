// The proctors' monitoring list when many consoles poll it: one rendering
// shared per exam and region, and the `since` cursor that returns only what
// changed since a proctor's last poll.
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "session_fixture.hpp"

using namespace taruvo::test;

namespace {

class MonitoringBoard : public SessionTest<MonitoringBoard> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        bank_ = simple_bank(2);
        exam_ = exam({{"bank_id", bank_}, {"token", "PANTAU"}})["id"];
    }
    int64_t session_of(const std::string& username) {
        auto client = student(username);
        auto res = start(client, "PANTAU");
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json()["data"]["session_id"];
    }
    // `count` students of a region with a running session each, made in the
    // database directly: a list long enough to be shared.
    void crowd(const std::string& prefix, const std::string& region, int count) {
        db_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                  ") INSERT INTO users (username, password_hash, full_name, role, cabang) "
                  "SELECT '" + prefix + "' || i, '907518', 'Peserta ' || i, 'student', '" + region + "' FROM n");
        db_->exec("INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT " + std::to_string(exam_) +
                  ", id, 'PANTAU' FROM users WHERE username LIKE '" + prefix + "%'");
    }
    std::string list_path(const std::string& query = "") const {
        return "/api/admin/monitoring?exam_id=" + std::to_string(exam_) + query;
    }
    static std::set<std::string> regions_of(const ojson& list) {
        std::set<std::string> regions;
        if (list["data"].is_array())
            for (const auto& line : list["data"]) regions.insert(line["cabang"].get<std::string>());
        return regions;
    }
    static ojson line_of(const ojson& list, int64_t session) {
        for (const auto& line : list["data"])
            if (line["session_id"] == session) return line;
        return nullptr;
    }
    ojson since(HttpClient& client, uint64_t cursor, const std::string& query = "") {
        auto res = client.Get(list_path(query + "&since=" + std::to_string(cursor)));
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json();
    }

    int64_t bank_ = 0, exam_ = 0;
};

}  // namespace

TEST_F(MonitoringBoard, SharedRenderingKeepsRegionsApartAndShowsProctorActionsAtOnce) {
    crowd("ramai_pati_", "Kab. Pati", 80);
    crowd("ramai_smg_", "Kota Semarang", 80);
    auto officer = LoggedIn("mon_pati", "palung640");

    // The whole exam rendered for the administrator, then the officer asks
    // within the same second, with and without a region of their own
    // choosing: the officer's forced region is a list of its own.
    auto whole = admin_->Get(list_path()).json();
    ASSERT_EQ(whole["total"], 160);
    for (const std::string query : {"", "&cabang=SEMUA", "&cabang=Kota%20Semarang"}) {
        auto mine = officer.Get(list_path(query)).json();
        EXPECT_EQ(mine["total"], 80) << query;
        EXPECT_EQ(regions_of(mine), std::set<std::string>{"Kab. Pati"}) << query;
    }
    auto semarang = admin_->Get(list_path("&cabang=Kota%20Semarang")).json();
    EXPECT_EQ(semarang["total"], 80);
    EXPECT_EQ(regions_of(semarang), std::set<std::string>{"Kota Semarang"});
    // The plain answer keeps its members and their order.
    std::vector<std::string> members;
    for (const auto& [key, value] : whole.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"status", "total", "data"}));

    // A proctor's action is on the very next poll, shared rendering or not.
    int64_t target = 0;  // a session of Kab. Pati, which the officer watches too
    for (const auto& line : whole["data"])
        if (line["cabang"] == "Kab. Pati") target = line["session_id"];
    ASSERT_NE(target, 0);
    ASSERT_EQ(admin_->Post("/api/admin/sessions/" + std::to_string(target) + "/lock", "").status, 200);
    EXPECT_EQ(line_of(admin_->Get(list_path()).json(), target)["status"], "locked");
    ASSERT_EQ(admin_->Post("/api/admin/sessions/" + std::to_string(target) + "/extend-time", R"({"minutes":7})").status, 200);
    EXPECT_EQ(line_of(officer.Get(list_path("&cabang=SEMUA")).json(), target)["extra_time_minutes"], 7);

    // A change made elsewhere shows within a second or so: a poll right
    // after it gets either the shared rendering as it was or a newer one,
    // never a list that is neither.
    const int64_t changed = whole["data"][9]["session_id"];
    auto before = since(*admin_, 0);
    db_->exec("UPDATE exam_sessions SET broadcast_message = 'Tetap tenang' WHERE id = " + std::to_string(changed));
    auto soon = since(*admin_, 0);
    if (soon["cursor"] == before["cursor"])
        EXPECT_EQ(line_of(soon, changed)["broadcast_message"], "");
    else
        EXPECT_EQ(line_of(soon, changed)["broadcast_message"], "Tetap tenang");

    // Past its second the rendering is served once more, at once, while the
    // board makes the next one, which the following polls get.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto served = since(*admin_, 0);
    EXPECT_EQ(served["cursor"], soon["cursor"]);
    const auto asked = std::chrono::steady_clock::now();
    ojson fresh = served;
    while (fresh["cursor"] == served["cursor"] && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fresh = since(*admin_, 0);
    }
    EXPECT_GT(fresh["cursor"].get<uint64_t>(), served["cursor"].get<uint64_t>()) << "no rendering made in the background";
    EXPECT_EQ(line_of(fresh, changed)["broadcast_message"], "Tetap tenang");

    // A rendering more than three seconds old is never served: the next
    // poll waits for a new one and sees a change made just before it.
    db_->exec("UPDATE exam_sessions SET broadcast_message = 'Waktu tinggal 10 menit' WHERE id = " +
              std::to_string(changed));
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(line_of(since(*admin_, 0), changed)["broadcast_message"], "Waktu tinggal 10 menit");
    EXPECT_EQ(line_of(admin_->Get(list_path()).json(), changed)["broadcast_message"], "Waktu tinggal 10 menit");
}

TEST_F(MonitoringBoard, CursorPollsReturnEveryChangeAndRemovedSessions) {
    int64_t semarang = session_of("siswa01");
    int64_t pati = session_of("siswa06");
    auto siswa01 = student("siswa01");
    auto siswa06 = student("siswa06");

    auto first = since(*admin_, 0);
    EXPECT_EQ(first["full"], true);
    EXPECT_EQ(first["total"], 2);
    EXPECT_EQ(first["data"].size(), 2u);
    EXPECT_EQ(first["removed"], ojson::array());
    uint64_t cursor = first["cursor"];

    auto quiet = since(*admin_, cursor);
    EXPECT_EQ(quiet["full"], false);
    EXPECT_EQ(quiet["data"], ojson::array());
    EXPECT_EQ(quiet["removed"], ojson::array());
    cursor = quiet["cursor"];

    // Each kind of change reaches the next poll, with only the changed row.
    auto questions = question_ids(bank_);
    struct Step {
        const char* what;
        std::function<void()> act;
        int64_t session;
        const char* member;
        ojson value;
    };
    const std::vector<Step> steps = {
        {"an answer", [&] { ASSERT_EQ(save(siswa01, semarang, {{questions[0], "B"}}).status, 200); }, semarang,
         "answered_count", 1},
        {"a violation",
         [&] {
             ASSERT_EQ(siswa06.Post("/api/student/sessions/violation",
                                    ojson{{"session_id", pati}, {"violation_type", "tab_switch"}, {"details", "Pindah tab"}}.dump())
                           .status,
                       200);
         },
         pati, "violations_count", 1},
        {"extra time",
         [&] { ASSERT_EQ(admin_->Post("/api/admin/sessions/" + std::to_string(semarang) + "/extend-time", R"({"minutes":10})").status, 200); },
         semarang, "extra_time_minutes", 10},
        {"a lock", [&] { ASSERT_EQ(admin_->Post("/api/admin/sessions/" + std::to_string(pati) + "/lock", "").status, 200); }, pati,
         "status", "locked"},
    };
    for (const auto& step : steps) {
        step.act();
        auto changes = since(*admin_, cursor);
        EXPECT_EQ(changes["full"], false) << step.what;
        ASSERT_EQ(changes["data"].size(), 1u) << step.what << ": " << changes.dump();
        EXPECT_EQ(changes["data"][0]["session_id"], step.session) << step.what;
        EXPECT_EQ(changes["data"][0][step.member], step.value) << step.what;
        EXPECT_EQ(changes["total"], 2) << step.what;
        EXPECT_GT(changes["cursor"].get<uint64_t>(), cursor) << step.what;
        cursor = changes["cursor"];
    }

    // An officer with the administrator's cursor gets their own region whole:
    // a cursor never compares across lists.
    auto officer = LoggedIn("mon_pati", "palung640");
    auto officers = since(officer, cursor, "&cabang=SEMUA");
    EXPECT_EQ(officers["full"], true);
    ASSERT_EQ(officers["data"].size(), 1u);
    EXPECT_EQ(officers["data"][0]["session_id"], pati);
    uint64_t officer_cursor = officers["cursor"];

    // A reset session leaves the list: its id reaches both cursors.
    ASSERT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(pati) + "/reset", "").status, 200);
    auto after_reset = since(*admin_, cursor);
    EXPECT_EQ(after_reset["full"], false);
    EXPECT_EQ(after_reset["removed"], ojson::array({pati}));
    EXPECT_EQ(after_reset["data"], ojson::array());
    EXPECT_EQ(after_reset["total"], 1);
    auto officer_after = since(officer, officer_cursor);
    EXPECT_EQ(officer_after["removed"], ojson::array({pati}));
    EXPECT_EQ(officer_after["total"], 0);

    // A cursor the server does not know (too old, or from before a restart)
    // gets the whole list; one that is not a number is refused.
    auto unknown = since(*admin_, 987654321);
    EXPECT_EQ(unknown["full"], true);
    EXPECT_EQ(unknown["data"].size(), 1u);
    for (const char* bad : {"abc", "-1", "", "1x"}) {
        auto res = admin_->Get(list_path(std::string("&since=") + bad));
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_EQ(res.json()["message"], "Parameter since tidak valid") << bad;
    }
}
