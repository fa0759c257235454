#include <gtest/gtest.h>

#include "http/multipart.hpp"

using namespace taruvo::http;

namespace {
Request multipart(const std::string& content_type, const std::string& body) {
    Request r;
    r.method = "POST";
    r.headers.add("Content-Type", content_type);
    r.body = body;
    return r;
}
}  // namespace

TEST(Multipart, FilesAndValues) {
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
    EXPECT_EQ(image->data, "\x89PNG\r\n\r\nbody--with--dashes");
    EXPECT_EQ(form->File("title"), nullptr);  // a plain field is not a file
    EXPECT_FALSE(form->Value("image").has_value());
}

TEST(Multipart, QuotedBoundaryAndEmptyFile) {
    Request r = multipart("Multipart/Form-Data; boundary=\"a b\"",
                          "--a b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.gif\"\r\n\r\n\r\n--a b--");
    auto form = MultipartForm::Parse(r);
    ASSERT_TRUE(form.has_value()) << form.error().message;
    ASSERT_NE(form->File("file"), nullptr);
    EXPECT_EQ(form->File("file")->data, "");
}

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
