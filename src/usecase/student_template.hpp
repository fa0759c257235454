#pragma once
// The workbook schools fill in to import their students.
#include <string>

#include "common/error.hpp"

namespace taruvo::usecase {

// One sheet "Data Siswa": the nine headings the student import recognises
// and four sample students, every cell a text cell (so NIS and NISN keep
// their leading zeros when a school types over them). The sample rows carry
// the default student password and the school's name, or a general school
// name when `school_name` is empty.
Result<std::string> BuildStudentTemplate(const std::string& default_password, const std::string& school_name);

}  // namespace taruvo::usecase
