// The backup archive is one format for both engines: an archive made by a
// school's server on SQLite restores into a central service on PostgreSQL
// through the administrator's route, and the central service's archive
// restores into a school's server again, pictures and all.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/multipart.hpp"
#include "support/pg_cluster.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPicture = "\x89PNG\r\n\x1a\ngambar soal";

std::unique_ptr<TestServer> started(std::map<std::string, std::string> env) {
    auto server = std::make_unique<TestServer>(TestServer::Options{std::move(env), ""});
    server->Start();
    EXPECT_TRUE(server->running()) << server->Log();
    return server;
}

HttpClient admin_of(TestServer& server) {
    auto admin = server.Client();
    EXPECT_EQ(admin.Login("admin", "guava738").status, 200);
    return admin;
}

std::string backup_of(TestServer& server) {
    auto admin = admin_of(server);
    auto archive = admin.Get("/api/admin/backup");
    EXPECT_EQ(archive.status, 200) << archive.body;
    return archive.body;
}

void restore_into(TestServer& server, const std::string& archive) {
    auto admin = admin_of(server);
    auto restored = admin.Post("/api/admin/restore",
                               MultipartFile("backup_file", "cadangan.zip", archive, "application/zip"), {},
                               kFormContentType);
    ASSERT_EQ(restored.status, 200) << restored.body;
}

// The bank and the picture of the school's data, as a server shows them.
void expect_school_data(TestServer& server) {
    auto admin = admin_of(server);
    auto banks = admin.Get("/api/admin/banks").json()["data"];
    ASSERT_EQ(banks.size(), 1u) << banks.dump();
    EXPECT_EQ(banks[0]["code"], "ARSIP1");
    EXPECT_EQ(banks[0]["title"], "Bank dari sekolah");
    EXPECT_EQ(server.Client().Get("/uploads/img_arsip.png").body, kPicture);
}

TEST(PostgresArchives, ASchoolsArchiveRestoresIntoTheCentralServiceAndBack) {
    PgCluster* cluster = PgCluster::Shared();
    if (!cluster) GTEST_SKIP() << PgCluster::UnavailableReason();

    auto school = started({});
    {
        auto admin = admin_of(*school);
        auto bank = admin.Post("/api/admin/banks", ojson{{"code", "ARSIP1"}, {"title", "Bank dari sekolah"}}.dump());
        ASSERT_EQ(bank.status, 201) << bank.body;
        write_file(fs::path(school->dir()) / "uploads" / "img_arsip.png", kPicture);
    }
    const std::string from_school = backup_of(*school);

    auto central = started({{"DATABASE_URL", cluster->NewDatabase()}});
    restore_into(*central, from_school);
    expect_school_data(*central);

    auto other_school = started({});
    restore_into(*other_school, backup_of(*central));
    expect_school_data(*other_school);
}

}  // namespace
