#include "http/multipart.hpp"

#include "common/strings.hpp"

namespace taruvo::http {

namespace {

// Splits `type/subtype; a=b; c="d e"` into its parameters (names lower-cased).
std::vector<std::pair<std::string, std::string>> header_params(std::string_view value) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
        size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos) break;
        std::string name = text::to_lower(text::trim(value.substr(pos, eq - pos)));
        std::string param;
        size_t cursor = eq + 1;
        if (cursor < value.size() && value[cursor] == '"') {
            ++cursor;
            while (cursor < value.size() && value[cursor] != '"') {
                if (value[cursor] == '\\' && cursor + 1 < value.size()) ++cursor;
                param.push_back(value[cursor++]);
            }
            if (cursor < value.size()) ++cursor;  // closing quote
            pos = value.find(';', cursor);
        } else {
            size_t end = value.find(';', cursor);
            param = text::trim(value.substr(cursor, end == std::string_view::npos ? std::string_view::npos : end - cursor));
            pos = end;
        }
        params.emplace_back(std::move(name), std::move(param));
    }
    return params;
}

std::string param(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name) {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

// RFC 2046 keeps a boundary within 70 characters; a longer one only makes
// every search for the delimiter slower.
constexpr size_t kMaxBoundaryLength = 70;

std::string_view media_type(std::string_view content_type) {
    return text::trim_view(content_type.substr(0, content_type.find(';')));
}

// The header lines of one part (each ended by CRLF; a bare LF is tolerated).
Status read_part_headers(std::string_view lines, MultipartPart& part) {
    while (!lines.empty()) {
        size_t end = lines.find('\n');
        std::string_view header = text::trim_view(lines.substr(0, end));
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        size_t colon = header.find(':');
        if (colon == std::string_view::npos) return fail(Error::invalid("header bagian multipart tidak sah"));
        std::string_view name = text::trim_view(header.substr(0, colon));
        std::string_view value = text::trim_view(header.substr(colon + 1));
        if (text::iequals(name, "content-disposition")) {
            auto params = header_params(value);
            part.name = param(params, "name");
            part.filename = param(params, "filename");
        } else if (text::iequals(name, "content-type")) {
            part.content_type = value;
        }
    }
    return {};
}

// One part: everything between the CRLF that ends a delimiter line and the
// CRLF that opens the next delimiter. Its headers end with an empty line; the
// empty line and the content after it may be absent altogether, so a part
// can end right after its headers, or be empty.
Result<MultipartPart> read_part(std::string_view text) {
    MultipartPart part;
    part.data = text.substr(text.size());  // empty, where the part ends
    if (text.empty()) return part;          // neither headers nor content
    if (text.starts_with("\r\n")) {        // no headers
        part.data = text.substr(2);
        return part;
    }
    std::string_view headers;
    size_t blank_line = text.find("\r\n\r\n");
    if (blank_line != std::string_view::npos) {
        headers = text.substr(0, blank_line);
        part.data = text.substr(blank_line + 4);
    } else if (text.ends_with("\r\n")) {  // headers only
        headers = text.substr(0, text.size() - 2);
    } else {
        return fail(Error::invalid("header bagian multipart tidak sah"));
    }
    if (auto read = read_part_headers(headers, part); !read) return fail(read.error());
    return part;
}

}  // namespace

bool IsMultipartFormData(std::string_view content_type) {
    return text::iequals(media_type(content_type), "multipart/form-data");
}

Result<MultipartForm> MultipartForm::Parse(const Request& request) {
    return Parse(request.headers.value("Content-Type"), request.body_view());
}

Result<MultipartForm> MultipartForm::Parse(std::string_view content_type, std::string_view body) {
    if (!IsMultipartFormData(content_type))
        return fail(Error::invalid("jenis konten permintaan bukan multipart/form-data"));
    std::string boundary = param(header_params(content_type), "boundary");
    if (boundary.empty()) return fail(Error::invalid("parameter boundary tidak ada pada Content-Type"));
    if (boundary.size() > kMaxBoundaryLength)
        return fail(Error::invalid("parameter boundary pada Content-Type terlalu panjang"));

    const std::string delimiter = "--" + boundary;
    const std::string separator = "\r\n" + delimiter;

    // The first delimiter may follow a preamble, which is ignored.
    size_t start = body.starts_with(delimiter) ? 0 : body.find(separator);
    if (start == std::string_view::npos) return fail(Error::invalid("isi multipart terpotong atau kosong"));
    size_t cursor = start + (start == 0 ? delimiter.size() : separator.size());

    MultipartForm form;
    while (true) {
        std::string_view rest = body.substr(cursor);
        if (rest.starts_with("--")) return form;  // closing delimiter
        if (!rest.starts_with("\r\n")) return fail(Error::invalid("baris pembatas multipart tidak sah"));
        if (form.parts_.size() == kMaxFormParts) return fail(Error::invalid("terlalu banyak bagian pada formulir"));
        cursor += 2;

        // The delimiter's own CRLF ends the part, so a part that is empty
        // finds it right where it starts.
        size_t next = body.find(separator, cursor);
        if (next == std::string_view::npos) return fail(Error::invalid("isi multipart terpotong atau kosong"));
        auto part = read_part(body.substr(cursor, next - cursor));
        if (!part) return fail(part.error());
        form.parts_.push_back(std::move(*part));
        cursor = next + separator.size();
    }
}

const MultipartPart* MultipartForm::File(std::string_view field) const {
    for (const auto& part : parts_)
        if (part.name == field && !part.filename.empty()) return &part;
    return nullptr;
}

std::optional<std::string> MultipartForm::Value(std::string_view field) const {
    for (const auto& part : parts_)
        if (part.name == field && part.filename.empty()) return std::string(part.data);
    return std::nullopt;
}

}  // namespace taruvo::http
