/*
 * Holds the API's route table and runs every request through it, from the moment its headers
 * arrive until its answer is finished. Each Route pairs a method and a pattern, split once into
 * segments, with access bits, a guard, a body limit and a spool flag. find walks the table in
 * order and returns the first route whose segments and method match. BodyLimit, SpoolsBody and
 * CheckBeforeBody serve the request parser before any body byte is kept; Handle serves the
 * complete request, checks access again, calls the handler or falls back to the static site or a
 * 405. Every answer from Handle then has its storage failure text replaced and goes through
 * FinalizeResponse for security headers and optional gzip.
 */
#include "http/router.hpp"

#include "common/log.hpp"
#include "common/strings.hpp"
#include "http/compression.hpp"
#include "http/envelope.hpp"
#include "http/storage_failure.hpp"

namespace taruvo::http {

namespace {

// The check made before the body runs with its own context, since the complete request's context
// does not exist yet; this is its deadline.
constexpr std::chrono::seconds kHeadCheckTimeout{10};

// The path's segments as views into it: every request is looked up twice
// (its body limit when the headers arrive, its handler when it is complete),
// so the lookup copies nothing.
std::vector<std::string_view> path_segments(std::string_view path) {
    // Example: "/api/admin/banks/7" gives "", "api", "admin", "banks", "7"; a trailing slash adds
    // an empty last segment. The views point into path, so path must outlive the vector.
    std::vector<std::string_view> segments;
    for (size_t start = 0;;) {
        size_t slash = path.find('/', start);
        // With no further slash, substr takes the rest of the path; an empty path therefore yields
        // one empty segment.
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

// Matches path segments against a pattern; "{id}" takes one whole segment.
bool match(const std::vector<std::string>& pattern, const std::vector<std::string_view>& path, std::string_view& id) {
    // Counts must agree, so a pattern never matches a longer or shorter path, and "{id}" can never
    // span a slash.
    if (pattern.size() != path.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == "{id}") {
            // An empty segment never binds the id, so "/api/admin/banks//clear" matches no route.
            // id may already be written when a later segment fails; find keeps a fresh route_id
            // per route and copies it out only on a full match.
            if (path[i].empty()) return false;
            id = path[i];
        } else if (pattern[i] != path[i]) {
            return false;
        }
    }
    return true;
}

// The lambda holds its own copy of the shared_ptr, so each handler lives as long as the route
// table that calls it.
template <typename H>
HandlerFunc bind(std::shared_ptr<H> handler, Response (H::*method)(Call&)) {
    return [handler, method](Call& call) { return ((*handler).*method)(call); };
}

}  // namespace

std::shared_ptr<Router> NewRouter(std::shared_ptr<Handler> health, std::shared_ptr<BankHandler> banks,
                                  std::shared_ptr<ExamHandler> exams, std::shared_ptr<UserHandler> users,
                                  std::shared_ptr<BackupHandler> backups, std::shared_ptr<CertificateHandler> certificates,
                                  std::shared_ptr<const StaticSite> site, std::shared_ptr<const AccessGuard> guard) {
    // Access masks for the table; TO combines the staff and officer bits, and the guard decides
    // what a mask admits.
    const unsigned P = kPublic, S = kStudent, T = kStaff, TO = kStaff | kOfficer;
    // Order matters because find stops at the first route matching path and method. The optional
    // fields after the handler are the guard, the body limit and the spool flag; routes that leave
    // them out take the defaults of Route. The restore route is the only one whose body is
    // spooled.
    std::vector<Route> routes = {
        // method, path, access, handler
        {"GET", "/api/health", P, bind(health, &Handler::HealthCheck)},
        {"GET", "/api/settings", P, bind(users, &UserHandler::GetSettings)},
        {"GET", kAuthorityCertificatePath, P, bind(certificates, &CertificateHandler::DownloadAuthority)},
        {"POST", "/api/auth/login", P, bind(users, &UserHandler::Login)},
        {"POST", "/api/auth/logout", P, bind(users, &UserHandler::Logout)},
        {"POST", "/api/admin/settings", T, bind(users, &UserHandler::UpdateSettings)},
        {"GET", "/api/admin/users", T, bind(users, &UserHandler::ListAdminUsers)},
        {"POST", "/api/admin/users/change-password", T, bind(users, &UserHandler::ChangeAdminPassword)},

        {"POST", "/api/admin/banks", T, bind(banks, &BankHandler::CreateBank)},
        {"GET", "/api/admin/banks", T, bind(banks, &BankHandler::ListBanks)},
        {"DELETE", "/api/admin/banks/{id}", T, bind(banks, &BankHandler::DeleteBank)},
        {"POST", "/api/admin/banks/{id}/clear", T, bind(banks, &BankHandler::ClearBankQuestions)},
        {"GET", "/api/admin/banks/{id}/questions", T, bind(banks, &BankHandler::GetQuestions)},
        {"POST", "/api/admin/banks/{id}/questions", T, bind(banks, &BankHandler::CreateQuestion), Guard::None, kQuestionBodyLimit},
        {"PUT", "/api/admin/questions/{id}", T, bind(banks, &BankHandler::UpdateQuestion), Guard::None, kQuestionBodyLimit},
        {"POST", "/api/admin/questions/{id}", T, bind(banks, &BankHandler::UpdateQuestion), Guard::None, kQuestionBodyLimit},
        {"DELETE", "/api/admin/questions/{id}", T, bind(banks, &BankHandler::DeleteQuestion)},
        {"POST", "/api/admin/uploads", T, bind(banks, &BankHandler::UploadMedia), Guard::None, kUploadBodyLimit},
        {"POST", "/api/admin/banks/{id}/import-docx", T, bind(banks, &BankHandler::ImportDocx), Guard::None, kDocumentBodyLimit},

        {"POST", "/api/admin/exams", T, bind(exams, &ExamHandler::CreateExam)},
        {"GET", "/api/admin/exams", TO, bind(exams, &ExamHandler::ListAdminExams)},
        {"PUT", "/api/admin/exams/{id}", T, bind(exams, &ExamHandler::UpdateExam)},
        {"PATCH", "/api/admin/exams/{id}/toggle", T, bind(exams, &ExamHandler::ToggleExam)},
        {"POST", "/api/admin/exams/{id}/regenerate-token", T, bind(exams, &ExamHandler::RegenerateToken)},
        {"GET", "/api/admin/exams/{id}/stats", T, bind(exams, &ExamHandler::GetExamStats)},
        {"DELETE", "/api/admin/exams/{id}", T, bind(exams, &ExamHandler::DeleteExam)},
        {"POST", "/api/admin/exams/create-remedial", T, bind(exams, &ExamHandler::CreateRemedialExam)},
        {"GET", "/api/admin/exams/{id}/essay-grading", T, bind(exams, &ExamHandler::ListEssayGrading)},
        {"POST", "/api/admin/exams/grade-essay", T, bind(exams, &ExamHandler::GradeEssay)},

        {"GET", "/api/admin/monitoring", TO, bind(exams, &ExamHandler::GetMonitoring)},
        {"GET", "/api/admin/monitoring/regional", TO, bind(users, &UserHandler::GetRegionalMonitoringOverview)},
        {"POST", "/api/admin/sessions/{id}/reset", TO, bind(exams, &ExamHandler::ResetSession), Guard::OfficerSessionAction},
        {"POST", "/api/admin/sessions/{id}/lock", T, bind(exams, &ExamHandler::LockSession)},
        {"POST", "/api/admin/sessions/{id}/unlock", TO, bind(exams, &ExamHandler::UnlockSession), Guard::OfficerSessionAction},
        {"POST", "/api/admin/sessions/{id}/finish", T, bind(exams, &ExamHandler::ForceFinishSession)},
        {"POST", "/api/admin/sessions/{id}/extend-time", T, bind(exams, &ExamHandler::ExtendTimeSession)},
        {"POST", "/api/admin/sessions/batch-extend-time", T, bind(exams, &ExamHandler::BatchExtendTimeSessions)},
        {"POST", "/api/admin/sessions/broadcast", T, bind(exams, &ExamHandler::BroadcastProctorMessage)},
        {"POST", "/api/admin/sessions/batch-action", T, bind(exams, &ExamHandler::BatchSessionAction)},
        {"GET", "/api/admin/violations/recent", T, bind(exams, &ExamHandler::GetRecentViolations)},
        {"GET", "/api/admin/sessions/{id}/snapshots", T, bind(exams, &ExamHandler::GetSessionSnapshots)},

        {"GET", "/api/admin/dashboard/stats", T, bind(users, &UserHandler::GetDashboardStats)},
        {"GET", "/api/admin/students", T, bind(users, &UserHandler::ListStudents)},
        {"POST", "/api/admin/students", T, bind(users, &UserHandler::CreateStudent)},
        {"GET", "/api/admin/students/filters", T, bind(users, &UserHandler::GetStudentFilters)},
        {"GET", "/api/admin/students/template", T, bind(users, &UserHandler::DownloadStudentTemplate)},
        {"POST", "/api/admin/students/import", T, bind(users, &UserHandler::ImportStudents), Guard::None, kUploadBodyLimit},
        {"POST", "/api/admin/students/bulk-delete", T, bind(users, &UserHandler::BulkDeleteStudents)},
        {"DELETE", "/api/admin/students/{id}", T, bind(users, &UserHandler::DeleteStudent)},
        {"POST", "/api/admin/students/{id}/reset-password", T, bind(users, &UserHandler::ResetPassword)},
        {"GET", "/api/admin/classes", T, bind(users, &UserHandler::GetDistinctClasses)},
        {"GET", "/api/admin/print/student-cards", T, bind(users, &UserHandler::GetStudentCardsPrint)},
        {"GET", "/api/admin/print/attendance", T, bind(exams, &ExamHandler::GetExamAttendancePrint)},
        {"GET", "/api/admin/print/official-report", T, bind(exams, &ExamHandler::GetExamOfficialReportPrint)},
        {"GET", "/api/admin/print/question-bank", T, bind(exams, &ExamHandler::GetQuestionBankPrint)},

        {"GET", "/api/admin/backup", T, bind(backups, &BackupHandler::BackupDatabase)},
        {"POST", "/api/admin/restore", T, bind(backups, &BackupHandler::RestoreDatabase), Guard::None, kRestoreBodyLimit, true},

        {"GET", "/api/admin/regional-officers", T, bind(users, &UserHandler::ListRegionalOfficers)},
        {"POST", "/api/admin/regional-officers", T, bind(users, &UserHandler::CreateRegionalOfficer)},
        {"DELETE", "/api/admin/regional-officers/{id}", T, bind(users, &UserHandler::DeleteRegionalOfficer)},
        {"POST", "/api/admin/regional-officers/{id}/reset-password", T, bind(users, &UserHandler::ResetRegionalOfficerPassword)},

        {"GET", "/api/student/exams", S, bind(exams, &ExamHandler::ListStudentExams)},
        {"POST", "/api/student/sessions/violation", S, bind(exams, &ExamHandler::RecordViolation)},
        {"POST", "/api/student/sessions/snapshot", S, bind(exams, &ExamHandler::UploadSessionSnapshot), Guard::None, kUploadBodyLimit},
        {"POST", "/api/student/exams/start", S, bind(exams, &ExamHandler::StartStudentExam)},
        {"POST", "/api/student/answers/save", S, bind(exams, &ExamHandler::SaveAnswers)},
        {"POST", "/api/student/exams/finish", S, bind(exams, &ExamHandler::FinishExam)},
        {"POST", "/api/student/exams/next-stage", S, bind(exams, &ExamHandler::StartNextStage)},
        // The literal "state" route comes before {id}, which would also match it.
        {"GET", "/api/student/sessions/state", S, bind(exams, &ExamHandler::GetSession)},
        {"GET", "/api/student/sessions/{id}", S, bind(exams, &ExamHandler::GetSession)},

        // Item analysis and leaderboard.
        {"GET", "/api/admin/exams/{id}/item-analysis", TO, bind(exams, &ExamHandler::GetItemAnalysis)},
        {"GET", "/api/admin/exams/{id}/item-analysis/export", T, bind(exams, &ExamHandler::ExportItemAnalysisCSV)},
        {"GET", "/api/admin/leaderboard", TO, bind(exams, &ExamHandler::GetLeaderboard)},
        {"GET", "/api/admin/leaderboard/export-excel", TO, bind(exams, &ExamHandler::ExportLeaderboardExcel)},
        // Results and exports.
        {"GET", "/api/admin/results", TO, bind(exams, &ExamHandler::GetResults)},
        {"GET", "/api/admin/results/export", TO, bind(exams, &ExamHandler::ExportResultsCSV)},
        {"GET", "/api/admin/results/export-excel", T, bind(exams, &ExamHandler::ExportResultsExcel)},
        {"GET", "/api/admin/sessions/{id}/details", T, bind(exams, &ExamHandler::GetSessionDetails)},
    };
    return std::make_shared<Router>(std::move(routes), std::move(site), std::move(guard));
}

Router::Router(std::vector<Route> routes, std::shared_ptr<const StaticSite> site,
               std::shared_ptr<const AccessGuard> guard)
    : routes_(std::move(routes)), site_(std::move(site)), guard_(std::move(guard)) {
    // Patterns are split once here, so each lookup splits only the request path.
    for (Route& route : routes_) route.segments = text::split(route.pattern, '/');
}

// Handlers return errors as values, but an escaped exception still becomes a logged 500, and that
// 500 also passes through the two steps below.
Response Router::Handle(const Request& request, const Context& ctx) const {
    Response response;
    try {
        response = dispatch(request, ctx);
    } catch (const std::exception& e) {
        // Handlers return errors as values; this is the last line of defence.
        log::error("unhandled exception on {} {}: {}", request.method, request.path, e.what());
        response = JSONError(500, "Terjadi kesalahan internal pada server");
    }
    // Text replacement comes before FinalizeResponse so that compression works on the final body.
    ReplaceStorageFailureText(request, response);
    FinalizeResponse(request, response);
    return response;
}

// Routes whose path matches but whose method differs add their method to allowed. The scan stops
// at a match, so allowed is complete only when nothing matched, the one case in which dispatch
// reads it.
const Route* Router::find(std::string_view method, std::string_view path, std::string& id,
                          std::set<std::string>* allowed) const {
    // HEAD is answered by the GET route.
    if (method == "HEAD") method = "GET";
    const std::vector<std::string_view> segments = path_segments(path);
    for (const Route& route : routes_) {
        std::string_view route_id;
        if (!match(route.segments, segments, route_id)) continue;
        if (route.method == method) {
            id = route_id;
            return &route;
        }
        if (allowed) allowed->insert(route.method);
    }
    return nullptr;
}

// No matching route, including a known path under another method, gives kNoRouteBodyLimit, so
// every request gets a limit as soon as its headers are in.
size_t Router::BodyLimit(std::string_view method, std::string_view path) const {
    std::string id;
    const Route* route = find(method, path, id, nullptr);
    return route ? route->max_body : kNoRouteBodyLimit;
}

// Only a route that matches and sets spool_body sends the body to a file; anything else keeps it
// in memory.
bool Router::SpoolsBody(std::string_view method, std::string_view path) const {
    std::string id;
    const Route* route = find(method, path, id, nullptr);
    return route && route->spool_body;
}

std::optional<std::pair<int, std::string>> Router::CheckBeforeBody(Request& head) const {
    std::string id;
    const Route* route = find(head.method, head.path, id, nullptr);
    // Public routes and requests matching no route pass here; dispatch answers them once the
    // request is complete.
    if (!route || (route->access & kPublic)) return std::nullopt;
    Call call{head, Context(kHeadCheckTimeout), Query::parse(head.raw_query), std::nullopt, id};
    // Rules that read the body (a student's own session) wait for it; a
    // spooled body is never read by the rules, so its route is checked whole.
    auto refusal = route->spool_body ? guard_->Check(call, route->access, route->guard)
                                     : guard_->CheckLogin(call, route->access);
    if (!refusal) {
        // The user found by the check is kept on the request as checked_user, so the complete
        // request carries it with it.
        if (call.user) head.checked_user = std::make_shared<const repository::User>(std::move(*call.user));
        return std::nullopt;
    }
    // The guard answers with the error object; the transport sends the same
    // object from the status and the message.
    auto body = parse_json(refusal->body);
    // A refusal body that is not a JSON object, or has no message, leaves the message empty while
    // the status is still passed on.
    std::string message = body && body->is_object() ? body->value("message", std::string()) : std::string();
    return std::make_pair(refusal->status, std::move(message));
}

Response Router::dispatch(const Request& request, const Context& ctx) const {
    // HEAD becomes GET here as well, because the site fallback below compares this method rather
    // than calling find.
    const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
    std::set<std::string> allowed;
    std::string id;
    if (const Route* route = find(method, request.path, id, &allowed)) {
        Call call{request, ctx, Query::parse(request.raw_query), std::nullopt, id};
        // The full guard runs again on the complete request, body included, and the handler is
        // reached only when it returns no refusal.
        if (auto refusal = guard_->Check(call, route->access, route->guard)) return std::move(*refusal);
        return route->handler(call);
    }

    // Every GET and HEAD that no route took belongs to the web site.
    if (method == "GET") return site_->Serve(request);

    // GET and HEAD are always allowed, since the site answers any GET. The set sorts and removes
    // duplicates: DELETE on "/api/admin/banks/5/clear" gives allowed {POST}, then "Allow: GET,
    // HEAD, POST".
    allowed.insert("GET");
    allowed.insert("HEAD");
    std::string allow;
    for (const std::string& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    Response w = PlainText(405, "Method Not Allowed");
    w.headers.set("Allow", allow);
    return w;
}

// The three security headers are set on every response, compressed or not.
void FinalizeResponse(const Request& request, Response& response) {
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.headers.set("X-Frame-Options", "SAMEORIGIN");
    response.headers.set("X-XSS-Protection", "1; mode=block");

    // No compression for small bodies, for 206 partial answers, for bodies that already have an
    // encoding, or for types that are not compressible.
    if (response.body.size() < kGzipMinimumSize || response.status == 206 ||
        response.headers.get("Content-Encoding") || !IsCompressibleType(response.headers.value("Content-Type")))
        return;
    // Vary is added whenever the body could be compressed, even for a client without gzip, so
    // caches keep the two forms apart; "Origin" becomes "Origin, Accept-Encoding", and an existing
    // Accept-Encoding is not added twice.
    std::string vary = response.headers.value("Vary");
    if (vary.find("Accept-Encoding") == std::string::npos)
        response.headers.set("Vary", vary.empty() ? "Accept-Encoding" : vary + ", Accept-Encoding");
    // A client that does not accept gzip gets the body unchanged, with the Vary header already
    // set.
    if (!AcceptsGzip(request)) return;
    // Level 1: on the hot JSON routes speed matters more than the last bytes.
    response.body = GzipCompress(response.body, 1);
    response.headers.set("Content-Encoding", "gzip");
}

}  // namespace taruvo::http
