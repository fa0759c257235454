#pragma once
// Database liveness and the statistics of the health endpoint.
#include <memory>

#include "common/context.hpp"
#include "common/error.hpp"
#include "common/json.hpp"

namespace taruvo::repository {

class HealthRepository {
public:
    virtual ~HealthRepository() = default;
    virtual Status CheckDB(const Context& ctx) = 0;
    // Counts, pool figures, journal mode and the time; never fails (a count
    // that cannot be read is 0, an unreadable journal mode is left out).
    virtual json GetStats(const Context& ctx) = 0;
};

}  // namespace taruvo::repository
