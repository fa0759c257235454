#pragma once
// The SQLite engine's repositories, each over the one pool of connections to
// the database file. main.cpp (taruvo serve) and the operator's commands wire
// them; everything else sees only the interfaces in repository/.
#include <memory>

#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/health_repository.hpp"
#include "repository/integrity_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "repository/whole_database.hpp"
#include "storage/sqlite/pool.hpp"

namespace taruvo::storage::sqlite {

// Adds the user columns that older files lack, then returns the repository.
std::shared_ptr<repository::UserRepository> NewUserRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::SettingsRepository> NewSettingsRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::HealthRepository> NewHealthRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::BankRepository> NewBankRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::ExamRepository> NewExamRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::IntegrityRepository> NewIntegrityRepository(std::shared_ptr<Pool> pool);
// The database file at `path`, whole, for backup and restore. Works on
// connections of its own, so it serves the operator's commands too.
std::shared_ptr<repository::WholeDatabase> NewWholeDatabase(std::string path, int busy_timeout_ms);

}  // namespace taruvo::storage::sqlite
