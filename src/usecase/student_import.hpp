#pragma once
// Reading student lists from spreadsheets: which column holds what, from
// the headings in their many wordings or, without headings, from the
// template's column positions; and the student records the rows make.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "repository/user.hpp"

namespace taruvo::usecase {

using SheetRows = std::vector<std::vector<std::string>>;

// Column type → column index, -1 when the file has no such column. Holds
// the nine data types: username, name, class, session, password, school,
// cabang, gender, nisn.
using StudentColumnMap = std::map<std::string, int, std::less<>>;

struct StudentHeaderLayout {
    StudentColumnMap columns;
    size_t first_data_row = 0;
};

// Trimmed, lower case, every character other than a letter, digit or white
// space made a space, white space runs made one space.
std::string normalizeStudentHeader(std::string_view heading);
// The column type a normalised heading names ("no" for a running number),
// or empty.
std::string matchStudentColumnType(std::string_view normalized);
// Finds the heading row among the first ten rows, or falls back to the
// template's positions.
StudentHeaderLayout detectStudentHeaders(const SheetRows& rows);

struct StudentDefaults {
    std::string school;    // the institution's name, or "Umum"
    std::string password;  // the default student password
};
// One student per row from the first data row on; rows without a user name
// (nor NISN to stand in for it) are skipped.
std::vector<repository::User> parseStudentRows(const SheetRows& rows, const StudentDefaults& defaults);

}  // namespace taruvo::usecase
