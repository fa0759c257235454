#pragma once
// gzip for text answers.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/types.hpp"

namespace taruvo::http {

inline constexpr size_t kGzipMinimumSize = 1024;

std::string GzipCompress(std::string_view data, int level);

// Deflate data that can stand anywhere inside a gzip stream: compressed on
// its own (it refers to nothing before it) and ended on a byte boundary
// without closing the stream, with the CRC-32 and length of its text for
// the stream's trailer. A large part of an answer that many answers share
// is compressed once this way instead of with every answer.
struct DeflatePiece {
    std::string data;
    uint32_t crc = 0;
    size_t length = 0;
};
DeflatePiece DeflateIndependently(std::string_view text, int level);
// The gzip stream of before + the piece's text + after. `before` and
// `after` are the small parts that change with every answer: they are
// carried uncompressed.
std::string GzipAround(std::string_view before, const DeflatePiece& piece, std::string_view after);
bool IsCompressibleType(std::string_view content_type);
bool AcceptsGzip(const Request& request);

}  // namespace taruvo::http
