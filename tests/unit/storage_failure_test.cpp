// The last look at an error answer: a driver's text becomes an Indonesian
// one, and a database that is busy, away or slower than the request's
// deadline becomes 503 with Retry-After, whatever status the route chose.
#include <gtest/gtest.h>

#include "http/envelope.hpp"
#include "http/storage_failure.hpp"

using namespace taruvo::http;

TEST(StorageFailureText, BusyOrLateDatabaseIsAnsweredBusy) {
    const struct {
        int status;
        const char* message;
    } cases[] = {
        {500, "Gagal memeriksa hak akses: database unreachable: connection refused"},
        {500, "failed to save answers: database is locked"},
        // PostgreSQL: no connection free before the deadline, or a commit
        // still waiting for a synchronous standby that is gone.
        {500, "Gagal memeriksa hak akses: context deadline exceeded"},
        {400, "failed to insert question bank: context deadline exceeded"},
    };
    for (const auto& c : cases) {
        Response response = JSONError(c.status, c.message);
        ReplaceStorageFailureText(Request{}, response);
        EXPECT_EQ(response.status, 503) << c.message;
        EXPECT_EQ(response.headers.value("Retry-After"), std::to_string(kBusyRetryAfterSeconds)) << c.message;
        EXPECT_NE(response.body.find("Server sedang sibuk, silakan coba lagi sebentar."), std::string::npos)
            << response.body;
    }
}

TEST(StorageFailureText, OtherFailuresKeepTheirStatusAndGetIndonesianText) {
    Response refused = JSONError(400, "Gagal menyimpan siswa: UNIQUE constraint failed: users.username");
    ReplaceStorageFailureText(Request{}, refused);
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("Gagal menyimpan siswa: NIS / Username sudah dipakai akun lain"), std::string::npos)
        << refused.body;
    Response own = JSONError(404, "Ujian tidak ditemukan");
    ReplaceStorageFailureText(Request{}, own);
    EXPECT_EQ(own.status, 404);
    EXPECT_NE(own.body.find("Ujian tidak ditemukan"), std::string::npos);
}
