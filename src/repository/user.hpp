#pragma once
// The account record shared by every layer.
#include <cstdint>
#include <string>

#include "common/time.hpp"

namespace taruvo::repository {

struct User {
    int64_t ID = 0;
    std::string Username;
    std::string PasswordHash;  // never written to JSON
    std::string Password;      // a password carried in a request or shown in a list
    std::string FullName;
    std::string Role;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Cabang;
    std::string Gender;
    std::string NISN;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

// One printed login card.
struct StudentCardItem {
    int64_t ID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Cabang;
    std::string PasswordPlain;
    std::string Gender;
    std::string NISN;
};

// One line of the regional overview: students of a region and school.
struct SchoolMonitoringSummary {
    std::string CabangName;
    std::string SchoolName;
    int TotalStudents = 0;
    int ActiveStudents = 0;     // with a session in progress
    int CompletedStudents = 0;  // with a completed session
    double AttendanceRate = 0;  // (active + completed) / total × 100, at most 100
};

inline bool IsStaffRole(const std::string& role) { return role == "admin" || role == "teacher"; }
inline bool IsOfficerRole(const std::string& role) { return role == "monitoring" || role == "cabang"; }

}  // namespace taruvo::repository
