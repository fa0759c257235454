// Live monitoring, violations, proctor actions, snapshots and the regional
// overview.
#include <filesystem>
#include <regex>
#include <set>

#include "session_fixture.hpp"

using namespace taruvo::test;

namespace {

// Fixture with a violation limit of 5, a bank from simple_bank(2) and one exam with token PROC01.
// Later tests expect two questions from it (total_questions 2, max_score 2).
class Proctoring : public SessionTest<Proctoring> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        db_->exec("UPDATE settings SET value = '5' WHERE key = 'max_violations'");
        bank_ = simple_bank(2);
        exam_ = exam({{"bank_id", bank_}, {"token", "PROC01"}})["id"];
    }
    // Logs the student in with a fresh client, starts the PROC01 exam and returns the new session
    // id. A refusal is recorded without stopping the test.
    int64_t session_of(const std::string& username) {
        auto client = student(username);
        auto res = start(client, "PROC01");
        EXPECT_EQ(res.status, 200) << res.body;
        return res.json()["data"]["session_id"];
    }
    // Details are always "Pindah tab", so the monitoring line's latest_violation_details shows
    // that text whatever the type.
    static HttpResult violation(HttpClient& client, int64_t session, const std::string& type = "tab_switch") {
        return client.Post("/api/student/sessions/violation",
                           ojson{{"session_id", session}, {"violation_type", type}, {"details", "Pindah tab"}}.dump());
    }
    // Searches the whole admin monitoring list for the session; query is appended as is, so it
    // must begin with "?". Returns null JSON when the session is not listed, which the reset test
    // relies on.
    ojson monitoring_line(int64_t session, const std::string& query = "") {
        auto list = admin_->Get("/api/admin/monitoring" + query).json();
        for (auto& line : list["data"])
            if (line["session_id"] == session) return line;
        return nullptr;
    }
    // Reads one column as text, so flags and counts are compared as strings such as "0" or "10".
    std::string session_column(int64_t session, const std::string& column) {
        return db_->text("SELECT " + column + " FROM exam_sessions WHERE id = " + std::to_string(session));
    }
    // Posts a proctor action to /api/admin/sessions/<id>/<name> as the admin, with an optional
    // body.
    HttpResult action(int64_t session, const std::string& name, const std::string& body = "") {
        return admin_->Post("/api/admin/sessions/" + std::to_string(session) + "/" + name, body);
    }

    int64_t bank_ = 0, exam_ = 0;
};

}  // namespace

TEST_F(Proctoring, ViolationsLockAtTheLimit) {
    int64_t session = session_of("siswa01");
    auto siswa = student("siswa01");
    // With a limit of 5, violations one to four raise the count without locking.
    for (int i = 1; i <= 4; ++i) {
        auto res = violation(siswa, session).json();
        EXPECT_EQ(res["total_violations"], i);
        EXPECT_EQ(res["max_allowed"], 5);
        EXPECT_EQ(res["limit_exceeded"], false);
        EXPECT_EQ(res["is_locked"], false);
    }
    // The fifth violation reaches the limit and locks the session, and the type of this newest
    // violation becomes latest_violation_type.
    auto fifth = violation(siswa, session, "fullscreen_exit");
    ASSERT_EQ(fifth.status, 200);
    EXPECT_EQ(fifth.json()["message"], "Pelanggaran dicatat");
    EXPECT_EQ(fifth.json()["total_violations"], 5);
    EXPECT_EQ(fifth.json()["is_locked"], true);
    auto line = monitoring_line(session);
    EXPECT_EQ(line["status"], "locked");
    EXPECT_EQ(line["violations_count"], 5);
    EXPECT_EQ(line["latest_violation_type"], "fullscreen_exit");
    EXPECT_EQ(line["latest_violation_details"], "Pindah tab");
    EXPECT_EQ(state(siswa, session).json()["data"]["status"], "locked");

    // An unlock clears the count.
    ASSERT_EQ(action(session, "unlock").json()["message"], "Kunci ujian siswa berhasil dibuka. Siswa dapat melanjutkan ujian.");
    // After the unlock, the next violation counts as 1 again.
    EXPECT_EQ(violation(siswa, session).json()["total_violations"], 1);
    EXPECT_EQ(monitoring_line(session)["status"], "in_progress");
}

