#pragma once
// The route table and the front door's rules: which handler answers, with
// which access rule, and what every answer carries.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context.hpp"
#include "http/access.hpp"
#include "http/bank_handler.hpp"
#include "http/exam_handler.hpp"
#include "http/call.hpp"
#include "http/handler.hpp"
#include "http/static_site.hpp"
#include "http/types.hpp"
#include "http/user_handler.hpp"

namespace taruvo::http {

using HandlerFunc = std::function<Response(Call&)>;

struct Route {
    std::string method;
    std::string pattern;
    unsigned access;
    HandlerFunc handler;
    Guard guard = Guard::None;
    std::vector<std::string> segments;  // the pattern split at '/'
};

class Router {
public:
    Router(std::vector<Route> routes, std::shared_ptr<const StaticSite> site, std::shared_ptr<const AccessGuard> guard);

    // Answers one request completely, including the headers every answer
    // carries and compression.
    Response Handle(const Request& request, const Context& ctx) const;
    const std::vector<Route>& routes() const { return routes_; }

private:
    Response dispatch(const Request& request, const Context& ctx) const;

    std::vector<Route> routes_;
    std::shared_ptr<const StaticSite> site_;
    std::shared_ptr<const AccessGuard> guard_;
};

std::shared_ptr<Router> NewRouter(std::shared_ptr<Handler> health, std::shared_ptr<BankHandler> banks,
                                  std::shared_ptr<ExamHandler> exams, std::shared_ptr<UserHandler> users,
                                  std::shared_ptr<const StaticSite> site,
                                  std::shared_ptr<const AccessGuard> guard);

// The security headers and gzip, applied to every answer in one place.
void FinalizeResponse(const Request& request, Response& response);

}  // namespace taruvo::http
