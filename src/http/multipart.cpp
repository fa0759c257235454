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

}  // namespace

Result<MultipartForm> MultipartForm::Parse(const Request& request) {
    std::string content_type = request.headers.value("Content-Type");
    std::string media = text::to_lower(text::trim(std::string_view(content_type).substr(0, content_type.find(';'))));
    if (media != "multipart/form-data") return fail(Error::invalid("jenis konten permintaan bukan multipart/form-data"));
    std::string boundary = param(header_params(content_type), "boundary");
    if (boundary.empty()) return fail(Error::invalid("parameter boundary tidak ada pada Content-Type"));

    std::string_view body = request.body;
    const std::string delimiter = "--" + boundary;
    const std::string separator = "\r\n" + delimiter;

    // The first delimiter may follow a preamble, which is ignored.
    size_t start = body.starts_with(delimiter) ? 0 : body.find(separator);
    if (start == std::string_view::npos) return fail(Error::invalid("isi multipart terpotong atau kosong"));
    size_t cursor = start + (start == 0 ? delimiter.size() : separator.size());

    MultipartForm form;
    while (true) {
        if (body.substr(cursor, 2) == "--") return form;  // closing delimiter
        if (body.substr(cursor, 2) != "\r\n") return fail(Error::invalid("baris pembatas multipart tidak sah"));
        cursor += 2;

        size_t header_end = body.find("\r\n\r\n", cursor);
        size_t next = body.find(separator, cursor);
        if (next == std::string_view::npos) return fail(Error::invalid("isi multipart terpotong atau kosong"));
        MultipartPart part;
        size_t content_start;
        if (body.substr(cursor, 2) == "\r\n") {  // a part without headers
            content_start = cursor + 2;
        } else {
            if (header_end == std::string_view::npos || header_end > next)
                return fail(Error::invalid("header bagian multipart tidak sah"));
            for (const std::string& line : text::split(body.substr(cursor, header_end - cursor), '\n')) {
                std::string_view header = text::trim_view(line);
                size_t colon = header.find(':');
                if (colon == std::string_view::npos) return fail(Error::invalid("header bagian multipart tidak sah"));
                std::string name = text::to_lower(text::trim(header.substr(0, colon)));
                std::string_view value = text::trim_view(header.substr(colon + 1));
                if (name == "content-disposition") {
                    auto params = header_params(value);
                    part.name = param(params, "name");
                    part.filename = param(params, "filename");
                } else if (name == "content-type") {
                    part.content_type = std::string(value);
                }
            }
            content_start = header_end + 4;
        }
        part.data = body.substr(content_start, next - content_start);
        form.parts_.push_back(std::move(part));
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