TEST_F(Proctoring, ViolationLimitSetting) {
    int64_t session = session_of("siswa02");
    auto siswa = student("siswa02");
    // The limit is lowered after the session has started and still applies, so the setting is read
    // when each violation is recorded.
    db_->exec("UPDATE settings SET value = '3' WHERE key = 'max_violations'");
    violation(siswa, session);
    violation(siswa, session);
    auto third = violation(siswa, session).json();
    EXPECT_EQ(third["max_allowed"], 3);
    EXPECT_EQ(third["is_locked"], true);
    EXPECT_EQ(session_column(session, "is_locked"), "1");

    // For zero, non-numeric and negative settings the limit falls back to 5. Each unlock resets
    // the count, so four violations stay open and the fifth locks.
    for (const char* bad : {"0", "abc", "-2"}) {
        action(session, "unlock");
        db_->exec(std::string("UPDATE settings SET value = '") + bad + "' WHERE key = 'max_violations'");
        for (int i = 0; i < 4; ++i) violation(siswa, session);
        auto fifth = violation(siswa, session).json();
        EXPECT_EQ(fifth["max_allowed"], 5) << bad;
        EXPECT_EQ(fifth["is_locked"], true) << bad;
    }
    // Session id 0 is refused before any lookup. An unknown id fails while recording and is
    // reported as 400 with the error text appended.
    auto zero = siswa.Post("/api/student/sessions/violation", R"({"session_id":0,"violation_type":"x"})");
    EXPECT_EQ(zero.status, 400);
    EXPECT_EQ(zero.json()["message"], "Session ID tidak valid");
    auto unknown = siswa.Post("/api/student/sessions/violation", R"({"session_id":999999,"violation_type":"x"})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.json()["message"].get<std::string>().starts_with("failed to record violation: ")) << unknown.body;
    // A student cannot record a violation on another student's session.
    EXPECT_EQ(student("siswa03").Post("/api/student/sessions/violation",
                                      ojson{{"session_id", session}, {"violation_type", "x"}}.dump()).status, 403);
}

TEST_F(Proctoring, ActionsFollowTheStateTable) {
    int64_t running = session_of("siswa01");
    int64_t done = session_of("siswa02");
    finish(*std::make_unique<HttpClient>(student("siswa02")), done);

    // Locking a completed session still answers with the success message, but is_locked stays 0
    // and the status stays completed.
    EXPECT_EQ(action(done, "lock").json()["message"], "Sesi ujian siswa berhasil dikunci.");
    EXPECT_EQ(session_column(done, "is_locked"), "0");
    EXPECT_EQ(monitoring_line(done)["status"], "completed");

    // Extend: positive minutes only, adds up, never on a completed session.
    for (const char* body : {R"({"minutes":0})", R"({"minutes":-3})", "x", R"({"minutes":"5"})"}) {
        auto res = action(running, "extend-time", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_EQ(res.json()["message"], "Jumlah menit tambahan tidak valid (harus lebih dari 0)") << body;
    }
    EXPECT_EQ(action(running, "extend-time", R"({"minutes":5})").json()["message"], "Waktu pengerjaan berhasil ditambah 5 menit.");
    action(running, "extend-time", R"({"minutes":5})");
    // Extensions add up: 5 + 5 = 10 minutes.
    EXPECT_EQ(session_column(running, "extra_time_minutes"), "10");
    action(done, "extend-time", R"({"minutes":5})");
    // Extending a completed session leaves its extra time at 0.
    EXPECT_EQ(session_column(done, "extra_time_minutes"), "0");
    auto batch = admin_->Post("/api/admin/sessions/batch-extend-time", ojson{{"session_ids", {running, done}}, {"minutes", 2}}.dump());
    // The message counts the ids given (2), including the completed one. Only the running session
    // grows, from 10 to 12.
    EXPECT_EQ(batch.json()["message"], "Waktu pengerjaan 2 peserta berhasil ditambah 2 menit.");
    EXPECT_EQ(session_column(running, "extra_time_minutes"), "12");
    for (const char* body : {R"({"session_ids":[],"minutes":2})", R"({"session_ids":[1],"minutes":0})", "{"}) {
        auto res = admin_->Post("/api/admin/sessions/batch-extend-time", body);
        EXPECT_EQ(res.status, 400) << body;
        EXPECT_EQ(res.json()["message"], "Daftar session_ids dan minutes (> 0) wajib diisi") << body;
    }

    // Unlocking a completed session: the single route reopens it; the batch
    // leaves it completed but clears its violations.
    violation(*std::make_unique<HttpClient>(student("siswa02")), done);
    admin_->Post("/api/admin/sessions/batch-action", ojson{{"action", "unlock"}, {"session_ids", {done}}}.dump());
    EXPECT_EQ(session_column(done, "status"), "completed");
    // The batch unlock deleted the session's violation rows while leaving it completed.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM session_violations WHERE session_id = " + std::to_string(done)), 0);
    action(done, "unlock");
    EXPECT_EQ(session_column(done, "status"), "in_progress");

    // Force finish grades.
    auto finished = action(running, "finish");
    ASSERT_EQ(finished.status, 200) << finished.body;
    EXPECT_EQ(finished.json()["message"], "Sesi siswa berhasil dihentikan dan dinilai.");
    // Force finish grades the session; max_score 2 matches the two-question bank.
    EXPECT_EQ(finished.json()["result"]["max_score"], 2);
    EXPECT_EQ(session_column(running, "status"), "completed");

    // The path id must be a positive number; 0 and "abc" get the same 400.
    for (const char* id : {"0", "abc"}) {
        auto res = admin_->Post(std::string("/api/admin/sessions/") + id + "/lock", "");
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.json()["message"], "Session ID tidak valid");
    }
}

TEST_F(Proctoring, BroadcastAndBatchActions) {
    int64_t a = session_of("siswa01");
    int64_t b = session_of("siswa02");
    int64_t c = session_of("siswa03");
    // c is marked completed so the broadcast can be seen to skip it.
    db_->exec("UPDATE exam_sessions SET status = 'completed' WHERE id = " + std::to_string(c));

    // exam_id 0 with an empty session_ids list reaches every running session, and the message is
    // stored trimmed.
    auto all = admin_->Post("/api/admin/sessions/broadcast", R"({"exam_id":0,"session_ids":[],"message":"  Waktu tinggal 10 menit "})");
    EXPECT_EQ(all.json()["message"], "Pesan siaran berhasil dikirim ke layar peserta.");
    EXPECT_EQ(session_column(a, "broadcast_message"), "Waktu tinggal 10 menit");
    EXPECT_EQ(session_column(b, "broadcast_message"), "Waktu tinggal 10 menit");
    EXPECT_EQ(session_column(c, "broadcast_message"), "");
    // A whitespace-only message clears the broadcast, but only for the listed session a.
    admin_->Post("/api/admin/sessions/broadcast", ojson{{"session_ids", {a}}, {"message", "   "}}.dump());
    EXPECT_EQ(session_column(a, "broadcast_message"), "");
    EXPECT_EQ(session_column(b, "broadcast_message"), "Waktu tinggal 10 menit");
    EXPECT_EQ(admin_->Post("/api/admin/sessions/broadcast", R"({"session_ids":"x"})").json()["message"], "Payload broadcast tidak valid");

    // The action name is matched after trimming and ignoring case, yet echoed raw in the message.
    // The count of 3 is the number of ids given, although completed c is not locked.
    auto lock = admin_->Post("/api/admin/sessions/batch-action", ojson{{"action", "  LOCK "}, {"session_ids", {a, b, c}}}.dump());
    EXPECT_EQ(lock.json()["message"], "Aksi massal '  LOCK ' berhasil dijalankan pada 3 sesi peserta.");
    EXPECT_EQ(session_column(a, "is_locked"), "1");
    EXPECT_EQ(session_column(c, "is_locked"), "0");
    auto pause = admin_->Post("/api/admin/sessions/batch-action", ojson{{"action", "pause"}, {"session_ids", {a}}}.dump());
    // Only known batch actions are accepted; pause is not one and gets 500.
    EXPECT_EQ(pause.status, 500);
    EXPECT_EQ(pause.json()["message"], "aksi massal tidak valid: pause");
    EXPECT_EQ(admin_->Post("/api/admin/sessions/batch-action", R"({"action":"lock","session_ids":[]})").json()["message"],
              "Action dan session_ids wajib diisi");

    // An unknown id in a force_finish batch does not fail the request, and a still gets exactly
    // one result row.
    auto finish_all = admin_->Post("/api/admin/sessions/batch-action", ojson{{"action", "force_finish"}, {"session_ids", {a, 999999}}}.dump());
    EXPECT_EQ(finish_all.status, 200);
    EXPECT_EQ(session_column(a, "status"), "completed");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM results WHERE session_id = " + std::to_string(a)), 1);

    // A batch reset deletes the session rows themselves.
    admin_->Post("/api/admin/sessions/batch-action", ojson{{"action", "reset"}, {"session_ids", {a, b}}}.dump());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exam_sessions WHERE id IN (" + std::to_string(a) + "," + std::to_string(b) + ")"), 0);
}

TEST_F(Proctoring, ResetRemovesEverythingOfTheSession) {
    int64_t session = session_of("siswa01");
    auto siswa = student("siswa01");
    auto ids = question_ids(bank_);
    // Before the reset the session gets an answer, a violation, a snapshot and a hand-made result,
    // so every dependent table has a row to delete.
    save(siswa, session, {{ids[0], "A"}});
    violation(siswa, session);
    siswa.Post("/api/student/sessions/snapshot", ojson{{"session_id", session}, {"image_base64", "aGFsbw=="}}.dump());
    db_->exec("INSERT INTO results (session_id, user_id, exam_id) SELECT id, user_id, exam_id FROM exam_sessions WHERE id = " +
              std::to_string(session));
    auto reset = action(session, "reset");
    EXPECT_EQ(reset.json()["message"], "Sesi ujian siswa berhasil direset. Siswa dapat login kembali.");
    for (const char* table : {"student_answers", "session_violations", "session_snapshots", "results"})
        EXPECT_EQ(db_->integer(std::string("SELECT COUNT(*) FROM ") + table + " WHERE session_id = " + std::to_string(session)), 0) << table;
    // A reset session disappears from monitoring.
    EXPECT_TRUE(monitoring_line(session).is_null());
    // Resetting an unknown id still answers 200.
    EXPECT_EQ(action(999999, "reset").status, 200);
    // The student starts afresh.
    auto again = start(siswa, "PROC01");
    EXPECT_EQ(again.status, 200);
    // Starting again after the reset creates a new session rather than reviving the old id.
    EXPECT_NE(again.json()["data"]["session_id"], session);
}

TEST_F(Proctoring, SnapshotsAreStoredInsideTheirFolder) {
    int64_t session = session_of("siswa01");
    auto siswa = student("siswa01");
    const std::string jpeg = "\xFF\xD8\xFF\xE0gambar";
    const std::string b64 = "/9j/4GdhbWJhcg==";  // the bytes above
    auto data_url = siswa.Post("/api/student/sessions/snapshot",
                               ojson{{"session_id", session}, {"event_type", "start"}, {"image_base64", "data:image/jpeg;base64," + b64}}.dump());
    ASSERT_EQ(data_url.status, 200) << data_url.body;
    EXPECT_EQ(data_url.json()["message"], "Snapshot berhasil diunggah");
    std::string url = data_url.json()["url"];
    EXPECT_TRUE(std::regex_match(url, std::regex(R"(/uploads/snapshots/snap_\d+_\d+_start\.jpg)"))) << url;
    EXPECT_EQ(server_->Client().Get(url).body, jpeg);

    // Without event_type the event becomes "periodic" in the file name.
    auto plain = siswa.Post("/api/student/sessions/snapshot", ojson{{"session_id", session}, {"image_base64", b64}}.dump());
    EXPECT_NE(plain.json()["url"].get<std::string>().find("_periodic.jpg"), std::string::npos);

    auto sneaky = siswa.Post("/api/student/sessions/snapshot",
                             ojson{{"session_id", session}, {"event_type", "../../../x/..\\y.z"}, {"image_base64", b64}}.dump());
    ASSERT_EQ(sneaky.status, 200);
    std::string sneaky_url = sneaky.json()["url"];
    std::string file = sneaky_url.substr(std::string("/uploads/snapshots/").size());
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(server_->dir() + "/uploads/snapshots/" + file));
    EXPECT_EQ(db_->text("SELECT event_type FROM session_snapshots ORDER BY id DESC LIMIT 1"), "../../../x/..\\y.z");

    std::string boundary = "snapB";
    // Multipart uploads carry the image in a file part named "snapshot" and the other fields as
    // form parts.
    auto multipart = siswa.Post("/api/student/sessions/snapshot",
                                "--snapB\r\nContent-Disposition: form-data; name=\"session_id\"\r\n\r\n" + std::to_string(session) +
                                    "\r\n--snapB\r\nContent-Disposition: form-data; name=\"event_type\"\r\n\r\nviolation\r\n"
                                    "--snapB\r\nContent-Disposition: form-data; name=\"snapshot\"; filename=\"s.jpg\"\r\n\r\n" +
                                    jpeg + "\r\n--snapB--\r\n",
                                {}, "multipart/form-data; boundary=snapB");
    ASSERT_EQ(multipart.status, 200) << multipart.body;
    EXPECT_NE(multipart.json()["url"].get<std::string>().find("_violation.jpg"), std::string::npos);

    struct Case {
        std::string body, content_type, message;
    } cases[] = {
        {ojson{{"session_id", session}, {"image_base64", "***"}}.dump(), "application/json", "Invalid base64 image data"},
        {ojson{{"session_id", session}, {"image_base64", ""}}.dump(), "application/json", "Invalid base64 image data"},
        {ojson{{"session_id", 0}, {"image_base64", b64}}.dump(), "application/json", "Session ID dan gambar snapshot wajib diisi"},
        {"{", "application/json", "Invalid JSON payload"},
        {"--b\r\nContent-Disposition: form-data; name=\"session_id\"\r\n\r\n" + std::to_string(session) + "\r\n--b--\r\n",
         "multipart/form-data; boundary=b", "File 'snapshot' wajib disertakan"},
        {"--b\r\nContent-Disposition: form-data; name=\"session_id\"\r\n\r\nabc\r\n--b--\r\n", "multipart/form-data; boundary=b",
         "Session ID tidak valid"},
    };
    for (const auto& c : cases) {
        auto res = siswa.Post("/api/student/sessions/snapshot", c.body, {}, c.content_type);
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_EQ(res.json()["message"], c.message) << c.body;
    }

    // The gallery, newest first; the monitoring list shows the newest.
    auto gallery = admin_->Get("/api/admin/sessions/" + std::to_string(session) + "/snapshots").json();
    EXPECT_EQ(gallery["session_id"], session);
    // Four uploads succeeded: start, periodic, the separator test and violation. Newest first puts
    // violation at 0 and start at 3.
    EXPECT_EQ(gallery["total"], 4);
    EXPECT_EQ(gallery["data"][0]["event_type"], "violation");
    EXPECT_EQ(gallery["data"][3]["event_type"], "start");
    EXPECT_EQ(monitoring_line(session)["latest_snapshot_url"], gallery["data"][0]["snapshot_url"]);
    auto none = admin_->Get("/api/admin/sessions/999999/snapshots").json();
    EXPECT_EQ(none["total"], 0);
    // An unknown session gives a total of 0 and null data.
    EXPECT_TRUE(none["data"].is_null());
}

