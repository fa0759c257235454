#pragma once
// A fresh PostgreSQL database for every test, in the run's private cluster
// (pg_cluster.hpp). Where PostgreSQL is not installed the test is reported as
// skipped, with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/postgres/connection.hpp"
#include "support/pg_cluster.hpp"

namespace taruvo::test {

class PgDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        cluster_ = PgCluster::Shared();
        if (!cluster_) GTEST_SKIP() << PgCluster::UnavailableReason();
        url_ = cluster_->NewDatabase();
    }

    std::unique_ptr<storage::postgres::Connection> Open() {
        auto connection = storage::postgres::Connection::Open(url_);
        EXPECT_TRUE(connection.has_value()) << connection.error().message;
        return connection ? std::move(*connection) : nullptr;
    }
    // The first cell of a query's answer, "<none>" without rows.
    static std::string Text(storage::postgres::Connection& connection, const std::string& sql) {
        auto rows = connection.exec(sql);
        EXPECT_TRUE(rows.has_value()) << sql << ": " << rows.error().message;
        return rows && rows->size() > 0 ? rows->text(0, 0) : "<none>";
    }

    PgCluster* cluster_ = nullptr;
    std::string url_;
};

}  // namespace taruvo::test
