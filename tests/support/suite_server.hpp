#pragma once
// One real server for a whole test suite: started before the suite's first
// test, stopped after its last. Derived (CRTP) may define
// a public `static TestServer::Options ServerOptions()` to set its environment.
#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace taruvo::test {

template <typename Derived>
class SuiteServer : public ::testing::Test {
public:
    static TestServer::Options ServerOptions() { return {}; }

protected:
    static void SetUpTestSuite() {
        server_ = new TestServer(Derived::ServerOptions());
        server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A client logged in with the given account (fails the test otherwise).
    static HttpClient LoggedIn(const std::string& username, const std::string& password) {
        HttpClient client = server_->Client();
        auto res = client.Login(username, password);
        EXPECT_EQ(res.status, 200) << username << ": " << res.body;
        return client;
    }
    static HttpClient Admin() { return LoggedIn("admin", "guava738"); }

    inline static TestServer* server_ = nullptr;
};

}  // namespace taruvo::test