TEST_F(Proctoring, SnapshotsOnlyForTheStudentsOwnSession) {
    int64_t session = session_of("siswa01");
    auto other = student("siswa02");
    // Another student's session is refused with 403 for both JSON and multipart uploads, and no
    // snapshot row is written.
    EXPECT_EQ(other.Post("/api/student/sessions/snapshot", ojson{{"session_id", session}, {"image_base64", "aGFsbw=="}}.dump()).status, 403);
    auto form = other.Post("/api/student/sessions/snapshot",
                           "--b\r\nContent-Disposition: form-data; name=\"session_id\"\r\n\r\n" + std::to_string(session) +
                               "\r\n--b\r\nContent-Disposition: form-data; name=\"snapshot\"; filename=\"s.jpg\"\r\n\r\nxx\r\n--b--\r\n",
                           {}, "multipart/form-data; boundary=b");
    EXPECT_EQ(form.status, 403);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM session_snapshots"), 0);
}

namespace {
// Counts the folder's entries, returning 0 if it cannot be opened and stopping at the first
// iteration error.
size_t files_in(const std::string& folder) {
    std::error_code ec;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
}
}  // namespace

TEST_F(Proctoring, RefusedSnapshotsLeaveNoFile) {
    const std::string folder = server_->dir() + "/uploads/snapshots";
    const size_t before = files_in(folder);
    auto siswa = student("siswa01");
    // The session id matches no session, so each upload is refused with 404.
    const std::string picture = ojson{{"session_id", 987654}, {"image_base64", std::string(4096, 'A')}}.dump();
    for (int i = 0; i < 3; ++i) {
        auto res = siswa.Post("/api/student/sessions/snapshot", picture);
        EXPECT_EQ(res.status, 404) << res.body;
        EXPECT_EQ(res.json().value("message", ""), "Sesi ujian tidak ditemukan");
    }
    // No file appears, so the session is checked before anything is written.
    EXPECT_EQ(files_in(folder), before);

    // Past the hourly bound a session is told to wait, and nothing is written.
    int64_t session = session_of("siswa01");
    // Sixty snapshot rows within the last hour exceed the hourly bound for this session.
    for (int i = 0; i < 60; ++i)
        db_->exec("INSERT INTO session_snapshots (session_id, snapshot_url) VALUES (" + std::to_string(session) +
                  ", '/uploads/snapshots/lama.jpg')");
    const size_t stored = files_in(folder);
    auto over = siswa.Post("/api/student/sessions/snapshot", ojson{{"session_id", session}, {"image_base64", "aGFsbw=="}}.dump());
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_FALSE(over.header("Retry-After").empty());
    EXPECT_EQ(files_in(folder), stored);
    // Pictures older than an hour no longer count.
    db_->exec("UPDATE session_snapshots SET created_at = datetime('now', '-2 hours')");
    EXPECT_EQ(siswa.Post("/api/student/sessions/snapshot", ojson{{"session_id", session}, {"image_base64", "aGFsbw=="}}.dump()).status, 200);
}

