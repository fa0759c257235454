// Which archive entries a restore takes, and where they may land.
#include <gtest/gtest.h>

#include "common/backup_archive.hpp"

using namespace taruvo::backup;

TEST(BackupArchive, UploadEntriesStayInsideTheUploadsFolder) {
    using Path = std::optional<std::vector<std::string>>;
    const std::pair<std::string, Path> cases[] = {
        {"uploads/img_1_0001.png", std::vector<std::string>{"img_1_0001.png"}},
        {"uploads/snapshots/snap_1_2_x.jpg", std::vector<std::string>{"snapshots", "snap_1_2_x.jpg"}},
        {"uploads\\snapshots\\snap.jpg", std::vector<std::string>{"snapshots", "snap.jpg"}},
        {"uploads\\a/b\\c.png", std::vector<std::string>{"a", "b", "c.png"}},
        {"uploads/./a//b.png", std::vector<std::string>{"a", "b.png"}},
        {"uploads/a/../b.png", std::vector<std::string>{"b.png"}},
        {"uploads/../uploads/x.png", std::vector<std::string>{"x.png"}},
        {"uploads/", std::vector<std::string>{}},
        {"uploads/sub/", std::vector<std::string>{"sub"}},
        {"uploads/../cbt.db", std::nullopt},
        {"uploads/../../etc/x", std::nullopt},
        {"uploads\\..\\..\\etc\\x", std::nullopt},
        {"uploads/a/../../x", std::nullopt},
        {"/uploads/x.png", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../uploads/x.png", std::nullopt},
        {"uploads", std::nullopt},
        {"Uploads/x.png", std::nullopt},
        {"cbt.db", std::nullopt},
        {"backup/uploads/x.png", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(UploadEntryPath(name), expected) << name;
}

TEST(BackupArchive, DatabaseEntryIsFoundByItsBaseNameInAnyFolder) {
    for (const char* name : {"cbt.db", "backup/cbt.db", "a/b/cbt.db", "backup\\cbt.db", "uploads/cbt.db"})
        EXPECT_TRUE(IsDatabaseEntry(name)) << name;
    for (const char* name : {"cbt.db/", "cbt.db.bak", "xcbt.db", "CBT.DB", "backup/cbt.db-wal", ""})
        EXPECT_FALSE(IsDatabaseEntry(name)) << name;
}
