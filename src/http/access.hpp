#pragma once
// The access rules of the route table, checked before any handler runs:
//   P public, S student, T staff (admin, teacher), O regional officer.
// Student routes act only for the logged-in student; officers see only their
// own region unless their region is a province-wide label.
#include <memory>
#include <optional>
#include <string>

#include "http/call.hpp"
#include "http/types.hpp"
#include "repository/exam_repository.hpp"
#include "rules/region_filter.hpp"
#include "usecase/auth_usecase.hpp"

namespace taruvo::http {

enum Access : unsigned {
    kPublic = 1u << 0,
    kStudent = 1u << 1,
    kStaff = 1u << 2,
    kOfficer = 1u << 3,
};

// Extra checks a route asks for beyond the role.
enum class Guard {
    None,
    OfficerSessionAction,  // officers may act only on sessions of their region
};

inline constexpr const char* kSessionCookie = "taruvo_session";

// The credential a request carries: the cookie, or "Authorization: Bearer".
std::string CredentialFrom(const Request& request);

// Officers whose region is empty, contains "semua" or "korwil", is "pusat"
// or is the province itself (trimmed, any case; rules::kProvinceRegion)
// see every region.
bool IsUnrestrictedOfficer(const std::string& cabang);

class AccessGuard {
public:
    AccessGuard(std::shared_ptr<usecase::AuthUsecase> auth, std::shared_ptr<repository::ExamRepository> exams);

    // nullopt when the call may go on (call.user and call.query are filled
    // in); otherwise the 401/403/500 answer to send instead.
    std::optional<Response> Check(Call& call, unsigned access, Guard guard) const;
    // The part of Check that needs only the request line and headers: the
    // login and the role. Run before a body is read, so nobody without the
    // right login makes the server keep their body.
    std::optional<Response> CheckLogin(Call& call, unsigned access) const;

private:
    std::optional<Response> authenticate(Call& call) const;
    std::optional<Response> check_student(Call& call) const;
    std::optional<Response> check_officer(Call& call, Guard guard) const;

    std::shared_ptr<usecase::AuthUsecase> auth_;
    std::shared_ptr<repository::ExamRepository> exams_;
};

}  // namespace taruvo::http
