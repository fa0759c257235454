/*
 * Writes the health record directly, outside the success envelope, always with status 200.
 */
#include "http/handler.hpp"

#include "http/envelope.hpp"

namespace taruvo::http {

Response Handler::HealthCheck(Call& call) {
    return JSONResponse(200, usecase::ToJSON(health_->CheckHealth(call.ctx)));
}

}  // namespace taruvo::http
