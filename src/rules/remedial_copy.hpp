#pragma once
// The remedial copy of an exam, as every engine stores it: the source's
// settings and stages under a new title and token.
#include "repository/exam.hpp"

namespace taruvo::rules {

// The copy to create: a blank title becomes "[Remedial] <source title>", a
// blank token a random "REMnnn", a duration of 0 the source's; the copy is
// active, with full-screen enforcement off until an administrator edits it.
repository::Exam RemedialCopy(const repository::Exam& from, const repository::RemedialCreationRequest& request);

}  // namespace taruvo::rules
