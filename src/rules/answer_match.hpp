#pragma once
// Whether a student's answer matches a question's key, across the loose
// encodings the editor, the import and the player write.
#include <string_view>

namespace taruvo::rules {

bool checkAnswerMatch(std::string_view selected, std::string_view key);

// Essay questions are never matched; teachers score them.
bool IsEssayType(std::string_view question_type);

}  // namespace taruvo::rules
