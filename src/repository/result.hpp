#pragma once
// What the result views read out of finished sessions: the result list, one
// session's answer sheet and the detailed report behind the workbook. Built
// per request, never stored.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace taruvo::repository {

// One line of the result list: a completed session with its result, or
// with the defaults when grading has not stored one.
struct ExamResultRow {
    int64_t ResultID = 0;  // 0 when the session has no result
    int64_t SessionID = 0;
    int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::string School;
    std::string Cabang;
    std::string ExamTitle;
    double TotalScore = 0;
    double MaxScore = 0;  // without result: the questions of the exam's bank
    double Percentage = 0;
    int Passed = 0;
    int CorrectCount = 0;
    int IncorrectCount = 0;  // unanswered questions count as incorrect
    int TotalQuestions = 0;
    Timestamp StartTime;
    Timestamp EndTime;  // the last update when no end is stored
    int DurationMinutes = 0;  // the exam's working time, not the time spent
    std::string DurationSpent;
    Timestamp GradedAt;
};

struct StudentAnswerDetailItem {
    int64_t QuestionID = 0;
    int Number = 0;
    std::string QuestionText;
    std::string QuestionType;
    std::string Options;  // the stored options text, "[]" when there is none
    std::string StudentAnswer;
    std::string CorrectAnswer;
    int IsCorrect = 0;
    double Score = 0;
    double ScoreWeight = 0;
};

// One session's answer sheet. The score fields are the stored result's;
// the items re-check each answer by the matching rule alone.
struct StudentExamDetailResponse {
    int64_t SessionID = 0;
    int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    int64_t ExamID = 0;
    std::string ExamTitle;
    Timestamp StartTime;
    Timestamp EndTime;
    std::string DurationSpent;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    int Passed = 0;
    int CorrectCount = 0;
    int IncorrectCount = 0;
    int TotalQuestions = 0;
    std::vector<StudentAnswerDetailItem> Answers;
};

struct ReportQuestionItem {
    int64_t QuestionID = 0;
    int Number = 0;
    std::string QuestionType;  // display name
    double ScoreWeight = 0;    // <= 0 read as 1
    std::string CorrectAnswer;
};

struct ReportStudentRow {
    int No = 0;
    std::string NIS;
    std::string Name;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Region;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    int Passed = 0;
    int CorrectCount = 0;
    int WrongCount = 0;  // answered (not blank) and not correct
    int TotalQuestionCount = 0;
    std::string DurationText;
    Timestamp CompletedAt;
    std::map<int64_t, double> ScoresByQuestion;
    std::map<int64_t, std::string> AnswersByQuestion;  // display form
};

// One exam's results question by question, for the formal workbook.
struct DetailedExamReport {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankTitle;
    std::string BankCode;
    std::string ClassLabel;
    std::string SessionGroupLabel;
    int DurationMinutes = 0;
    int StudentCount = 0;
    std::vector<ReportQuestionItem> Questions;
    std::vector<ReportStudentRow> Students;
};

}  // namespace taruvo::repository
