#pragma once
// The storage engine the configuration names, opened and brought to the
// current schema, with its repositories: SQLite on DB_PATH, or PostgreSQL
// when DATABASE_URL is set. Nothing past this point knows which one serves.
#include <functional>
#include <memory>

#include "config/config.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/health_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "repository/whole_database.hpp"

namespace taruvo::cli {

struct StorageEngine {
    std::shared_ptr<repository::UserRepository> users;
    std::shared_ptr<repository::SettingsRepository> settings;
    std::shared_ptr<repository::HealthRepository> health;
    std::shared_ptr<repository::BankRepository> banks;
    std::shared_ptr<repository::ExamRepository> exams;
    std::shared_ptr<repository::WholeDatabase> whole;
    // Runs right after a restore replaced the content.
    std::function<void()> database_replaced;
    // Request threads that keep the engine busy without queueing on it.
    unsigned request_threads = 8;
    // At shutdown: stop running statements, then close the connections.
    std::function<void()> interrupt_all;
    std::function<void()> close;
};

// Opens the engine; a database that cannot be opened or migrated ends the
// process with the reason.
StorageEngine OpenStorageEngine(const config::Config& cfg);

}  // namespace taruvo::cli
