#include "http/compression.hpp"

#include <zlib.h>

#include <algorithm>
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

namespace {

// Raw deflate (no wrapper) of `text` appended to `out`, ended with a sync
// flush: on a byte boundary, with the stream left open for what follows.
void deflate_raw_open(std::string& out, std::string_view text, int level) {
    z_stream stream{};
    // Negative window bits: raw deflate, no header and no check value.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const size_t start = out.size();
    // The bound of a finished stream, and room for a sync flush's marker.
    out.resize(start + deflateBound(&stream, static_cast<uLong>(text.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    stream.avail_out = static_cast<uInt>(out.size() - start);
    const bool done = deflate(&stream, Z_SYNC_FLUSH) == Z_OK && stream.avail_in == 0;
    out.resize(start + stream.total_out);
    deflateEnd(&stream);
    if (!done) throw std::runtime_error("deflate failed");
}

// `text` as stored (uncompressed) deflate blocks, starting on a byte
// boundary: for the few hundred bytes around a shared piece, copying costs
// far less than setting up a compressor for every answer. The last block is
// marked final when `last`; an empty text still makes one (empty) block.
void append_stored_blocks(std::string& out, std::string_view text, bool last) {
    constexpr size_t kMaxStored = 65535;
    do {
        const size_t n = std::min(text.size(), kMaxStored);
        const bool final_block = last && n == text.size();
        out.push_back(final_block ? 1 : 0);  // BFINAL, BTYPE 00, then padding to the byte
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(text.substr(0, n));
        text.remove_prefix(n);
    } while (!text.empty());
}

void append_le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t crc_of(std::string_view text) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace

DeflatePiece DeflateIndependently(std::string_view text, int level) {
    DeflatePiece piece;
    deflate_raw_open(piece.data, text, level);
    piece.data.shrink_to_fit();
    piece.crc = crc_of(text);
    piece.length = text.size();
    return piece;
}

std::string GzipAround(std::string_view before, const DeflatePiece& piece, std::string_view after) {
    // The fixed gzip header: deflate, no name, no time, made on Unix.
    static constexpr char kHeader[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    std::string out(kHeader, sizeof kHeader);
    out.reserve(sizeof kHeader + before.size() + piece.data.size() + after.size() + 64);
    append_stored_blocks(out, before, false);
    out.append(piece.data);
    append_stored_blocks(out, after, true);
    uLong crc = crc_of(before);
    crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.length));
    crc = crc32_combine(crc, crc_of(after), static_cast<z_off_t>(after.size()));
    append_le32(out, static_cast<uint32_t>(crc));
    // ISIZE: the text's length modulo 2^32.
    append_le32(out, static_cast<uint32_t>(before.size() + piece.length + after.size()));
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
