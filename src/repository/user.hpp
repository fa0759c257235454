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

inline bool IsStaffRole(const std::string& role) { return role == "admin" || role == "teacher"; }
inline bool IsOfficerRole(const std::string& role) { return role == "monitoring" || role == "cabang"; }

}  // namespace taruvo::repository
