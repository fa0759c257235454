// multipart/form-data bodies as the upload handlers read them. The first
// byte chooses the Content-Type: odd takes it from the input (up to the
// first newline), even uses a fixed one, so both the header reading and the
// body reading are explored.
#include <string>
#include <string_view>

#include "fuzz_targets.hpp"
#include "http/multipart.hpp"

namespace taruvo::fuzz {

namespace {

constexpr std::string_view kFixedContentType = "multipart/form-data; boundary=XyZ";
constexpr std::string_view kFixedSeparator = "\r\n--XyZ";

bool inside(std::string_view piece, std::string_view whole) {
    return piece.data() >= whole.data() && piece.data() + piece.size() <= whole.data() + whole.size();
}

}  // namespace

void Multipart(const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view content_type = kFixedContentType;
    std::string_view body = input;
    if (data[0] & 1) {
        size_t newline = input.find('\n');
        content_type = input.substr(0, newline);
        body = newline == std::string_view::npos ? input.substr(input.size()) : input.substr(newline + 1);
    }

    auto form = http::MultipartForm::Parse(content_type, body);
    if (!form) {
        FUZZ_CHECK(!form.error().message.empty());
        return;
    }
    FUZZ_CHECK(http::IsMultipartFormData(content_type));
    FUZZ_CHECK(form->parts().size() <= http::kMaxFormParts);
    const char* previous_end = body.data();
    for (const http::MultipartPart& part : form->parts()) {
        // Parts are views into the body, in order, never overlapping.
        FUZZ_CHECK(inside(part.data, body) && (part.content_type.empty() || inside(part.content_type, body)));
        FUZZ_CHECK(part.data.data() >= previous_end);
        previous_end = part.data.data() + part.data.size();
        // A part never runs over the delimiter that ends it.
        if (content_type == kFixedContentType) FUZZ_CHECK(part.data.find(kFixedSeparator) == std::string_view::npos);
        form->File(part.name);
        form->Value(part.name);
    }
    form->File("snapshot");
    form->Value("session_id");
}

}  // namespace taruvo::fuzz

FUZZ_ENTRY_POINT(taruvo::fuzz::Multipart)
