#include "http/compression.hpp"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "common/strings.hpp"

namespace taruvo::http {

std::string GzipCompress(std::string_view data, int level) {
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

bool IsCompressibleType(std::string_view content_type) {
    std::string type = text::to_lower(content_type.substr(0, content_type.find(';')));
    return type.starts_with("text/") || type == "application/json" || type == "application/javascript" ||
           type == "image/svg+xml" || type == "application/xml" || type == "application/manifest+json";
}

bool AcceptsGzip(const Request& request) {
    auto accept = request.headers.get("Accept-Encoding");
    if (!accept) return false;
    for (const std::string& part : text::split(*accept, ',')) {
        std::string_view item = text::trim_view(part);
        std::string_view coding = text::trim_view(item.substr(0, item.find(';')));
        if (!text::iequals(coding, "gzip")) continue;
        // "gzip;q=0" means the client refuses it.
        size_t q = item.find("q=");
        if (q != std::string_view::npos && std::strtod(std::string(item.substr(q + 2)).c_str(), nullptr) <= 0.0)
            return false;
        return true;
    }
    return false;
}

}  // namespace taruvo::http
