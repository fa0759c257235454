/*
 * Picks a response content type for a file. It first looks up the base name's last extension,
 * lower-cased, in a fixed table, and otherwise guesses from the first 512 bytes of the content.
 * The table is built once, on first use.
 */
#include "http/mime.hpp"

#include <map>

#include "common/strings.hpp"

namespace taruvo::http {

namespace {
const std::map<std::string, std::string, std::less<>>& by_extension() {
    static const std::map<std::string, std::string, std::less<>> types = {
        {".html", "text/html; charset=utf-8"},    {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},      {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".map", "application/json"},             {".txt", "text/plain; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},      {".xml", "text/xml; charset=utf-8"},
        {".svg", "image/svg+xml"},                {".png", "image/png"},
        {".jpg", "image/jpeg"},                   {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                    {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},     {".bmp", "image/bmp"},
        {".woff", "font/woff"},                   {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},                     {".otf", "font/otf"},
        {".eot", "application/vnd.ms-fontobject"}, {".pdf", "application/pdf"},
        {".zip", "application/zip"},              {".webmanifest", "application/manifest+json"},
        {".mp3", "audio/mpeg"},                   {".mp4", "video/mp4"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    return types;
}

std::string sniff(std::string_view content) {
    // substr clamps the length, so shorter content, even empty, is examined whole; empty content
    // falls through to text/plain.
    std::string_view head = content.substr(0, 512);
    std::string_view trimmed = text::trim_view(head);
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
    if (head.starts_with("%PDF-")) return "application/pdf";
    // Binary signatures are tested on the raw head; only the HTML test skips leading whitespace
    // and ignores case, over 14 characters, the length of "<!doctype html".
    std::string lower = text::to_lower(trimmed.substr(0, 14));
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return "text/html; charset=utf-8";
    // Any control byte other than line feed, carriage return, tab or form feed marks the content
    // as binary; bytes of 0x80 and above, as in UTF-8 text, do not.
    for (unsigned char c : head)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return "application/octet-stream";
    return "text/plain; charset=utf-8";
}
}  // namespace

std::string ContentTypeFor(std::string_view file_name, std::string_view content) {
    // The extension comes from the last path segment only, so a dot in a directory name is
    // ignored; "archive.tar.gz" looks up ".gz", which misses the table and falls back to sniffing.
    size_t slash = file_name.rfind('/');
    std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        auto it = by_extension().find(text::to_lower(base.substr(dot)));
        if (it != by_extension().end()) return it->second;
    }
    return sniff(content);
}

}  // namespace taruvo::http
