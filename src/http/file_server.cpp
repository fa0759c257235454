/*
 * Turns one file's content, held in memory or as an open file on disk, into an HTTP response.
 * ServeContent first sets the validators and caching headers. It then checks the conditional
 * headers, a single byte range and the gzip variant, and finally serves the whole content; each
 * step that applies returns at once. FormatHTTPDate and ParseHTTPDate convert between Unix seconds
 * and the IMF-fixdate text used by Last-Modified and If-Modified-Since.
 */
#include "http/file_server.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "common/strings.hpp"
#include "common/time.hpp"
#include "http/compression.hpp"

namespace taruvo::http {

namespace {

// Index 0 is Thursday because 1 January 1970, day 0 of Unix time, was a Thursday; FormatHTTPDate
// indexes this by days since the epoch modulo 7.
constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Any comma-separated entry equal to the ETag, or "*", matches. A W/ prefix on the request side is
// dropped, so W/"abc" matches a stored "abc".
bool etag_matches(std::string_view header, std::string_view etag) {
    for (const std::string& part : text::split(header, ',')) {
        std::string_view candidate = text::trim_view(part);
        if (candidate == "*") return true;
        if (candidate.starts_with("W/")) candidate.remove_prefix(2);  // weak comparison
        if (candidate == etag) return true;
    }
    return false;
}

struct ByteRange {
    size_t start;
    size_t length;
};

// One "bytes=a-b" range. nullopt = no usable Range header (serve everything);
// a range of length 0 with start == size marks "not satisfiable".
std::optional<ByteRange> parse_range(std::string_view header, size_t size, bool& unsatisfiable) {
    // With a size of 1000, "bytes=-200" gives start 800 and length 200, and "bytes=500-" gives 500
    // and 500. "bytes=900-2000" clamps the end to 999, for a length of 100. "bytes=1000-" or
    // "bytes=-0" sets unsatisfiable. Malformed text yields nullopt with the flag false, so the
    // whole file is served.
    unsatisfiable = false;
    header = text::trim_view(header);
    if (!header.starts_with("bytes=")) return std::nullopt;
    std::string_view spec = text::trim_view(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: send the whole file
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string first(text::trim_view(spec.substr(0, dash)));
    std::string last(text::trim_view(spec.substr(dash + 1)));
    auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
    if (first.empty()) {
        if (!digits(last)) return std::nullopt;
        unsigned long long suffix = std::strtoull(last.c_str(), nullptr, 10);
        if (suffix == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        // A suffix longer than the file means the whole file, e.g. -5000 on 1000 bytes starts at
        // 0.
        if (suffix > size) suffix = size;
        return ByteRange{size - static_cast<size_t>(suffix), static_cast<size_t>(suffix)};
    }
    if (!digits(first) || (!last.empty() && !digits(last))) return std::nullopt;
    unsigned long long start = std::strtoull(first.c_str(), nullptr, 10);
    if (start >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    unsigned long long end = last.empty() ? size - 1 : std::strtoull(last.c_str(), nullptr, 10);
    if (end < start) return std::nullopt;
    if (end >= size) end = size - 1;
    return ByteRange{static_cast<size_t>(start), static_cast<size_t>(end - start + 1)};
}

// The body: a slice of the memory content, or of the file on disk.
void set_body(Response& w, const FileContent& file, size_t start, size_t length) {
    // Disk content is not copied: the range is written into the shared FileBody's offset and
    // length, and the response carries that body.
    if (file.disk) {
        file.disk->offset = static_cast<int64_t>(start);
        file.disk->length = static_cast<int64_t>(length);
        w.file = file.disk;
        return;
    }
    w.body.assign(file.data.substr(start, length));
}

}  // namespace

std::string FormatHTTPDate(int64_t unix_seconds) {
    CivilTime c = civil_from_unix(unix_seconds);
    // Floor division makes negative times land on the earlier day: -1 gives day -1 and weekday 6,
    // Wednesday 31 Dec 1969.
    int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
    int weekday = static_cast<int>(((days % 7) + 7) % 7);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[weekday], c.day, kMonths[c.month - 1], c.year,
                       c.hour, c.minute, c.second);
}

std::optional<int64_t> ParseHTTPDate(std::string_view s) {
    // Only the IMF-fixdate form that every current browser sends.
    s = text::trim_view(s);
    // Fields sit at fixed offsets in the 29-character form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT":
    // the day at 5, the month name at 8, the year at 12 and the time at 17, 20 and 23.
    if (s.size() != 29 || s.substr(25) != " GMT") return std::nullopt;
    // Returns -1 for any non-digit, which the range check below rejects.
    auto num = [&](size_t pos, size_t len) -> int {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    int day = num(5, 2), year = num(12, 4), hour = num(17, 2), minute = num(20, 2), second = num(23, 2);
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (s.substr(8, 3) == kMonths[i]) month = i + 1;
    if (day < 1 || year < 0 || hour < 0 || minute < 0 || second < 0 || month == 0) return std::nullopt;
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

Response ServeContent(const Request& request, const FileContent& file) {
    const size_t size = file.disk ? static_cast<size_t>(file.disk_size) : file.data.size();
    Response w;
    w.headers.set("Content-Type", file.content_type);
    w.headers.set("Accept-Ranges", "bytes");
    w.headers.set("Cache-Control", "no-cache");
    if (!file.etag.empty()) w.headers.set("ETag", file.etag);
    if (file.last_modified) w.headers.set("Last-Modified", FormatHTTPDate(*file.last_modified));
    if (!file.gzip_data.empty()) w.headers.set("Vary", "Accept-Encoding");

    // Conditional requests: If-None-Match wins over If-Modified-Since.
    if (auto inm = request.headers.get("If-None-Match")) {
        if (!file.etag.empty() && etag_matches(*inm, file.etag)) {
            w.status = 304;
            // A 304 carries no body, so the Content-Type set above is removed while ETag and
            // Last-Modified stay.
            w.headers.remove("Content-Type");
            return w;
        }
    } else if (auto ims = request.headers.get("If-Modified-Since"); ims && file.last_modified) {
        // The file counts as unchanged when it is no newer than the given time, so equal seconds
        // also answer 304.
        if (auto since = ParseHTTPDate(*ims); since && *file.last_modified <= *since) {
            w.status = 304;
            w.headers.remove("Content-Type");
            return w;
        }
    }

    if (auto range_header = request.headers.get("Range")) {
        bool unsatisfiable = false;
        auto range = parse_range(*range_header, size, unsatisfiable);
        if (unsatisfiable) {
            w.status = 416;
            w.headers.set("Content-Range", fmt::format("bytes */{}", size));
            w.headers.set("Content-Type", "text/plain; charset=utf-8");
            w.body = "invalid range: failed to overlap\n";
            return w;
        }
        // Ranges are cut from the uncompressed content, so a 206 never uses the gzip variant.
        if (range) {
            w.status = 206;
            w.headers.set("Content-Range", fmt::format("bytes {}-{}/{}", range->start,
                                                       range->start + range->length - 1, size));
            set_body(w, file, range->start, range->length);
            return w;
        }
    }

    if (!file.gzip_data.empty() && AcceptsGzip(request)) {
        w.headers.set("Content-Encoding", "gzip");
        w.body.assign(file.gzip_data);
        return w;
    }
    set_body(w, file, 0, size);
    return w;
}

}  // namespace taruvo::http
