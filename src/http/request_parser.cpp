#include "http/request_parser.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <http_parser.h>

#include <fmt/format.h>

#include "common/strings.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kMalformed = "Permintaan HTTP tidak sah.";
constexpr const char* kHeadersTooLarge = "Header permintaan terlalu besar.";
constexpr const char* kSpoolFailed = "Gagal menyimpan berkas sementara: ";
constexpr const char* kUnknownCoding = "Transfer-Encoding ini tidak didukung; kirim badan permintaan apa adanya atau chunked.";
constexpr const char* kBodyMemoryFull = "Server sedang sibuk menerima data lain, silakan coba lagi sebentar.";
// How long a client refused for lack of body memory should wait.
constexpr int kBodyMemoryRetryAfter = 5;

// An unlinked file in the system's temporary directory: it disappears with
// its last descriptor, whatever happens to the process.
int open_spool_file() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string name = (dir / "taruvo_body_XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

std::string body_too_large(size_t limit) {
    std::string amount = limit >= 1024 * 1024 ? fmt::format("{} MB", limit / (1024 * 1024))
                         : limit >= 1024      ? fmt::format("{} KB", limit / 1024)
                                              : fmt::format("{} byte", limit);
    return fmt::format("Ukuran data yang dikirim melebihi batas {} untuk permintaan ini.", amount);
}

}  // namespace

struct RequestParser::ParserState {
    http_parser parser{};
};

// http_parser calls plain C functions; each forwards to the parser object
// kept in parser->data.
struct RequestParser::Callbacks {
    static RequestParser& self(http_parser* p) { return *static_cast<RequestParser*>(p->data); }

    static int message_begin(http_parser* p) {
        RequestParser& s = self(p);
        s.current_ = Request{};
        s.url_.clear();
        s.field_.clear();
        s.value_.clear();
        s.reading_value_ = false;
        s.header_bytes_ = 0;
        s.header_count_ = 0;
        s.continue_pending_ = false;
        s.in_request_ = true;
        s.headers_done_ = false;
        s.body_received_ = 0;
        s.reservation_.release();
        s.drop_spool();
        return 0;
    }

    static int count_header_bytes(RequestParser& s, size_t n) {
        s.header_bytes_ += n;
        if (s.header_bytes_ > s.limits_.max_header_bytes) return s.fail(431, kHeadersTooLarge);
        return 0;
    }

    static int url(http_parser* p, const char* at, size_t n) {
        RequestParser& s = self(p);
        if (count_header_bytes(s, n)) return -1;
        s.url_.append(at, n);
        return 0;
    }

    static int header_field(http_parser* p, const char* at, size_t n) {
        RequestParser& s = self(p);
        if (count_header_bytes(s, n)) return -1;
        // Trailer fields of a chunked body are read and dropped: a field
        // that came after the access rules ran must never act as a header
        // (a trailing "Authorization" or "Cookie" would log the request in).
        if (s.headers_done_) return 0;
        // A name after a value begins the next header (an empty value is
        // reported too, with no bytes); otherwise the name goes on from the
        // previous read.
        if (s.reading_value_) {
            s.finish_header_pair();
            if (s.state_ == State::Failed) return -1;
        }
        s.field_.append(at, n);
        return 0;
    }

    static int header_value(http_parser* p, const char* at, size_t n) {
        RequestParser& s = self(p);
        if (count_header_bytes(s, n)) return -1;
        if (s.headers_done_) return 0;
        s.reading_value_ = true;
        s.value_.append(at, n);
        return 0;
    }

    static int headers_complete(http_parser* p) { return self(p).headers_complete(); }

    static int body(http_parser* p, const char* at, size_t n) {
        RequestParser& s = self(p);
        s.body_received_ += n;
        if (s.spooling_) return s.spool(at, n);
        return s.keep_in_memory(at, n);
    }

    static int message_complete(http_parser* p) {
        RequestParser& s = self(p);
        if (s.spooling_ && s.finish_spool() != 0) return -1;
        if (s.reservation_.bytes() > 0)
            s.current_.body_reservation = std::make_shared<BodyReservation>(std::move(s.reservation_));
        s.keep_alive_ = http_should_keep_alive(p) != 0;
        s.state_ = State::Complete;
        s.in_request_ = false;
        // Stop here: the rest of the bytes belongs to the next request, which
        // is read only after this one is answered.
        http_parser_pause(p, 1);
        return 0;
    }

