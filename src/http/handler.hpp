#pragma once
// Health endpoint.
#include <memory>

#include "http/call.hpp"
#include "usecase/health_usecase.hpp"

namespace taruvo::http {

class Handler {
public:
    explicit Handler(std::shared_ptr<usecase::HealthUsecase> health) : health_(std::move(health)) {}
    // GET /api/health: the health record itself, not the envelope.
    Response HealthCheck(Call& call);

private:
    std::shared_ptr<usecase::HealthUsecase> health_;
};

}  // namespace taruvo::http
