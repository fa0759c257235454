#pragma once
// The PostgreSQL engine's repositories, each over the pool of connections to
// one database. Written so far: settings and health. The others follow the same shape:
// the interfaces in repository/, the SQL here.
#include <memory>

#include "repository/health_repository.hpp"
#include "repository/settings_repository.hpp"
#include "storage/postgres/pool.hpp"

namespace taruvo::storage::postgres {

std::shared_ptr<repository::SettingsRepository> NewSettingsRepository(std::shared_ptr<Pool> pool);
std::shared_ptr<repository::HealthRepository> NewHealthRepository(std::shared_ptr<Pool> pool);

}  // namespace taruvo::storage::postgres