TEST_F(Proctoring, MonitoringListFieldsAndFilters) {
    // siswa05 is in Banyumas and siswa01 in Semarang, giving two sessions in the list.
    int64_t session = session_of("siswa05");  // Kab. Banyumas
    session_of("siswa01");                    // Kota Semarang
    auto line = monitoring_line(session);
    ASSERT_FALSE(line.is_null());
    EXPECT_EQ(line["cabang"], "Kab. Banyumas");
    EXPECT_EQ(line["total_questions"], 2);
    EXPECT_EQ(line["answered_count"], 0);
    EXPECT_EQ(line["violations_count"], 0);
    EXPECT_EQ(line["duration_minutes"], 60);
    // Latest snapshot and violation fields are left out entirely, not set to null, when there is
    // none.
    for (const char* absent : {"latest_snapshot_url", "latest_violation_type", "latest_violation_details"})
        EXPECT_FALSE(line.contains(absent)) << absent;
    db_->exec("UPDATE exam_sessions SET ip_address = NULL WHERE id = " + std::to_string(session));
    // A NULL IP address is shown as "-".
    EXPECT_EQ(monitoring_line(session)["ip_address"], "-");

    struct Case {
        std::string cabang;
        int count;
    } cases[] = {{"", 2}, {"SEMUA", 2}, {"Semua%20Cabang", 2}, {"Kab.%20Banyumas", 1}, {"Kabupaten%20Banyumas", 1},
                 {"banyumas", 1}, {"Kota", 2}, {"Kota%20Semarang", 1}, {"Kab.%20Pati", 0}};
    for (const auto& c : cases) {
        auto list = admin_->Get("/api/admin/monitoring?cabang=" + c.cabang).json();
        EXPECT_EQ(list["total"], c.count) << c.cabang;
        if (c.count == 0) {
            // An empty filtered list gives null data.
            EXPECT_TRUE(list["data"].is_null());
        }
    }
    // A non-numeric exam_id is ignored and all sessions are listed; an exam id that matches
    // nothing gives 0.
    EXPECT_EQ(admin_->Get("/api/admin/monitoring?exam_id=abc").json()["total"], 2);
    EXPECT_EQ(admin_->Get("/api/admin/monitoring?exam_id=" + std::to_string(exam_ + 1000)).json()["total"], 0);
}

