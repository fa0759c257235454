#pragma once
// The route table and the front door's rules: which handler answers, with
// which access rule, and what every answer carries.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.hpp"
#include "http/access.hpp"
#include "http/backup_handler.hpp"
#include "http/bank_handler.hpp"
#include "http/exam_handler.hpp"
#include "http/call.hpp"
#include "http/certificate_handler.hpp"
#include "http/handler.hpp"
#include "http/static_site.hpp"
#include "http/types.hpp"
#include "http/user_handler.hpp"

namespace taruvo::http {

using HandlerFunc = std::function<Response(Call&)>;

// Largest request bodies, checked before a body is read. JSON answers and
// forms are small; pictures and webcam snapshots are uploads of a few MB.
inline constexpr size_t kJSONBodyLimit = 4u * 1024 * 1024;
inline constexpr size_t kQuestionBodyLimit = 16u * 1024 * 1024;  // question text may carry pictures inline
inline constexpr size_t kUploadBodyLimit = 20u * 1024 * 1024;
// Word documents carry their pictures; a bank's worth of them runs larger
// than one picture upload.
inline constexpr size_t kDocumentBodyLimit = 64u * 1024 * 1024;
// A restore carries the whole school's data: the body goes to a temporary
// file as it arrives (Route::spool_body), never into memory.
inline constexpr size_t kRestoreBodyLimit = size_t{4} * 1024 * 1024 * 1024;
// Requests for pages and files carry no body worth keeping.
inline constexpr size_t kNoRouteBodyLimit = 64u * 1024;

struct Route {
    Route(std::string method, std::string pattern, unsigned access, HandlerFunc handler, Guard guard = Guard::None,
          size_t max_body = kJSONBodyLimit, bool spool_body = false)
        : method(std::move(method)), pattern(std::move(pattern)), access(access), handler(std::move(handler)),
          guard(guard), max_body(max_body), spool_body(spool_body) {}

    std::string method;
    std::string pattern;
    unsigned access;
    HandlerFunc handler;
    Guard guard;
    size_t max_body;                    // bytes; a larger body is answered 413 unread
    bool spool_body;                    // the body goes to a temporary file (Request::spooled_body)
    std::vector<std::string> segments;  // the pattern split at '/'
};

class Router {
public:
    Router(std::vector<Route> routes, std::shared_ptr<const StaticSite> site, std::shared_ptr<const AccessGuard> guard);

    // Answers one request completely, including the headers every answer
    // carries and compression.
    Response Handle(const Request& request, const Context& ctx) const;
    const std::vector<Route>& routes() const { return routes_; }
    // The body limit of the route a request goes to, from its method and
    // decoded path; known as soon as the headers are read.
    size_t BodyLimit(std::string_view method, std::string_view path) const;
    // Whether that route's body is spooled to a temporary file.
    bool SpoolsBody(std::string_view method, std::string_view path) const;
    // For a request that carries a body: the access rule, checked on the
    // request line and headers before any body byte is kept (the login and
    // the role; on routes that spool their body, the whole rule). The status
    // and message of the refusal, or nullopt; the account found is noted on
    // the request so the full check does not look it up again.
    std::optional<std::pair<int, std::string>> CheckBeforeBody(Request& head) const;

private:
    const Route* find(std::string_view method, std::string_view path, std::string& id,
                      std::set<std::string>* allowed) const;

    Response dispatch(const Request& request, const Context& ctx) const;

    std::vector<Route> routes_;
    std::shared_ptr<const StaticSite> site_;
    std::shared_ptr<const AccessGuard> guard_;
};

std::shared_ptr<Router> NewRouter(std::shared_ptr<Handler> health, std::shared_ptr<BankHandler> banks,
                                  std::shared_ptr<ExamHandler> exams, std::shared_ptr<UserHandler> users,
                                  std::shared_ptr<BackupHandler> backups, std::shared_ptr<CertificateHandler> certificates,
                                  std::shared_ptr<const StaticSite> site, std::shared_ptr<const AccessGuard> guard);

// The security headers and gzip, applied to every answer in one place.
void FinalizeResponse(const Request& request, Response& response);

}  // namespace taruvo::http
