#pragma once
// The PostgreSQL engine's repositories, each over the pool of connections to
// one database: the interfaces in repository/, the SQL here. Written so far:
// settings, health, users, banks, integrity and the exam repository's
// shape (its methods land file by file; exam_pending_*.cpp lists those still
// to come).
#include <memory>

#include "config/config.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/health_repository.hpp"
#include "repository/integrity_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "repository/whole_database.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres {

std::shared_ptr<repository::UserRepository> NewUserRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::SettingsRepository> NewSettingsRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::HealthRepository> NewHealthRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::BankRepository> NewBankRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::ExamRepository> NewExamRepository(std::shared_ptr<Pool> pool);
// The database whole, as the SQLite file of the backup archive. The new file
// gets the SQLite schema (with the seed passwords) before the rows are copied.
std::shared_ptr<repository::WholeDatabase> NewWholeDatabase(std::shared_ptr<Pool> pool, int busy_timeout_ms,
                                                            config::DefaultPasswords passwords);
std::shared_ptr<repository::IntegrityRepository> NewIntegrityRepository(std::shared_ptr<Pool> pool);

}  // namespace taruvo::storage::postgres