TEST_F(Proctoring, RecentViolationsFeed) {
    int64_t session = session_of("siswa01");
    for (int i = 0; i < 60; ++i)
        db_->exec("INSERT INTO session_violations (session_id, violation_type, details) VALUES (" + std::to_string(session) +
                  ", 'v" + std::to_string(i) + "', 'd')");
    auto feed = admin_->Get("/api/admin/violations/recent").json();
    // The feed is capped at the 50 newest violations: v59 down to v10.
    EXPECT_EQ(feed["total"], 50);
    EXPECT_EQ(feed["data"][0]["violation_type"], "v59");
    EXPECT_EQ(feed["data"][49]["violation_type"], "v10");
    EXPECT_EQ(feed["data"][0]["username"], "siswa01");
    // A region filter with no sessions gives an empty feed.
    EXPECT_EQ(admin_->Get("/api/admin/violations/recent?cabang=Kab.%20Pati").json()["total"], 0);
}

TEST_F(Proctoring, OfficersStayInTheirRegion) {
    int64_t semarang = session_of("siswa01");
    int64_t pati = session_of("siswa06");
    auto officer = LoggedIn("mon_pati", "palung640");
    // The officer sees only Pati even when asking for every region.
    auto list = officer.Get("/api/admin/monitoring?cabang=SEMUA").json();
    ASSERT_EQ(list["total"], 1);
    EXPECT_EQ(list["data"][0]["session_id"], pati);

    EXPECT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(semarang) + "/unlock", "").status, 403);
    EXPECT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(semarang) + "/reset", "").status, 403);
    // Refused actions outside the officer's region leave the session untouched.
    EXPECT_EQ(session_column(semarang, "status"), "in_progress");
    EXPECT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(pati) + "/unlock", "").status, 200);
    // In their own region the officer may unlock and reset but not lock, and may not read the
    // recent-violation feed.
    EXPECT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(pati) + "/lock", "").status, 403);
    EXPECT_EQ(officer.Get("/api/admin/violations/recent").status, 403);
    EXPECT_EQ(officer.Post("/api/admin/sessions/" + std::to_string(pati) + "/reset", "").status, 200);

    // The regional overview is likewise limited to the officer's region.
    auto regional = officer.Get("/api/admin/monitoring/regional").json();
    ASSERT_EQ(regional["total"], 1);
    EXPECT_EQ(regional["data"][0]["cabang_name"], "Kab. Pati");
}

