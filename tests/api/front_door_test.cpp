// Routing, static pages, uploads, the error envelope and the headers every
// answer carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/db.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

// The fixture shares one server across the whole suite, so the files written in SetUpTestSuite are
// there for every test, and anything a test adds to the server's directory or database stays for
// the tests that run after it.
class FrontDoor : public SuiteServer<FrontDoor> {
protected:
    static void SetUpTestSuite() {
        // The base call comes first because server_ and its directory are used on the next lines.
        SuiteServer::SetUpTestSuite();
        // create_directories makes both uploads and uploads/snapshots in one call.
        std::filesystem::create_directories(server_->dir() + "/uploads/snapshots");
        // These exact bytes are read back and compared in
        // UploadsServedFromDiskNeverOutsideTheFolder.
        std::ofstream(server_->dir() + "/uploads/snapshots/snap_1_2_periodic.jpg") << "\xFF\xD8\xFFjpeg-bytes";
        std::ofstream(server_->dir() + "/uploads/img_1_0001.png") << "\x89PNG\r\n\x1a\nimage";
        // secret.txt sits in the server directory but outside uploads; the traversal checks search
        // every answer body for its text "outside".
        std::ofstream(server_->dir() + "/secret.txt") << "outside";
    }
};

// The `what` label goes into each failure message, so a missing header names the kind of answer
// that lacked it.
void expect_security_headers(const HttpResult& res, const std::string& what) {
    EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(res.header("X-Frame-Options"), "SAMEORIGIN") << what;
    EXPECT_EQ(res.header("X-XSS-Protection"), "1; mode=block") << what;
}

}  // namespace

// Each path, with or without a trailing slash, must answer 200 as UTF-8 HTML containing the given
// marker; an unknown non-API path such as /some/page gets the student portal page.
TEST_F(FrontDoor, PagePaths) {
    auto client = server_->Client();
    struct Case {
        const char* path;
        const char* title;
    } cases[] = {
        {"/", "Portal Siswa"},          {"/admin", "Portal Administrator"}, {"/admin/", "Portal Administrator"},
        {"/exam", "Ruang Ujian"},       {"/exam/", "Ruang Ujian"},          {"/cabang", "Portal Pengawas Wilayah"},
        {"/cabang/", "Portal Pengawas Wilayah"}, {"/monitoring", "Portal Pengawas Wilayah"},
        {"/monitoring/", "Portal Pengawas Wilayah"}, {"/some/page", "Portal Siswa"}, {"/landing/", "<title>Taruvo"},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.path);
        EXPECT_EQ(res.status, 200) << c.path;
        EXPECT_NE(res.body.find(c.title), std::string::npos) << c.path;
        EXPECT_EQ(res.header("Content-Type"), "text/html; charset=utf-8") << c.path;
    }
    // The logo is an embedded asset and must come back typed as PNG.
    auto logo = client.Get("/images/kelvane-logo.png");
    EXPECT_EQ(logo.status, 200);
    EXPECT_EQ(logo.header("Content-Type"), "image/png");
}

// Unknown API paths get a plain-text 404. A wrong method gets a 405 whose Allow header lists what
// the path does take.
TEST_F(FrontDoor, UnknownApiPathsAndWrongMethods) {
    auto client = server_->Client();
    auto missing = client.Get("/api/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");

    // The static handler takes every GET, so a wrong method that is GET is a 404.
    EXPECT_EQ(client.Get("/api/auth/login").status, 404);

    // A POST to an unknown API path is a 405, not a 404, and Allow names only GET and HEAD, the
    // methods the catch-all static handler takes.
    auto post = client.Post("/api/nothing", "{}");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, "Method Not Allowed\n");
    EXPECT_EQ(post.header("Allow"), "GET, HEAD");

    // For a real route, Allow lists the route's own POST after the static handler's GET and HEAD.
    auto wrong = client.Send("DELETE", "/api/auth/login");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.header("Allow"), "GET, HEAD, POST");
    // /api/health takes only GET and HEAD, so PUT is refused with the same Allow as an unknown
    // path.
    auto put_health = client.Put("/api/health", "{}");
    EXPECT_EQ(put_health.status, 405);
    EXPECT_EQ(put_health.header("Allow"), "GET, HEAD");
}

// HEAD must give GET's status and headers with an empty body.
TEST_F(FrontDoor, HeadAnswersLikeGetWithoutBody) {
    auto client = server_->Client();
    auto head = client.Head("/api/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.header("Content-Type"), "application/json");
    auto page = client.Head("/admin");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.empty());
    // Content-Length still gives the page's full size rather than the empty body's size, so it
    // must not be "0".
    EXPECT_NE(page.header("Content-Length"), "0");
}

