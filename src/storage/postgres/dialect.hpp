#pragma once
// SQL whose words differ between the engines while its meaning must not: the
// PostgreSQL side of each, in one place. The SQLite side is the text the
// shared rules (rules/) and the SQLite repositories write.
#include <string>

namespace taruvo::storage::postgres {

// Case-free comparison as SQLite's LOWER(), LIKE and NOCASE do it: ASCII
// letters fold, every other letter stays as it is, whatever the database's
// locale ("C" collation). `expression` is SQL of text type.
std::string FoldedAscii(const std::string& expression);

// The region rule's condition (rules::BuildRegionCondition) on the student's
// row `u`, reading its two values from parameters $first and $first + 1: the
// exact text, then the pattern. LIKE gets no escape character, as on SQLite,
// so a backslash in a region is an ordinary letter.
std::string RegionConditionSql(int first_parameter);

}  // namespace taruvo::storage::postgres
