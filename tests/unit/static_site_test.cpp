/*
 * Tests StaticSite, which answers GET requests from an in-memory list of site files plus an
 * uploads directory. The helper get builds a Request with the chosen headers and passes it to
 * Serve, so each test reads only the returned status, headers and body. The tests cover page
 * aliases and the fallback to the student page, redirects, and content types with ETag
 * revalidation. They also cover gzip negotiation, byte ranges, HTTP dates and the build stamp
 * written into the service worker.
 */
#include <gtest/gtest.h>

#include "http/file_server.hpp"
#include "http/static_site.hpp"

using namespace taruvo::http;

namespace {
// Four thousand repeats of one letter compress well, so the gzip test can expect a smaller body,
// and they leave room for the range tests.
const std::string kBigCss(4000, 'a');

StaticSite make_site() {
    // Built once and shared by every site. The uploads directory does not exist, so only these
    // files can answer.
    static const StaticSite::FileList files = {
        {"index.html", "<!DOCTYPE html><title>siswa</title>"},
        {"admin.html", "<!DOCTYPE html><title>admin</title>"},
        {"exam.html", "<!DOCTYPE html><title>exam</title>"},
        {"cabang.html", "<!DOCTYPE html><title>cabang</title>"},
        {"landing/index.html", "<!DOCTYPE html><title>landing</title>"},
        {"css/app.css", kBigCss},
        {"images/logo.png", "\x89PNG\r\n\x1a\nxxxx"},
    };
    return StaticSite(files, "/nonexistent-uploads");
}

Response get(const StaticSite& site, std::string path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request r;
    r.method = "GET";
    r.path = std::move(path);
    for (auto& [k, v] : headers) r.headers.add(k, v);
    return site.Serve(r);
}
}  // namespace

// Page names answer with or without .html or a trailing slash; /monitoring serves the cabang page
// and /download.php the landing page. Other paths, even a missing image, fall back to the student
// page, while /api/ paths get a plain-text 404.
TEST(StaticSite, PagePathsAndFallbacks) {
    StaticSite site = make_site();
    struct Case {
        const char* path;
        int status;
        const char* body_contains;
    } cases[] = {
        {"/", 200, "siswa"},           {"/admin", 200, "admin"},         {"/admin/", 200, "admin"},
        {"/exam", 200, "exam"},        {"/cabang/", 200, "cabang"},      {"/monitoring", 200, "cabang"},
        {"/cabang.html", 200, "cabang"}, {"/landing", 200, "landing"},   {"/download.php", 200, "landing"},
        {"/some/page", 200, "siswa"},  {"/api/nothing", 404, "404 page not found\n"},
        {"/css/app.css", 200, "aaaa"}, {"/images/missing.png", 200, "siswa"},
    };
    for (const auto& c : cases) {
        Response w = get(site, c.path);
        EXPECT_EQ(w.status, c.status) << c.path;
        EXPECT_NE(w.body.find(c.body_contains), std::string::npos) << c.path;
    }
}

// Redirect targets are relative: /index.html goes to ./ and a bare folder gets its slash added.
TEST(StaticSite, RedirectsIndexAndBareFolders) {
    StaticSite site = make_site();
    Response index = get(site, "/index.html");
    EXPECT_EQ(index.status, 301);
    EXPECT_EQ(index.headers.value("Location"), "./");
    Response folder = get(site, "/css");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.headers.value("Location"), "css/");
    EXPECT_EQ(get(site, "/css/").status, 404);  // no listing
}

TEST(StaticSite, ContentTypeEtagAndConditional) {
    StaticSite site = make_site();
    Response first = get(site, "/images/logo.png");
    EXPECT_EQ(first.headers.value("Content-Type"), "image/png");
    std::string etag = first.headers.value("ETag");
    ASSERT_FALSE(etag.empty());
    // Sending back the ETag just received yields 304 with no body; any other tag gets the full
    // file.
    Response again = get(site, "/images/logo.png", {{"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(get(site, "/images/logo.png", {{"If-None-Match", "\"other\""}}).status, 200);
}

TEST(StaticSite, GzipVariantAndRanges) {
    StaticSite site = make_site();
    // Offered gzip is used; q=0 refuses it, so the plain file comes back.
    Response zipped = get(site, "/css/app.css", {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_EQ(zipped.headers.value("Content-Encoding"), "gzip");
    EXPECT_LT(zipped.body.size(), kBigCss.size());
    EXPECT_EQ(get(site, "/css/app.css", {{"Accept-Encoding", "gzip;q=0"}}).body, kBigCss);

    // A range is cut from the uncompressed file even when gzip is offered: bytes 10 to 19
    // inclusive are ten bytes out of 4000.
    Response part = get(site, "/css/app.css", {{"Range", "bytes=10-19"}, {"Accept-Encoding", "gzip"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, std::string(10, 'a'));
    EXPECT_EQ(part.headers.value("Content-Range"), "bytes 10-19/4000");
    // A suffix range takes the last five bytes, and a start past the 4000-byte end gets 416.
    EXPECT_EQ(get(site, "/css/app.css", {{"Range", "bytes=-5"}}).body.size(), 5u);
    EXPECT_EQ(get(site, "/css/app.css", {{"Range", "bytes=5000-"}}).status, 416);
}

TEST(HttpDate, RoundTrip) {
    // The same instant as in the time tests, converted in both directions; text that is no HTTP
    // date gives no value.
    EXPECT_EQ(FormatHTTPDate(1772414100), "Mon, 02 Mar 2026 01:15:00 GMT");
    EXPECT_EQ(ParseHTTPDate("Mon, 02 Mar 2026 01:15:00 GMT"), 1772414100);
    EXPECT_FALSE(ParseHTTPDate("yesterday").has_value());
}

// The player's service worker names its cache after the build: the site's
// files decide it, so any changed file makes a new cache and the worker
// itself changes with it (browsers then install it afresh).
TEST(StaticSite, ServiceWorkerCarriesTheBuildOfTheOtherFiles) {
    // The worker holds a placeholder, padded with 2000 spaces, that the site replaces with its
    // build.
    const std::string worker = "const BUILD = '__TARUVO_BUILD__';\n" + std::string(2000, ' ');
    // Builds a site whose only variable file is the exam page, and returns the build stamped into
    // sw.js with that response's ETag.
    auto build_of = [&](std::string_view page) {
        StaticSite::FileList files = {{"index.html", "<!DOCTYPE html>"}, {"exam.html", page}, {"sw.js", worker}};
        StaticSite site(files, "/nonexistent-uploads");
        Response w = get(site, "/sw.js", {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.headers.value("Content-Encoding"), "gzip");  // the stamped text, compressed afresh
        Response plain = get(site, "/sw.js");
        EXPECT_EQ(plain.body.find("__TARUVO_BUILD__"), std::string::npos);
        // Nine is the length of BUILD = ' so the build runs from there to the next quote.
        const size_t at = plain.body.find("BUILD = '") + 9;
        return std::make_pair(plain.body.substr(at, plain.body.find('\'', at) - at), plain.headers.value("ETag"));
    };
    auto [first, first_etag] = build_of("<title>ujian</title>");
    auto [same, same_etag] = build_of("<title>ujian</title>");
    auto [changed, changed_etag] = build_of("<title>ujian baru</title>");
    // The build is 16 characters long. The same files give the same build and ETag, and a changed
    // exam page changes both.
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first, same);
    EXPECT_EQ(first_etag, same_etag);
    EXPECT_NE(first, changed);
    EXPECT_NE(first_etag, changed_etag);
}
