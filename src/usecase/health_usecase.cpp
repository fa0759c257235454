#include "usecase/health_usecase.hpp"

#include "config/config.hpp"

namespace taruvo::usecase {

ordered_json ToJSON(const HealthResponse& health) {
    ordered_json out;
    out["status"] = health.Status;
    out["version"] = health.Version;
    out["service"] = health.Service;
    out["database"] = health.Database;
    out["details"] = health.Details;
    return out;
}

namespace {
class healthUsecase final : public HealthUsecase {
public:
    explicit healthUsecase(std::shared_ptr<repository::HealthRepository> repo) : repo_(std::move(repo)) {}

    HealthResponse CheckHealth(const Context& ctx) override {
        HealthResponse health;
        health.Version = config::kBuiltInVersion;
        health.Database = repo_->CheckDB(ctx) ? "healthy" : "unhealthy";
        // A database that does not answer has no figures to give, and asking
        // for each would keep the check waiting for it again and again.
        health.Details = health.Database == "healthy" ? repo_->GetStats(ctx) : json::object();
        return health;
    }

private:
    std::shared_ptr<repository::HealthRepository> repo_;
};
}  // namespace

std::shared_ptr<HealthUsecase> NewHealthUsecase(std::shared_ptr<repository::HealthRepository> repo) {
    return std::make_shared<healthUsecase>(std::move(repo));
}

}  // namespace taruvo::usecase
