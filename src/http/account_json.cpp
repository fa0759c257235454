/*
 * Turns account records into ordered JSON objects, writing times as RFC 3339 text and the password
 * key only when the record holds one.
 */
#include "http/account_json.hpp"

#include "common/time.hpp"
#include "http/json_lists.hpp"

namespace taruvo::http {

ordered_json user_json(const repository::User& user) {
    ordered_json out;
    out["id"] = user.ID;
    out["username"] = user.Username;
    if (!user.Password.empty()) out["password"] = user.Password;
    out["full_name"] = user.FullName;
    out["role"] = user.Role;
    out["class_name"] = user.ClassName;
    out["session_group"] = user.SessionGroup;
    out["school"] = user.School;
    out["cabang"] = user.Cabang;
    out["gender"] = user.Gender;
    out["nisn"] = user.NISN;
    out["created_at"] = format_rfc3339(user.CreatedAt);
    out["updated_at"] = format_rfc3339(user.UpdatedAt);
    return out;
}

// Each account goes through user_json, so every entry has the same keys in the same order.
ordered_json users_json(const std::vector<repository::User>& users) { return ListOrNull(users, user_json); }

}  // namespace taruvo::http
