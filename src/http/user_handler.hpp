/*
 * Holds the account endpoints' use cases as shared pointers, moved in by the constructor; each
 * method takes a Call and returns a Response. Login uses three of them in turn: the password
 * check, then the settings for a student's LAN check, then issuing the credential.
 */
#pragma once
// Accounts: login and logout, the institution's settings, students,
// regional officers and administrators.
#include <memory>

#include "http/call.hpp"
#include "usecase/auth_usecase.hpp"
#include "usecase/login_usecase.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

namespace taruvo::http {

class UserHandler {
public:
    // `https`: whether the server speaks HTTPS, told in the settings answer
    // so the settings screen can warn that the webcam needs it.
    UserHandler(std::shared_ptr<usecase::UserUsecase> users, std::shared_ptr<usecase::SettingsUsecase> settings,
                std::shared_ptr<usecase::AuthUsecase> auth, std::shared_ptr<usecase::LoginUsecase> login,
                bool https = false)
        : users_(std::move(users)), settings_(std::move(settings)), auth_(std::move(auth)), login_(std::move(login)),
          https_(https) {}

    // Sets the session cookie only on a successful login.
    Response Login(Call& call);
    Response Logout(Call& call);
    Response GetSettings(Call& call);
    Response UpdateSettings(Call& call);
    Response GetRegionalMonitoringOverview(Call& call);

    Response ListRegionalOfficers(Call& call);
    Response CreateRegionalOfficer(Call& call);
    Response DeleteRegionalOfficer(Call& call);
    Response ResetRegionalOfficerPassword(Call& call);
    Response ListAdminUsers(Call& call);
    Response ChangeAdminPassword(Call& call);

    // Students (student_handler.cpp).
    Response ListStudents(Call& call);
    Response CreateStudent(Call& call);
    Response DeleteStudent(Call& call);
    Response BulkDeleteStudents(Call& call);
    Response ResetPassword(Call& call);
    Response GetDistinctClasses(Call& call);
    Response GetStudentFilters(Call& call);
    Response GetStudentCardsPrint(Call& call);
    Response GetDashboardStats(Call& call);
    Response ImportStudents(Call& call);
    Response DownloadStudentTemplate(Call& call);

private:
    std::shared_ptr<usecase::UserUsecase> users_;
    // Read by Login for the LAN check and by both settings methods.
    std::shared_ptr<usecase::SettingsUsecase> settings_;
    // Issues the session credential at login and revokes it at logout.
    std::shared_ptr<usecase::AuthUsecase> auth_;
    // Checks the username and password for Login.
    std::shared_ptr<usecase::LoginUsecase> login_;
    // Sent by GetSettings as tls_enabled, "1" or "0".
    bool https_ = false;
};

}  // namespace taruvo::http
