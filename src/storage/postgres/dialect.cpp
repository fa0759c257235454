/*
 * Builds PostgreSQL text for ASCII-only case folding under the "C" collation and for the region
 * condition. With first_parameter 2, the folded u.cabang is compared to folded $2 and matched LIKE
 * against $3.
 */
#include "storage/postgres/dialect.hpp"

#include <fmt/format.h>

namespace taruvo::storage::postgres {

// The inner parentheses keep an operator expression such as a || b whole before COLLATE applies to
// it.
std::string FoldedAscii(const std::string& expression) { return "lower((" + expression + ") COLLATE \"C\")"; }

std::string RegionConditionSql(int first_parameter) {
    const std::string region = FoldedAscii("u.cabang");
    return fmt::format("({0} = {1} OR {0} LIKE ${3}::text ESCAPE '')", region,
                       FoldedAscii(fmt::format("${}::text", first_parameter)), first_parameter, first_parameter + 1);
}

}  // namespace taruvo::storage::postgres
