// Picture uploads for questions and settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/multipart.hpp"
#include "support/suite_server.hpp"
#include "support/test_server.hpp"

using namespace taruvo::test;

namespace {

std::string multipart_body(const std::string& boundary, const std::string& field, const std::string& filename,
                           const std::string& data) {
    // The declared part type is always application/octet-stream, so in these tests only the field
    // name, the filename and the data vary.
    return MultipartFile(field, filename, data, "application/octet-stream", boundary);
}

class Uploads : public SuiteServer<Uploads> {
protected:
    void SetUp() override {
        // Each test gets a fresh admin client from the suite's Admin() helper, and upload() posts
        // through it.
        admin_ = std::make_unique<HttpClient>(Admin());
    }
    HttpResult upload(const std::string& field, const std::string& filename, const std::string& data) {
        // The boundary given to MultipartFile must equal the one in the Content-Type header, or
        // the server cannot split the parts.
        return admin_->Post("/api/admin/uploads", multipart_body("b0undary", field, filename, data), {},
                            "multipart/form-data; boundary=b0undary");
    }
    std::unique_ptr<HttpClient> admin_;
};

}  // namespace

TEST_F(Uploads, StoresUnderGeneratedNameAndServesIt) {
    // The 8 leading bytes are the PNG signature, followed by 3000 filler bytes that must come back
    // unchanged.
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x01');
    auto res = upload("image", "Foto.JPG", bytes);
    ASSERT_EQ(res.status, 200) << res.body;
    auto body = res.json();
    std::vector<std::string> keys;
    for (auto& [k, v] : body.items()) keys.push_back(k);
    // Compares keys in order, so the response must list exactly these four fields in this
    // sequence.
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "message", "url", "filename"}));
    EXPECT_EQ(body["message"], "Gambar berhasil diunggah");
    std::string filename = body["filename"];
    // The stored name keeps nothing of the client's "Foto" and lowercases the extension:
    // "Foto.JPG" becomes img_, ten digits, an underscore, four digits, then .jpg.
    EXPECT_TRUE(std::regex_match(filename, std::regex(R"(img_\d{10}_\d{4}\.jpg)"))) << filename;
    EXPECT_EQ(body["url"], "/uploads/" + filename);

    auto served = server_->Client().Get(body["url"].get<std::string>());
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, bytes);
    // The uploads folder must not be writable by other users.
    auto mode = std::filesystem::status(server_->dir() + "/uploads").permissions();
    EXPECT_EQ(mode & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

TEST_F(Uploads, FieldNamesAndExtensions) {
    struct Case {
        std::string field, filename;
        int status;
        std::string message;
    } cases[] = {
        {"file", "diagram.svg", 200, "Gambar berhasil diunggah"},
        {"image", "a.b.WEBP", 200, "Gambar berhasil diunggah"},
        {"image", "anim.gif", 200, "Gambar berhasil diunggah"},
        {"image", "gambar.bmp", 400, "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG"},
        {"image", "tanpatitik", 400, "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG"},
        {"image", "folder.png/berkas", 400, "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG"},
        {"lampiran", "x.png", 400, "Pilih berkas gambar yang ingin diunggah"},
    };
    // Only the text after the last dot counts, and case is ignored, so a.b.WEBP passes.
    // folder.png/berkas fails because "png/berkas" follows its last dot. Both "file" and "image"
    // are accepted as field names, and any other field name is refused.
    for (const auto& c : cases) {
        auto res = upload(c.field, c.filename, "data");
        EXPECT_EQ(res.status, c.status) << c.filename;
        EXPECT_EQ(res.json()["message"], c.message) << c.filename;
    }
}

TEST_F(Uploads, ClientNameNeverChoosesThePath) {
    // The traversal name still ends in .png, so it is accepted but stored under a generated name
    // inside uploads.
    auto res = upload("image", "../../../cbt.db.png", "not a database");
    ASSERT_EQ(res.status, 200);
    std::string filename = res.json()["filename"];
    EXPECT_TRUE(std::filesystem::exists(server_->dir() + "/uploads/" + filename));
    // No file appears in the server folder under the name the client sent.
    EXPECT_FALSE(std::filesystem::exists(server_->dir() + "/cbt.db.png"));
    EXPECT_EQ(filename.find(".."), std::string::npos);
}

TEST_F(Uploads, ManyUploadsInOneSecondNeverOverwrite) {
    std::set<std::string> names;
    // The 40 uploads run back to back and must all receive distinct names, even when they are made
    // within one second.
    for (int i = 0; i < 40; ++i) {
        auto res = upload("image", "x.png", "file-" + std::to_string(i));
        ASSERT_EQ(res.status, 200);
        names.insert(res.json()["filename"].get<std::string>());
    }
    EXPECT_EQ(names.size(), 40u);
}

TEST_F(Uploads, NotAMultipartForm) {
    // A body that is not a multipart form is refused with 400, and the message starts with the
    // upload parse failure text.
    auto json = admin_->Post("/api/admin/uploads", "{}");
    EXPECT_EQ(json.status, 400);
    EXPECT_TRUE(json.json()["message"].get<std::string>().starts_with("Gagal memproses file upload: ")) << json.body;
    // This part never reaches a closing boundary, so parsing fails even though headers and data
    // are present.
    auto truncated = admin_->Post("/api/admin/uploads", "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n\r\nxx",
                                  {}, "multipart/form-data; boundary=b");
    EXPECT_EQ(truncated.status, 400);
    EXPECT_TRUE(truncated.json()["message"].get<std::string>().starts_with("Gagal memproses file upload: "));

    auto student = server_->Client();
    ASSERT_EQ(student.Login("siswa01", "907518").status, 200);
    // A logged-in student is refused with 403 even for a well-formed upload.
    EXPECT_EQ(student.Post("/api/admin/uploads", multipart_body("b", "image", "a.png", "x"), {},
                           "multipart/form-data; boundary=b").status, 403);
}
