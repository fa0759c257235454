#pragma once
// The last look at an error answer before it leaves: a text the database
// driver wrote ("database is locked", "FOREIGN KEY constraint failed") means
// nothing to a teacher, so it is replaced by an Indonesian one and the
// original goes to the log. A busy database becomes 503 with Retry-After:
// the request can simply be sent again.
#include "http/types.hpp"

namespace taruvo::http {

inline constexpr int kBusyRetryAfterSeconds = 2;

// Rewrites a JSON error answer that carries a driver's text; other answers
// are left as they are.
void ReplaceStorageFailureText(const Request& request, Response& response);

}  // namespace taruvo::http
