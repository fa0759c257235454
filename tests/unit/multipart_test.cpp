/*
 * Checks how a multipart/form-data request body is split into named parts. The boundary comes from
 * the Content-Type header, and each part between delimiters gets its headers, name, optional
 * filename and raw data. Value returns plain fields and File returns parts that carry a filename.
 * Bodies that are malformed, have more than kMaxFormParts parts, or use a boundary longer than 70
 * characters are refused. IsMultipartFormData recognises the media type without regard to case.
 */
#include <gtest/gtest.h>

#include "http/multipart.hpp"

using namespace taruvo::http;

namespace {
// Builds a POST request whose only header is Content-Type, so the parser sees nothing else.
Request multipart(const std::string& content_type, const std::string& body) {
    Request r;
    r.method = "POST";
    r.headers.add("Content-Type", content_type);
    r.body = body;
    return r;
}
}  // namespace

TEST(Multipart, FilesAndValues) {
    // The preamble before the first delimiter is skipped. The filename holds an escaped quote and
    // a semicolon. The image data holds CRLFs and "--" runs, which must not end the part, because
    // a part ends only at CRLF, "--" and then the full boundary.
    Request r = multipart("multipart/form-data; boundary=----XyZ",
                          "preamble\r\n------XyZ\r\n"
                          "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
                          "Bank IPA\r\n"
                          "------XyZ\r\n"
                          "Content-Disposition: form-data; name=\"image\"; filename=\"fo\\\"to;1.PNG\"\r\n"
                          "Content-Type: image/png\r\n\r\n"
                          "\x89PNG\r\n\r\nbody--with--dashes\r\n"
                          "------XyZ--\r\n");
    auto form = MultipartForm::Parse(r);
    ASSERT_TRUE(form.has_value()) << form.error().message;
    EXPECT_EQ(form->Value("title"), "Bank IPA");
    const MultipartPart* image = form->File("image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->filename, "fo\"to;1.PNG");
    EXPECT_EQ(image->content_type, "image/png");
    // The CRLF in front of the closing delimiter belongs to the delimiter, not to the file data.
    EXPECT_EQ(image->data, "\x89PNG\r\n\r\nbody--with--dashes");
    // File answers only for parts that carry a filename. Value in turn has nothing for such a
    // part.
    EXPECT_EQ(form->File("title"), nullptr);  // a plain field is not a file
    EXPECT_FALSE(form->Value("image").has_value());
}

TEST(Multipart, QuotedBoundaryAndEmptyFile) {
    // The media type is matched in mixed case and the boundary is quoted and contains a space. The
    // blank line after the headers is followed directly by the CRLF of the closing delimiter, so
    // the file is present but empty.
    Request r = multipart("Multipart/Form-Data; boundary=\"a b\"",
                          "--a b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.gif\"\r\n\r\n\r\n--a b--");
    auto form = MultipartForm::Parse(r);
    ASSERT_TRUE(form.has_value()) << form.error().message;
    ASSERT_NE(form->File("file"), nullptr);
    EXPECT_EQ(form->File("file")->data, "");
}

// Refused in turn are: a type that is not multipart; no boundary parameter; an empty body; no
// closing delimiter; junk right after a delimiter; and a header line without a colon.
TEST(Multipart, MalformedBodiesAreRefused) {
    struct Case {
        std::string content_type;
        std::string body;
    } cases[] = {
        {"application/json", "{}"},
        {"multipart/form-data", "--x\r\n\r\n--x--"},
        {"multipart/form-data; boundary=x", ""},
        {"multipart/form-data; boundary=x", "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end"},
        {"multipart/form-data; boundary=x", "--xjunk\r\n"},
        {"multipart/form-data; boundary=x", "--x\r\nbroken header line\r\n\r\nv\r\n--x--"},
    };
    for (const auto& c : cases) EXPECT_FALSE(MultipartForm::Parse(multipart(c.content_type, c.body)).has_value()) << c.body;
}

