/*
 * Starts a fresh server and checks that /api/health answers 200 with status "ok".
 */
#include <gtest/gtest.h>

#include "support/test_server.hpp"

using namespace taruvo::test;

TEST(Smoke, HealthAnswers) {
    TestServer server;
    server.Start();
    auto client = server.Client();
    auto res = client.Get("/api/health");
    ASSERT_EQ(res.status, 200) << server.Log();
    EXPECT_EQ(res.json()["status"], "ok");
}