// The province's coordinator (region "Jawa Tengah") watches every region of
// the province and may act on any of its sessions.
TEST_F(Proctoring, ProvinceCoordinatorSeesEveryRegion) {
    int64_t semarang = session_of("siswa01");  // Kota Semarang
    session_of("siswa05");                     // Kab. Banyumas
    session_of("siswa06");                     // Kab. Pati
    auto korwil = LoggedIn("korwil_jateng", "palung640");
    struct Case {
        std::string query;
        int count;
    } cases[] = {{"", 3}, {"?cabang=Jawa%20Tengah", 3}, {"?cabang=%20jawa%20TENGAH%20", 3}, {"?cabang=Kab.%20Pati", 1}};
    for (const auto& c : cases) {
        auto list = korwil.Get("/api/admin/monitoring" + c.query);
        ASSERT_EQ(list.status, 200) << list.body;
        EXPECT_EQ(list.json()["total"], c.count) << c.query;
    }
    std::set<std::string> regions;
    auto all = korwil.Get("/api/admin/monitoring").json();
    for (auto& line : all["data"]) regions.insert(line["cabang"].get<std::string>());
    EXPECT_EQ(regions, (std::set<std::string>{"Kab. Banyumas", "Kab. Pati", "Kota Semarang"}));
    // The coordinator may act on a session in any of the province's regions.
    EXPECT_EQ(korwil.Post("/api/admin/sessions/" + std::to_string(semarang) + "/unlock", "").status, 200);
}

