#pragma once
// The web site built into the executable, and the uploads folder on disk.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "http/types.hpp"

namespace taruvo::http {

class StaticSite {
public:
    using FileList = std::vector<std::pair<std::string_view, std::string_view>>;

    // files: paths relative to the site root ("index.html", "css/app.css").
    StaticSite(const FileList& files, std::filesystem::path uploads_dir);
    // Moved only: a rewritten file's content lives in its entry, and a
    // moved map keeps its entries where they are.
    StaticSite(StaticSite&&) = default;
    StaticSite(const StaticSite&) = delete;
    StaticSite& operator=(const StaticSite&) = delete;

    // The site stored in this executable; fails when it has no index page.
    static Result<StaticSite> Embedded(std::filesystem::path uploads_dir);

    // Answers a GET or HEAD that no API route took.
    Response Serve(const Request& request) const;

private:
    struct Entry {
        std::string_view data;
        std::string content_type;
        std::string etag;
        std::string gzip;
        std::string rewritten;  // the content when it differs from the embedded bytes (data points here)
    };

    static void set_content(Entry& entry, std::string_view data);
    // Writes the site's build (a digest of every other file) into the
    // player's service worker, so each build keeps its files apart.
    void stamp_service_worker();

    Response serve_tree_path(const Request& request, const std::string& path) const;
    Response serve_upload(const Request& request, std::string_view relative) const;

    std::map<std::string, Entry, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;
    std::filesystem::path uploads_dir_;
};

}  // namespace taruvo::http