TEST(Multipart, PartsWithoutContentEndAtTheDelimiter) {
    // A part's content is optional: its headers (or nothing at all) may be
    // followed directly by the CRLF that opens the next delimiter.
    struct Case {
        std::string body;
        std::vector<std::pair<std::string, std::string>> parts;  // name, content
    } cases[] = {
        {"--x\r\n\r\n--x--", {{"", ""}}},
        {"--x\r\n\r\n\r\n--x--", {{"", ""}}},
        {"--x\r\n\r\nisi\r\n--x--", {{"", "isi"}}},
        {"--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--x--", {{"a", ""}}},
        {"--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n--x--", {{"a", ""}}},
        {"--x\r\n\r\n--x\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nv\r\n--x--", {{"", ""}, {"b", "v"}}},
        {"--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--x\r\n\r\n--x--", {{"a", ""}, {"", ""}}},
    };
    for (const auto& c : cases) {
        Request r = multipart("multipart/form-data; boundary=x", c.body);
        auto form = MultipartForm::Parse(r);
        ASSERT_TRUE(form.has_value()) << c.body << ": " << form.error().message;
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto& part : form->parts()) parts.emplace_back(part.name, std::string(part.data));
        EXPECT_EQ(parts, c.parts) << c.body;
    }
}

// Exactly kMaxFormParts parts are accepted. Both kMaxFormParts + 1 named parts and 100000
// headerless empty parts are refused with the same message, so parts without headers count against
// the limit too.
TEST(Multipart, MoreThanAFormsPartsAreRefused) {
    auto body_of = [](size_t parts) {
        std::string body;
        for (size_t i = 0; i < parts; ++i) body += "--x\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
        return body + "--x--\r\n";
    };
    Request r = multipart("multipart/form-data; boundary=x", body_of(kMaxFormParts));
    auto most = MultipartForm::Parse(r);
    ASSERT_TRUE(most.has_value()) << most.error().message;
    EXPECT_EQ(most->parts().size(), kMaxFormParts);

    // Each "\r\n--x\r\n" repeat closes one empty part and opens the next.
    for (const std::string& body : {body_of(kMaxFormParts + 1), std::string("--x\r\n") + [] {
                                        std::string empty_parts;  // thousands of tiny parts without headers
                                        for (int i = 0; i < 100000; ++i) empty_parts += "\r\n--x\r\n";
                                        return empty_parts;
                                    }() + "\r\n--x--"}) {
        Request many = multipart("multipart/form-data; boundary=x", body);
        auto form = MultipartForm::Parse(many);
        ASSERT_FALSE(form.has_value());
        EXPECT_EQ(form.error().message, "terlalu banyak bagian pada formulir");
    }
}

// A 70-character boundary parses, while a 71-character one makes the whole form fail.
TEST(Multipart, BoundaryIsAtMostSeventyCharacters) {
    for (size_t length : {size_t{70}, size_t{71}}) {
        std::string boundary(length, 'b');
        auto form = MultipartForm::Parse("multipart/form-data; boundary=" + boundary,
                                         "--" + boundary + "\r\n\r\nisi\r\n--" + boundary + "--");
        EXPECT_EQ(form.has_value(), length == 70) << length;
    }
}

// The media type is the text before any ';', trimmed of spaces and tabs and compared without
// regard to case. A boundary is not needed to recognise it. A longer type such as "form-datax"
// does not count, and neither does a parameter value that merely mentions the type.
TEST(Multipart, MediaTypeIsReadWithoutRegardToCase) {
    struct Case {
        std::string content_type;
        bool is_form;
    } cases[] = {
        {"multipart/form-data; boundary=b", true},
        {"Multipart/Form-Data; boundary=b", true},
        {"MULTIPART/FORM-DATA", true},
        {"  multipart/form-data  ;boundary=b", true},
        {"multipart/form-data\t; boundary=b", true},
        {"application/json", false},
        {"application/json; x=multipart/form-data", false},
        {"multipart/form-datax; boundary=b", false},
        {"multipart/mixed; boundary=b", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMultipartFormData(c.content_type), c.is_form) << c.content_type;
}