TEST_F(Proctoring, RegionalOverview) {
    db_->exec("DELETE FROM users WHERE role = 'student' AND username LIKE 'ov%'");
    // One student has an empty school and NULL region, the other a school but an empty region.
    // Both land under the "Umum / Pusat" group.
    db_->exec("INSERT INTO users (username, password_hash, full_name, role, school, cabang) VALUES "
              "('ov1', 'x', 'A', 'student', '', NULL), ('ov2', 'x', 'B', 'student', 'SMA Tanpa Wilayah', '')");
    session_of("siswa01");
    int64_t done = session_of("siswa02");
    finish(*std::make_unique<HttpClient>(student("siswa02")), done);

    auto all = admin_->Get("/api/admin/monitoring/regional").json();
    std::vector<std::string> regions;
    for (auto& line : all["data"]) regions.push_back(line["cabang_name"].get<std::string>() + " / " + line["school_name"].get<std::string>());
    // Groups are sorted by region, then school. The student with an empty school is grouped under
    // "Umum / Sekolah Induk".
    EXPECT_EQ(regions, (std::vector<std::string>{"Kab. Banyumas / SMAN 1 Purwokerto", "Kab. Pati / SMAN 1 Pati",
                                                 "Kota Semarang / SMAN 1 Semarang", "Kota Surakarta / SMKN 2 Surakarta",
                                                 "Umum / Pusat / SMA Tanpa Wilayah", "Umum / Pusat / Umum / Sekolah Induk"}));
    auto semarang = all["data"][2];
    EXPECT_EQ(semarang["total_students"], 2);
    EXPECT_EQ(semarang["active_students"], 1);
    EXPECT_EQ(semarang["completed_students"], 1);
    // Semarang has 2 students, 1 active and 1 completed: (1 + 1) of 2 gives 100. Banyumas has no
    // session and gives 0.
    EXPECT_EQ(semarang["attendance_rate"], 100);
    EXPECT_EQ(all["data"][0]["attendance_rate"], 0);

    // A student both active (another exam) and completed counts once in total, rate capped.
    int64_t other_exam = exam({{"bank_id", bank_}, {"token", "PROC02"}})["id"];
    (void)other_exam;
    auto siswa02 = student("siswa02");
    // siswa02 now also has an active session on a second exam, so active becomes 2 while the total
    // stays 2. (2 + 1) of 2 would be 150, so the expected 100 shows the rate is capped.
    start(siswa02, "PROC02");
    auto capped = admin_->Get("/api/admin/monitoring/regional?cabang=Kota%20Semarang").json();
    EXPECT_EQ(capped["total"], 1);
    EXPECT_EQ(capped["data"][0]["active_students"], 2);
    EXPECT_EQ(capped["data"][0]["completed_students"], 1);
    EXPECT_EQ(capped["data"][0]["attendance_rate"], 100);

    // Here "semua" in any case lists all six groups, but "Semua Cabang" is not read as all and
    // matches nothing. The region name must also match exactly, so "kab. banyumas" gives 0.
    EXPECT_EQ(admin_->Get("/api/admin/monitoring/regional?cabang=semua").json()["total"], 6);
    auto named_all = admin_->Get("/api/admin/monitoring/regional?cabang=Semua%20Cabang").json();
    EXPECT_EQ(named_all["total"], 0);
    EXPECT_TRUE(named_all["data"].is_null());
    EXPECT_EQ(admin_->Get("/api/admin/monitoring/regional?cabang=kab.%20banyumas").json()["total"], 0);
    // The two extra students are removed again so they do not count in other tests using the same
    // database.
    db_->exec("DELETE FROM users WHERE username IN ('ov1', 'ov2')");
}
