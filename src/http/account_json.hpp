#pragma once
// Accounts as the API writes them.
#include <vector>

#include "common/json.hpp"
#include "repository/user.hpp"

namespace taruvo::http {

// An account as lists and forms show it: `password` only when the record
// carries one (a student's stored password in the student table); the
// stored hash of other accounts never leaves the server.
ordered_json user_json(const repository::User& user);
// Empty lists are written as null, as the clients expect.
ordered_json users_json(const std::vector<repository::User>& users);

}  // namespace taruvo::http