// Each call goes down a different path through the server: JSON route, settings envelope, embedded
// page, embedded asset, upload from disk and its 404, router 404 and 405, missing login (401),
// malformed JSON (400), and /index.html, which is expected to redirect.
TEST_F(FrontDoor, SecurityHeadersOnEveryKindOfAnswer) {
    auto client = server_->Client();
    expect_security_headers(client.Get("/api/health"), "health");
    expect_security_headers(client.Get("/api/settings"), "envelope");
    expect_security_headers(client.Get("/"), "page");
    expect_security_headers(client.Get("/images/kelvane-logo.png"), "asset");
    expect_security_headers(client.Get("/uploads/img_1_0001.png"), "upload");
    expect_security_headers(client.Get("/uploads/none.png"), "upload 404");
    expect_security_headers(client.Get("/api/nothing"), "404");
    expect_security_headers(client.Post("/api/nothing", "{}"), "405");
    expect_security_headers(client.Post("/api/admin/settings", "{}"), "401");
    // A body of "{" is cut-off JSON, which gives the 400 case.
    expect_security_headers(client.Post("/api/auth/login", "{"), "400");
    expect_security_headers(client.Get("/index.html"), "redirect");
}

// The error envelope is compact JSON with "message" before "status", followed by exactly one
// newline.
TEST_F(FrontDoor, ErrorAnswerIsExactlyOneLine) {
    auto res = server_->Client().Post("/api/auth/login", R"({"username":"admin","password":"<salah>"})");
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, "{\"message\":\"username atau password salah\",\"status\":\"error\"}\n");
}

TEST_F(FrontDoor, UploadsServedFromDiskNeverOutsideTheFolder) {
    auto client = server_->Client();
    auto snap = client.Get("/uploads/snapshots/snap_1_2_periodic.jpg");
    EXPECT_EQ(snap.status, 200);
    EXPECT_EQ(snap.body, "\xFF\xD8\xFFjpeg-bytes");
    EXPECT_EQ(snap.header("Content-Type"), "image/jpeg");
    // Uploads are served from disk with a modification time, and the ETag from the first answer
    // sent back as If-None-Match must give 304.
    EXPECT_FALSE(snap.header("Last-Modified").empty());
    auto again = client.Get("/uploads/snapshots/snap_1_2_periodic.jpg", {{"If-None-Match", snap.header("ETag")}});
    EXPECT_EQ(again.status, 304);

    // The paths try plain, percent-encoded, nested and backslash climbs out of uploads, plus bare
    // directory listings. None may answer 200, and no body may hold the SQLite file header text or
    // secret.txt's text.
    for (const char* path : {"/uploads/../cbt.db", "/uploads/..%2fcbt.db", "/uploads/%2e%2e/cbt.db",
                             "/uploads/snapshots/../../cbt.db", "/uploads/../secret.txt", "/uploads/%2e%2e%2fsecret.txt",
                             "/uploads/snapshots/", "/uploads/", "/uploads/..\\cbt.db"}) {
        auto res = client.Get(path);
        EXPECT_NE(res.status, 200) << path;
        EXPECT_EQ(res.body.find("SQLite format"), std::string::npos) << path;
        EXPECT_EQ(res.body.find("outside"), std::string::npos) << path;
    }
}

TEST_F(FrontDoor, UploadsCannotFollowALinkOut) {
    // The link lives inside uploads but points at secret.txt outside it. create_symlink throws if
    // the link already exists, so this test assumes a fresh suite directory.
    std::filesystem::create_symlink(server_->dir() + "/secret.txt", server_->dir() + "/uploads/link.txt");
    auto res = server_->Client().Get("/uploads/link.txt");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body.find("outside"), std::string::npos);
}

TEST_F(FrontDoor, EmbeddedFilesHaveEtagsAndRanges) {
    auto client = server_->Client();
    auto page = client.Get("/admin");
    std::string etag = page.header("ETag");
    ASSERT_FALSE(etag.empty());
    // Embedded pages carry an ETag, and sending it back as If-None-Match must give 304.
    EXPECT_EQ(client.Get("/admin", {{"If-None-Match", etag}}).status, 304);
    // Range bounds are inclusive, so bytes=0-7 asks for exactly eight bytes, answered with 206.
    auto part = client.Get("/images/kelvane-logo.png", {{"Range", "bytes=0-7"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "\x89PNG\r\n\x1a\n");
}

TEST_F(FrontDoor, LargeJsonAnswersAreGzipped) {
    // A 3000-character setting makes the settings answer large enough to be compressed; the "zz_"
    // key is written with INSERT OR REPLACE, so a repeat run does not fail on the key.
    Db(server_->db_path()).exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('zz_long_text', '" +
                                std::string(3000, 'x') + "')");
    auto client = server_->Client();
    auto plain = client.Get("/api/settings");
    // Without Accept-Encoding the answer is never compressed.
    EXPECT_TRUE(plain.header("Content-Encoding").empty());
    auto zipped = client.Get("/api/settings", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(zipped.header("Content-Encoding"), "gzip");
    EXPECT_LT(zipped.body.size(), plain.body.size());
    // The decompressed body must match the plain one byte for byte.
    EXPECT_EQ(zipped.decoded_body(), plain.body);
    // Small answers stay as they are.
    EXPECT_TRUE(client.Get("/api/health", {{"Accept-Encoding", "gzip"}}).header("Content-Encoding").empty());
    // The row is removed because the server is shared by the suite. EXPECT failures do not stop
    // the test, so this line still runs after one.
    Db(server_->db_path()).exec("DELETE FROM settings WHERE key = 'zz_long_text'");
}
