#pragma once
// What a browser does with a gzip answer: inflate the whole stream, checking
// its CRC-32 and length. A stream that is cut off, corrupt or followed by
// more bytes throws.
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace taruvo::test {

inline std::string gunzip(const std::string& gzip) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    std::string out;
    char piece[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(piece, sizeof piece - stream.avail_out);
    }
    const uInt left = stream.avail_in;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || left != 0) throw std::runtime_error("not one whole gzip stream");
    return out;
}

}  // namespace taruvo::test
