// The answer writer: writes that arrive together share one commit, each is
// acknowledged only after that commit, and one failing write takes nothing
// else down with it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "storage/sqlite/database.hpp"
#include "storage/sqlite/group_commit.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {

// The bool parameter is passed straight to GroupCommit as its third argument; the instantiation at
// the end runs every test once with true and once with false.
class GroupCommitTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of tmpl in place, and dir_ copies the result before tmpl
        // goes out of scope.
        char tmpl[] = "/tmp/taruvo-group-commit-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/cbt.db";
        db_ = std::make_unique<test::Db>(path_);
        // WAL mode lets db_ read committed rows while the writer holds a batch open. The count of
        // 0 taken before release depends on this.
        db_->exec("PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        writer_ = std::make_unique<storage::sqlite::GroupCommit>(path_, 300, GetParam());
    }
    void TearDown() override {
        // The writer is stopped before the checking connection closes and the directory is
        // removed.
        writer_.reset();
        db_.reset();
        test::RemoveTree(dir_);
    }
    // Sends one INSERT through the writer and returns that write's own outcome. A null text leaves
    // parameter 2 unbound, so SQLite inserts NULL.
    Status insert(int id, const char* text) {
        return writer_->run([=](storage::sqlite::Connection& c) {
            auto& stmt = c.prepare("INSERT INTO notes (id, text) VALUES (?, ?)");
            stmt.bind(1, id);
            if (text) stmt.bind(2, text);  // NULL breaks the NOT NULL rule
            stmt.exec();
        });
    }
    // Holds the writer inside a batch until the returned promise is kept.
    std::pair<std::promise<void>, std::future<Status>> hold_writer() {
        std::promise<void> release;
        auto released = release.get_future().share();
        std::promise<void> inside;
        auto entered = inside.get_future();
        // The batch signals `inside` from within the writer and then blocks on its own copy of the
        // shared future. Later writes must therefore queue behind it.
        auto held = std::async(std::launch::async, [&, released, inside = std::move(inside)]() mutable {
            return writer_->run([&, released](storage::sqlite::Connection&) {
                inside.set_value();
                released.wait();
            });
        });
        // Returns only once the held batch has really started, so nothing queued afterwards can
        // slip into it.
        entered.wait();
        return {std::move(release), std::move(held)};
    }

    std::string dir_, path_;
    std::unique_ptr<test::Db> db_;
    std::unique_ptr<storage::sqlite::GroupCommit> writer_;
};

}  // namespace

TEST_P(GroupCommitTest, AnAcknowledgedWriteIsVisibleToEveryConnection) {
    ASSERT_TRUE(insert(1, "satu").has_value());
    EXPECT_EQ(db_->text("SELECT text FROM notes WHERE id = 1"), "satu");
}

TEST_P(GroupCommitTest, WritesWaitingTogetherShareOneCommitAndAFailureStaysAlone) {
    auto [release, held] = hold_writer();
    // Ten writes queue up behind the held batch; the fifth breaks a rule.
    std::vector<std::future<Status>> results;
    for (int i = 0; i < 10; ++i)
        results.push_back(std::async(std::launch::async, [this, i] { return insert(100 + i, i == 5 ? nullptr : "x"); }));
    // Polls for at most about 5000 ms until all ten writes are queued.
    for (int spin = 0; writer_->waiting() < 10 && spin < 5000; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(writer_->waiting(), 10u);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM notes"), 0);  // nothing acknowledged, nothing visible
    release.set_value();
    ASSERT_TRUE(held.get().has_value());

    for (int i = 0; i < 10; ++i) {
        Status outcome = results[i].get();
        EXPECT_EQ(outcome.has_value(), i != 5) << i;
        if (i == 5) {
            EXPECT_NE(outcome.error().message.find("NOT NULL"), std::string::npos) << outcome.error().message;
        }
    }
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM notes"), 9);
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM notes WHERE id = 105"), 0);
    EXPECT_EQ(writer_->batches(), 2u);  // the held one, then all ten together
    // Eleven writes: the held one plus all ten queued ones, the failed fifth included.
    EXPECT_EQ(writer_->writes(), 11u);
}

TEST_P(GroupCommitTest, AFailedCommitAcknowledgesNoWriteOfTheBatch) {
    // Another connection holds the write lock past the writer's busy wait.
    db_->exec("BEGIN IMMEDIATE; INSERT INTO notes (id, text) VALUES (1, 'lain')");
    Status blocked = insert(2, "dua");
    // Committing after the refused insert frees the lock again, so the retry on the last line can
    // succeed.
    db_->exec("COMMIT");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().message.find("locked"), std::string::npos) << blocked.error().message;
    // The refused write left no row behind.
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM notes WHERE id = 2"), 0);
    ASSERT_TRUE(insert(2, "dua").has_value());  // and the writer carries on
}

TEST_P(GroupCommitTest, StoppingFinishesEveryWriteHandedIn) {
    auto [release, held] = hold_writer();
    std::vector<std::future<Status>> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(std::async(std::launch::async, [this, i] { return insert(200 + i, "y"); }));
    for (int spin = 0; writer_->waiting() < 5 && spin < 5000; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Destroying the writer blocks until the held batch ends, and that only happens at release on
    // the next line, so the reset runs on its own thread.
    auto stopped = std::async(std::launch::async, [this] { writer_.reset(); });
    release.set_value();
    stopped.get();
    ASSERT_TRUE(held.get().has_value());
    // Every write handed in before the stop was still committed and acknowledged.
    for (auto& result : results) EXPECT_TRUE(result.get().has_value());
    EXPECT_EQ(db_->integer("SELECT COUNT(*) FROM notes"), 5);
}

// Names the two runs after the parameter value.
INSTANTIATE_TEST_SUITE_P(SyncedAndNot, GroupCommitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SyncedToDisk" : "CrashSafeOnly"; });
