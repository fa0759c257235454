#pragma once
// A fresh server for every test, for tests that change data the next test
// would otherwise see (deleting all students, importing lists): the server,
// a logged-in administrator and the database file.
#include <gtest/gtest.h>

#include <memory>

#include "support/db.hpp"
#include "support/test_server.hpp"

namespace taruvo::test {

class FreshServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Start();
        ASSERT_TRUE(server_.running());
        admin_ = std::make_unique<HttpClient>(server_.Client());
        ASSERT_EQ(admin_->Login("admin", "guava738").status, 200);
        db_ = std::make_unique<Db>(server_.db_path());
    }

    TestServer server_;
    std::unique_ptr<HttpClient> admin_;
    std::unique_ptr<Db> db_;
};

}  // namespace taruvo::test
