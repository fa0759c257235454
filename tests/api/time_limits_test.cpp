// Minutes typed by administrators and proctors: working times, minimum
// times, breaks and extensions outside a sane range are refused with a clear
// message, and nothing that is accepted can wrap around.
#include "session_fixture.hpp"

using namespace taruvo::test;

namespace {

class TimeLimits : public SessionTest<TimeLimits> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        bank_ = simple_bank(2);
    }
    HttpResult extend(int64_t session, int64_t minutes) {
        return admin_->Post("/api/admin/sessions/" + std::to_string(session) + "/extend-time",
                            ojson{{"minutes", minutes}}.dump());
    }
    HttpResult batch_extend(const std::vector<int64_t>& sessions, int64_t minutes) {
        return admin_->Post("/api/admin/sessions/batch-extend-time",
                            ojson{{"session_ids", sessions}, {"minutes", minutes}}.dump());
    }
    std::string extra_minutes(int64_t session) {
        return db_->text("SELECT extra_time_minutes FROM exam_sessions WHERE id = " + std::to_string(session));
    }

    int64_t bank_ = 0;
};

constexpr int64_t k2To32Plus30 = 4294967326;  // stored as 30 if cut to 32 bits

}  // namespace

TEST_F(TimeLimits, ExamMinutesOutsideTheRangeAreRefused) {
    ojson stage = {{"bank_id", bank_}};
    auto with_stage = [&](const char* member, int64_t value) {
        ojson s = stage;
        s[member] = value;
        return ojson{{"bank_id", bank_}, {"is_multistage", 1}, {"stages", {stage, s}}};
    };
    struct Case {
        ojson body;
        std::string message;
    } cases[] = {
        {{{"bank_id", bank_}, {"duration_minutes", k2To32Plus30}}, "durasi ujian paling lama 1440 menit"},
        {{{"bank_id", bank_}, {"duration_minutes", 2147483648}}, "durasi ujian paling lama 1440 menit"},
        {{{"bank_id", bank_}, {"duration_minutes", 1441}}, "durasi ujian paling lama 1440 menit"},
        {{{"bank_id", bank_}, {"min_duration_minutes", -1}}, "durasi minimum ujian harus antara 0 dan 1440 menit"},
        {{{"bank_id", bank_}, {"min_duration_minutes", k2To32Plus30}}, "durasi minimum ujian harus antara 0 dan 1440 menit"},
        {with_stage("duration_minutes", k2To32Plus30), "durasi tahap 2 paling lama 1440 menit"},
        {with_stage("min_duration_minutes", 1441), "durasi minimum tahap 2 harus antara 0 dan 1440 menit"},
        {with_stage("break_duration_minutes", 1099511627776), "jeda setelah tahap 2 harus antara 0 dan 1440 menit"},
        {with_stage("break_duration_minutes", -5), "jeda setelah tahap 2 harus antara 0 dan 1440 menit"},
    };
    for (auto& c : cases) {
        c.body["title"] = "Batas waktu";
        auto created = admin_->Post("/api/admin/exams", c.body.dump());
        EXPECT_EQ(created.status, 400) << c.body.dump();
        EXPECT_EQ(created.json()["message"], c.message) << c.body.dump();
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exams"), 0);

    // The edges of the range are accepted; 0 keeps meaning "the default".
    auto widest = exam({{"bank_id", bank_}, {"token", "LEBAR1"}, {"duration_minutes", 1440}, {"min_duration_minutes", 1440}});
    EXPECT_EQ(widest["duration_minutes"], 1440);
    EXPECT_EQ(exam({{"bank_id", bank_}, {"token", "BAKU01"}, {"duration_minutes", 0}})["duration_minutes"], 60);

    // An update is held to the same range and leaves the stored exam as it was.
    std::string path = "/api/admin/exams/" + std::to_string(widest["id"].get<int64_t>());
    auto update = admin_->Put(path, ojson{{"bank_id", bank_}, {"title", "Batas"}, {"duration_minutes", k2To32Plus30}}.dump());
    EXPECT_EQ(update.status, 400);
    EXPECT_EQ(update.json()["message"], "durasi ujian paling lama 1440 menit");
    EXPECT_EQ(db_->integer("SELECT duration_minutes FROM exams WHERE id = " + std::to_string(widest["id"].get<int64_t>())), 1440);

    // So is a remedial copy's working time.
    auto remedial = admin_->Post("/api/admin/exams/create-remedial",
                                 ojson{{"source_exam_id", widest["id"]}, {"duration_minutes", k2To32Plus30}}.dump());
    EXPECT_EQ(remedial.status, 400);
    EXPECT_EQ(remedial.json()["message"], "durasi ujian remedial paling lama 1440 menit");
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM exams"), 2);
}

TEST_F(TimeLimits, ExtensionsCannotWrapTheWorkingTime) {
    exam({{"bank_id", bank_}, {"token", "TAMBAH"}, {"duration_minutes", 60}});
    auto siswa = student("siswa01");
    auto other = student("siswa02");
    int64_t session = start(siswa, "TAMBAH").json()["data"]["session_id"];
    int64_t second = start(other, "TAMBAH").json()["data"]["session_id"];

    // One extension: 1 to 1440 minutes.
    for (int64_t minutes : {int64_t{2147483647}, int64_t{1441}, k2To32Plus30}) {
        auto res = extend(session, minutes);
        EXPECT_EQ(res.status, 400) << minutes;
        EXPECT_EQ(res.json()["message"], "Jumlah menit tambahan tidak valid (paling banyak 1440 menit)") << minutes;
        auto batch = batch_extend({session, second}, minutes);
        EXPECT_EQ(batch.status, 400) << minutes;
        EXPECT_EQ(batch.json()["message"], "Jumlah menit tambahan tidak valid (paling banyak 1440 menit)") << minutes;
    }
    EXPECT_EQ(extra_minutes(session), "0");

    // The time a session has been given in all stays within 1440 minutes:
    // an extension that would pass it changes nothing, for any listed session.
    EXPECT_EQ(extend(session, 1440).status, 200);
    auto over = extend(session, 1);
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.json()["message"], "total waktu tambahan satu sesi paling banyak 1440 menit");
    auto batch_over = batch_extend({second, session}, 10);
    EXPECT_EQ(batch_over.status, 400);
    EXPECT_EQ(batch_over.json()["message"], "total waktu tambahan satu sesi paling banyak 1440 menit");
    EXPECT_EQ(extra_minutes(session), "1440");
    EXPECT_EQ(extra_minutes(second), "0");

    // The student carries on with the whole time.
    auto again = start(siswa, "TAMBAH");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["data"]["duration_minutes"], 1500);
    EXPECT_GT(again.json()["data"]["remaining_seconds"].get<int64_t>(), 1499 * 60);
    auto read = state(siswa, session).json()["data"];
    EXPECT_EQ(read["status"], "in_progress");
    EXPECT_EQ(read["extra_time_minutes"], 1440);
}
