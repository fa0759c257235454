/*
 * Turns the bytes of a text file into UTF-8 and checks whether bytes are valid UTF-8, using
 * utf8proc to read and write single characters. decode_text_file picks exactly one path, by the
 * leading byte order mark or by is_valid_utf8. Each conversion path (repaired_utf8, from_utf16,
 * from_windows_1252) puts U+FFFD wherever the input cannot be mapped, and valid UTF-8 without a
 * mark is copied unchanged. No state is kept between calls.
 */
#include "common/text_encoding.hpp"

#include <array>
#include <cstdint>

#include <utf8proc.h>

namespace taruvo::text {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
// Written in place of every byte, code unit or undefined table entry that cannot be mapped to a
// character.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 differs from Latin-1 only in 0x80..0x9F, where it has
// typographic characters instead of control codes; 0 marks the five bytes
// it leaves undefined.
constexpr std::array<char32_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98..9F
};

// Encodes one code point through utf8proc into a scratch buffer of four bytes, the most any UTF-8
// character takes, and appends only as many bytes as the encoder reports.
void append_code_point(std::string& out, char32_t code_point) {
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t written = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written));
}

// The length of the valid UTF-8 character at the start, or a negative value.
utf8proc_ssize_t character_length(std::string_view bytes) {
    // utf8proc_iterate also decodes the code point, which is discarded here; only the returned
    // length, negative for a malformed start, is used.
    utf8proc_int32_t code_point = 0;
    return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                            static_cast<utf8proc_ssize_t>(bytes.size()), &code_point);
}

// UTF-8 with each byte that starts no valid character made U+FFFD.
std::string repaired_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        utf8proc_ssize_t length = character_length(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, static_cast<size_t>(length)));
            bytes.remove_prefix(static_cast<size_t>(length));
        } else {
            append_code_point(out, kReplacement);
            // Only one byte is skipped, so the next byte gets its own chance to start a valid
            // character: two stray continuation bytes give two U+FFFD.
            bytes.remove_prefix(1);
        }
    }
    return out;
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
    auto unit_at = [&](size_t at) -> char32_t {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        // Little-endian puts the low byte first: bytes 41 00 give unit 0x0041 in that order and
        // 0x4100 big-endian.
        return static_cast<char32_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    };
    auto is_high = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto is_low = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    // The loop ends with at equal to the size for an even byte count, or one short of it when a
    // single byte is left over.
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t unit = unit_at(at);
        // A high surrogate is paired only when a full next unit exists and is a low surrogate;
        // otherwise the lone surrogate falls to the replacement branch.
        if (is_high(unit) && at + 3 < bytes.size() && is_low(unit_at(at + 2))) {
            // Example: units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(at + 2) - 0xDC00));
            at += 2;
        } else {
            append_code_point(out, is_high(unit) || is_low(unit) ? kReplacement : unit);
        }
    }
    if (at < bytes.size()) append_code_point(out, kReplacement);  // half a code unit at the end
    return out;
}

std::string from_windows_1252(std::string_view bytes) {
    std::string out;
    // Bytes from 0x80 up take two or three bytes in UTF-8, so half again the input size is
    // reserved as a first guess.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else if (byte < 0xA0) {
            char32_t mapped = kWindows1252High[byte - 0x80];
            append_code_point(out, mapped == 0 ? kReplacement : mapped);
        } else {
            append_code_point(out, byte);  // A0..FF are the Latin-1 characters
        }
    }
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        auto ascii = static_cast<unsigned char>(bytes.front()) < 0x80;
        if (ascii) {  // the common case, without a call
            bytes.remove_prefix(1);
            continue;
        }
        utf8proc_ssize_t length = character_length(bytes);
        // A non-ASCII byte that starts no valid character ends the check at once.
        if (length <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(length));
    }
    return true;
}

std::string decode_text_file(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark)) return repaired_utf8(bytes.substr(kUtf8Mark.size()));
    if (bytes.starts_with(kUtf16LittleEndianMark)) return from_utf16(bytes.substr(2), false);
    if (bytes.starts_with(kUtf16BigEndianMark)) return from_utf16(bytes.substr(2), true);
    // Windows-1252 comes last because it accepts every byte, so valid UTF-8 has to be recognised
    // before it.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return from_windows_1252(bytes);
}

}  // namespace taruvo::text
