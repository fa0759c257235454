// The database side of a restore, on real files: the copy into a live
// database that a pool keeps open, and the pool's renewal afterwards.
#include <gtest/gtest.h>

#include <fstream>

#include "storage/sqlite/backup.hpp"
#include "storage/sqlite/database.hpp"
#include "support/db.hpp"
#include "support/test_server.hpp"

using namespace taruvo;

namespace {

class RestoreDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/taruvo-restore-db-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto pool = storage::sqlite::InitDB(live(), 2000, 2);
        ASSERT_TRUE(pool.has_value());
        pool_ = *pool;
        test::Db(live()).exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('alt')");
    }
    void TearDown() override {
        (void)pool_->close();
        test::RemoveTree(dir_);
    }
    std::string live() const { return dir_ + "/cbt.db"; }

    std::string dir_;
    std::shared_ptr<storage::sqlite::Pool> pool_;
};

}  // namespace

// Statements the pool prepared for the old tables are not used again: a
// "SELECT *" prepared before the copy would still count the old columns.
TEST_F(RestoreDatabase, CopyIsSeenAtOnceAndRenewedConnectionsPrepareAfresh) {
    {
        auto lease = pool_->acquire(Context(std::chrono::seconds(5)));
        ASSERT_TRUE(lease.has_value());
        auto& stmt = lease->prepare("SELECT * FROM t");
        ASSERT_TRUE(stmt.executeStep());
        EXPECT_EQ(stmt.getColumnCount(), 1);
    }
    auto held = pool_->acquire(Context(std::chrono::seconds(5)));  // leased across the restore
    ASSERT_TRUE(held.has_value());

    const std::string restored = dir_ + "/restored.db";
    test::Db(restored).exec("CREATE TABLE t (a TEXT, b TEXT); INSERT INTO t VALUES ('neu', 'zwei')");
    ASSERT_TRUE(storage::sqlite::ReplaceLiveContent(live(), restored, 2000, std::chrono::seconds(5)).has_value());
    pool_->renew();
    EXPECT_EQ(pool_->stats().idle, 0);
    EXPECT_EQ(pool_->stats().open, 1);
    held = std::unexpected(Error::internal("given back"));  // returns the old connection, which is closed
    EXPECT_EQ(pool_->stats().open, 0);

    auto lease = pool_->acquire(Context(std::chrono::seconds(5)));
    ASSERT_TRUE(lease.has_value());
    auto& stmt = lease->prepare("SELECT * FROM t");
    ASSERT_TRUE(stmt.executeStep());
    ASSERT_EQ(stmt.getColumnCount(), 2);
    EXPECT_EQ(stmt.getColumn(0).getString(), "neu");
    EXPECT_EQ(stmt.getColumn(1).getString(), "zwei");
}

// A text file, or a file that is not whole, never reaches the live database.
TEST_F(RestoreDatabase, FileThatIsNotADatabaseChangesNothing) {
    const std::string text = dir_ + "/text.db";
    std::ofstream(text) << "ini hanya teks, bukan database SQLite\n";
    auto prepared = storage::sqlite::PrepareRestored(text, live(), 2000, storage::sqlite::EmbeddedSchema(), {}, {});
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().message, "file is not a database");
    EXPECT_FALSE(storage::sqlite::ReplaceLiveContent(live(), text, 2000, std::chrono::seconds(1)).has_value());
    EXPECT_EQ(test::Db(live()).text("SELECT a FROM t"), "alt");
    EXPECT_EQ(test::Db(live()).text("PRAGMA integrity_check"), "ok");
}
