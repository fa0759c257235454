#pragma once
// Question banks and their questions.
#include <cstdint>
#include <string>

#include "common/time.hpp"

namespace taruvo::repository {

struct QuestionBank {
    int64_t ID = 0;
    std::string Code;
    std::string Title;
    std::string Description;
    int64_t CreatedBy = 0;
    int QuestionsCount = 0;
    int ExamsCount = 0;       // exams whose own bank this is (stages are not counted)
    std::string ExamTitles;   // their distinct titles joined by ","
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct Question {
    int64_t ID = 0;
    int64_t BankID = 0;
    std::string QuestionText;
    std::string QuestionType;
    std::string Options;        // JSON text; empty when the column is NULL
    std::string CorrectAnswer;
    double ScoreWeight = 0;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

}  // namespace taruvo::repository
