/*
 * Declares the health report, whose status and service have fixed defaults, with the version, a
 * database verdict and free-form details, plus its JSON form and the usecase interface that fills
 * it.
 */
#pragma once
#include <memory>
#include <string>

#include "common/context.hpp"
#include "common/json.hpp"
#include "repository/health_repository.hpp"

namespace taruvo::usecase {

struct HealthResponse {
    std::string Status = "ok";
    std::string Version;
    std::string Service = "taruvo-engine";
    std::string Database;
    json Details;
};
ordered_json ToJSON(const HealthResponse& health);

class HealthUsecase {
public:
    virtual ~HealthUsecase() = default;
    // Never fails: a broken database shows as "unhealthy".
    virtual HealthResponse CheckHealth(const Context& ctx) = 0;
};

std::shared_ptr<HealthUsecase> NewHealthUsecase(std::shared_ptr<repository::HealthRepository> repo);

}  // namespace taruvo::usecase