    static const http_parser_settings& settings() {
        static const http_parser_settings table = [] {
            http_parser_settings t;
            http_parser_settings_init(&t);
            t.on_message_begin = message_begin;
            t.on_url = url;
            t.on_header_field = header_field;
            t.on_header_value = header_value;
            t.on_headers_complete = Callbacks::headers_complete;
            t.on_body = body;
            t.on_message_complete = message_complete;
            return t;
        }();
        return table;
    }
};

RequestParser::RequestParser(RequestLimits limits, BodyLimitFor body_limit, BodySpoolFor spool_body,
                             HeadCheck check_head, BodyBudget* budget)
    : limits_(limits),
      body_limit_(std::move(body_limit)),
      spool_body_(std::move(spool_body)),
      check_head_(std::move(check_head)),
      budget_(budget),
      reservation_(budget),
      parser_(std::make_unique<ParserState>()) {
    http_parser_init(&parser_->parser, HTTP_REQUEST);
    parser_->parser.data = this;
}

RequestParser::~RequestParser() { drop_spool(); }

void RequestParser::drop_spool() {
    if (spool_fd_ >= 0) ::close(spool_fd_);
    spool_fd_ = -1;
    spooled_bytes_ = 0;
    spooling_ = false;
}

// Appends body bytes to the spool file, opened with the first of them.
int RequestParser::spool(const char* at, size_t n) {
    if (spooled_bytes_ + n > body_limit_bytes_) return fail(413, body_too_large(body_limit_bytes_));
    if (spool_fd_ < 0 && (spool_fd_ = open_spool_file()) < 0) return fail(500, kSpoolFailed + std::string(std::strerror(errno)));
    while (n > 0) {
        ssize_t written = ::write(spool_fd_, at, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(500, kSpoolFailed + std::string(written < 0 ? std::strerror(errno) : "disk penuh"));
        at += written;
        n -= static_cast<size_t>(written);
        spooled_bytes_ += static_cast<size_t>(written);
    }
    return 0;
}

// Appends body bytes kept in memory. Chunked bodies announce no length, so
// both the route's limit and the server's body memory are checked as they grow.
int RequestParser::keep_in_memory(const char* at, size_t n) {
    const size_t size = current_.body.size();
    if (size + n > body_limit_bytes_) return fail(413, body_too_large(body_limit_bytes_));
    if (size + n > reservation_.bytes() && !reservation_.Grow(size + n - reservation_.bytes()))
        return fail(503, kBodyMemoryFull, kBodyMemoryRetryAfter);
    current_.body.append(at, n);
    return 0;
}

// Hands the spooled body to the request as a read-only mapping of its file.
int RequestParser::finish_spool() {
    const char* data = nullptr;
    if (spooled_bytes_ > 0) {
        void* mapped = ::mmap(nullptr, spooled_bytes_, PROT_READ, MAP_SHARED, spool_fd_, 0);
        if (mapped == MAP_FAILED) return fail(500, kSpoolFailed + std::string(std::strerror(errno)));
        data = static_cast<const char*>(mapped);
    }
    current_.spooled_body = std::make_shared<SpooledBody>(spool_fd_, data, spooled_bytes_);
    spool_fd_ = -1;  // the body owns it now
    spooled_bytes_ = 0;
    spooling_ = false;
    return 0;
}

int RequestParser::fail(int status, std::string message, int retry_after) {
    if (state_ != State::Failed) {
        state_ = State::Failed;
        failure_ = {status, std::move(message), retry_after};
    }
    return -1;
}

void RequestParser::finish_header_pair() {
    if (++header_count_ > limits_.max_header_count) {
        fail(431, kHeadersTooLarge);
        return;
    }
    // "Content-Length : 5" is no header name: a proxy in front may read it
    // as the length while we would not, which is how requests get smuggled.
    if (field_.find_first_of(" \t") != std::string::npos) {
        fail(400, kMalformed);
        return;
    }
    current_.headers.add(std::move(field_), std::move(value_));
    field_.clear();
    value_.clear();
    reading_value_ = false;
}

int RequestParser::headers_complete() {
    http_parser& p = parser_->parser;
    if (reading_value_ || !field_.empty()) finish_header_pair();
    if (state_ == State::Failed) return -1;

    // HTTP/1.0 and 1.1 only: a line without a version (0.9) or an HTTP/2
    // preface is not a request this server reads.
    if (p.http_major != 1) return fail(400, kMalformed);
    headers_done_ = true;
    if (check_framing() != 0) return -1;
    current_.method = http_method_str(static_cast<http_method>(p.method));
    SplitTarget(url_, current_.path, current_.raw_query);
    if (current_.path.empty() || current_.path.front() != '/') return fail(400, kMalformed);

    // The limit of the route decides before a single body byte is kept.
    body_limit_bytes_ = body_limit_ ? body_limit_(current_.method, current_.path) : 0;
    if ((p.flags & F_CONTENTLENGTH) && p.content_length > body_limit_bytes_)
        return fail(413, body_too_large(body_limit_bytes_));
    spooling_ = spool_body_ && spool_body_(current_.method, current_.path);
    const bool has_length = (p.flags & F_CONTENTLENGTH) && p.content_length > 0;
    // Whoever may not use the route is refused on the headers, before a
    // body byte is kept in memory or written to disk.
    if ((has_length || (p.flags & F_CHUNKED) || spooling_) && check_head_)
        if (auto refusal = check_head_(current_)) return fail(refusal->first, std::move(refusal->second));
    if (has_length && !spooling_) {
        if (!reservation_.Grow(static_cast<size_t>(p.content_length)))
            return fail(503, kBodyMemoryFull, kBodyMemoryRetryAfter);
        current_.body.reserve(static_cast<size_t>(p.content_length));
    }
    if (has_length || (p.flags & F_CHUNKED)) {
        auto expect = current_.headers.get("Expect");
        continue_pending_ = expect && text::iequals(text::trim_view(*expect), "100-continue");
    }
    return 0;
}

// What RFC 9112 asks of a server that may sit behind a proxy: exactly one
// Host on HTTP/1.1 (at most one on 1.0), and "chunked" as the one and final
// transfer coding. Codings we do not decode are 501, not read as something else.
int RequestParser::check_framing() {
    http_parser& p = parser_->parser;
    int hosts = 0;
    std::vector<std::string> codings;
    for (const auto& [name, value] : current_.headers.all()) {
        if (text::iequals(name, "Host")) ++hosts;
        if (!text::iequals(name, "Transfer-Encoding")) continue;
        for (const std::string& item : text::split(value, ',')) {
            std::string coding = text::to_lower(text::trim(item));
            if (!coding.empty()) codings.push_back(std::move(coding));
        }
    }
    if (hosts > 1 || (hosts == 0 && p.http_minor >= 1)) return fail(400, kMalformed);
    for (const std::string& coding : codings)
        if (coding != "chunked") return fail(501, kUnknownCoding);
    if (codings.size() > 1) return fail(400, kMalformed);
    return 0;
}

size_t RequestParser::Feed(std::string_view data) {
    // A complete request is Take()n before more is read; a failed one ends reading.
    if (state_ != State::NeedMore || data.empty()) return 0;
    http_parser& p = parser_->parser;
    size_t taken = http_parser_execute(&p, &Callbacks::settings(), data.data(), data.size());
    if (state_ != State::NeedMore) return taken;  // complete (paused) or refused by a callback
    // Protocol switches (WebSocket) are not served here.
    if (HTTP_PARSER_ERRNO(&p) != HPE_OK || p.upgrade) fail(400, kMalformed);
    return taken;
}

Request RequestParser::Take() {
    Request done = std::move(current_);
    current_ = Request{};
    state_ = State::NeedMore;
    http_parser_pause(&parser_->parser, 0);
    return done;
}

bool RequestParser::TakeContinue() {
    bool pending = continue_pending_ && in_request_ && current_.body.empty() && spooled_bytes_ == 0;
    continue_pending_ = false;
    return pending;
}

bool SplitTarget(std::string_view target, std::string& path, std::string& raw_query) {
    // Absolute form ("http://host/path") names the path after the host.
    if (target.starts_with("http://") || target.starts_with("https://")) {
        size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    size_t question = target.find('?');
    std::string_view raw_path = target.substr(0, question);
    raw_query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    path.clear();
    if (text::percent_decode(raw_path, path, false)) return true;
    path.assign(raw_path);  // a path that does not decode is looked up as sent
    return false;
}

}  // namespace taruvo::http
