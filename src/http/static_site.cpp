#include "http/static_site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/crypto.hpp"
#include "common/strings.hpp"
#include "http/compression.hpp"
#include "http/envelope.hpp"
#include "http/file_server.hpp"
#include "http/mime.hpp"

namespace taruvo::embedded {
const std::vector<std::pair<std::string_view, std::string_view>>& site_files();
}

namespace taruvo::http {

namespace {

constexpr const char* kUploadsPolicy = "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox";

Response not_found() { return PlainText(404, "404 page not found"); }

Response redirect(std::string location) {
    Response w;
    w.status = 301;
    w.headers.set("Location", std::move(location));
    return w;
}

bool has_dot_dot_segment(std::string_view path) {
    for (const std::string& segment : text::split(path, '/'))
        if (segment == "..") return true;
    return false;
}

// Page paths that are not files of the tree but name one of the portals.
std::optional<std::string> page_alias(std::string_view q) {
    if (q == "admin" || q == "admin/") return "/admin.html";
    if (q == "exam" || q == "exam/") return "/exam.html";
    if (q == "landing" || q == "landing/" || q == "landing/index.html" || q == "landing/download.php" ||
        q == "download.php")
        return "/landing/";
    if (q == "cabang" || q == "cabang/" || q == "cabang.html" || q == "monitoring" || q == "monitoring/")
        return "/cabang.html";
    return std::nullopt;
}

}  // namespace

StaticSite::StaticSite(const FileList& files, std::filesystem::path uploads_dir)
    : uploads_dir_(std::move(uploads_dir)) {
    for (const auto& [path, data] : files) {
        std::string key(path);
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            folders_.insert(key.substr(0, slash));
        Entry& entry = files_[key];
        entry.content_type = ContentTypeFor(key, data);
        set_content(entry, data);
    }
    folders_.insert("");
    stamp_service_worker();
}

void StaticSite::set_content(Entry& entry, std::string_view data) {
    entry.data = data;
    // Strong validator: the content's own hash, stable across restarts.
    entry.etag = fmt::format("\"{}\"", crypto::sha256_hex(data).substr(0, 32));
    entry.gzip.clear();
    if (data.size() >= kGzipMinimumSize && IsCompressibleType(entry.content_type)) {
        std::string packed = GzipCompress(data, 9);
        if (packed.size() < data.size()) entry.gzip = std::move(packed);
    }
}

void StaticSite::stamp_service_worker() {
    static constexpr std::string_view kWorker = "sw.js", kMark = "__TARUVO_BUILD__";
    auto worker = files_.find(kWorker);
    if (worker == files_.end()) return;
    std::string content(worker->second.data);
    const size_t mark = content.find(kMark);
    if (mark == std::string::npos) return;
    std::string etags;
    for (const auto& [path, entry] : files_)
        if (path != kWorker) etags += path + entry.etag;
    content.replace(mark, kMark.size(), crypto::sha256_hex(etags).substr(0, 16));
    Entry& entry = worker->second;
    entry.rewritten = std::move(content);
    set_content(entry, entry.rewritten);
}

Result<StaticSite> StaticSite::Embedded(std::filesystem::path uploads_dir) {
    const auto& files = embedded::site_files();
    bool has_index = false;
    for (const auto& [path, data] : files) has_index = has_index || path == "index.html";
    if (!has_index) return fail(Error::internal("open public/index.html: file does not exist"));
    return StaticSite(files, std::move(uploads_dir));
}

Response StaticSite::Serve(const Request& request) const {
    const std::string& p = request.path;
    std::string_view q = std::string_view(p).substr(p.starts_with('/') ? 1 : 0);

    if (q.empty()) return serve_tree_path(request, "/");
    if (auto alias = page_alias(q)) return serve_tree_path(request, *alias);
    if (q.starts_with("uploads/")) return serve_upload(request, q.substr(8));

    std::string_view lookup = q.ends_with('/') ? q.substr(0, q.size() - 1) : q;
    bool exists = files_.contains(lookup) || folders_.contains(lookup);
    if (!exists) {
        if (p.starts_with("/api/")) return not_found();
        // Page paths of the student portal that are not files show the portal.
        return serve_tree_path(request, "/");
    }
    return serve_tree_path(request, p);
}

Response StaticSite::serve_tree_path(const Request& request, const std::string& path) const {
    if (has_dot_dot_segment(path)) return PlainText(400, "invalid URL path");
    // A request for .../index.html is sent to its folder, so each page has one address.
    if (path.ends_with("/index.html")) return redirect("./");

    std::string_view relative = std::string_view(path).substr(1);
    if (relative.empty() || relative.ends_with('/') || folders_.contains(relative)) {
        std::string folder(relative);
        if (!folder.empty() && !folder.ends_with('/')) {
            // Folder without its slash: relative links inside it need the slash.
            std::string base = path.substr(path.rfind('/') + 1);
            return redirect(base + "/");
        }
        auto index = files_.find(folder + "index.html");
        if (index == files_.end()) return not_found();  // folders are not listed
        const Entry& e = index->second;
        return ServeContent(request, {e.data, nullptr, 0, e.content_type, e.etag, e.gzip, std::nullopt});
    }
    auto it = files_.find(relative);
    if (it == files_.end()) return not_found();
    const Entry& e = it->second;
    return ServeContent(request, {e.data, nullptr, 0, e.content_type, e.etag, e.gzip, std::nullopt});
}

Response StaticSite::serve_upload(const Request& request, std::string_view relative) const {
    namespace fs = std::filesystem;
    if (has_dot_dot_segment(relative) || relative.find('\0') != std::string_view::npos ||
        relative.find('\\') != std::string_view::npos)
        return PlainText(400, "invalid URL path");
    if (relative.empty() || relative.ends_with('/')) return not_found();  // folders are not listed

    std::error_code ec;
    fs::path root = fs::weakly_canonical(uploads_dir_, ec);
    if (ec) return not_found();
    fs::path target = fs::weakly_canonical(root / fs::path(std::string(relative)), ec);
    // A link inside the folder must not lead out of it either.
    std::string root_text = root.string() + "/";
    if (ec || !target.string().starts_with(root_text)) return not_found();

    // Opened once and described through the open descriptor, so what is
    // checked is what is sent even if the name changes meanwhile.
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return not_found();
    auto disk = std::make_shared<FileBody>(fd);
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return not_found();

    // The first bytes are enough to tell a type the name does not.
    char head[512];
    ssize_t head_size = ::pread(fd, head, sizeof head, 0);
    std::string_view sniff(head, head_size > 0 ? static_cast<size_t>(head_size) : 0);

    FileContent file;
    file.disk = disk;
    file.disk_size = static_cast<int64_t>(info.st_size);
    file.content_type = ContentTypeFor(target.filename().string(), sniff);
    file.etag = fmt::format("\"{:x}-{:x}\"", static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                                                 info.st_mtim.tv_nsec,
                            static_cast<int64_t>(info.st_size));
    file.last_modified = info.st_mtim.tv_sec;
    Response w = ServeContent(request, file);
    // Uploaded files are shown, never run: an SVG or HTML file opened
    // directly may not execute scripts on our origin.
    w.headers.set("Content-Security-Policy", kUploadsPolicy);
    return w;
}

}  // namespace taruvo::http
