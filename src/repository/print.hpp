#pragma once
// What the printed documents around an exam carry: the attendance list, the
// official report and the question-bank sheet. The portal lays them out.
#include <cstdint>
#include <string>
#include <vector>

#include "rules/question_encoding.hpp"

namespace taruvo::repository {

// The letterhead every document carries.
struct Letterhead {
    std::string school_name;
    std::string app_logo;
};

struct AttendanceStudentItem {
    int No = 0;
    std::string NIS;
    std::string FullName;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Status;  // "Hadir", "Selesai" or "Belum Hadir"
};

struct PrintAttendanceData {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankTitle;
    std::string Token;
    int Duration = 0;
    std::string TargetClasses;
    Letterhead Head;
    std::vector<AttendanceStudentItem> Students;
};

struct PrintOfficialReportData {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankTitle;
    int Duration = 0;
    std::string Token;
    Letterhead Head;
    int TotalRegistered = 0;
    int TotalPresent = 0;
    int TotalAbsent = 0;
    std::vector<std::string> AbsentStudents;  // "name (NIS - class)"
};

struct PrintQuestionItem {
    int No = 0;
    int64_t ID = 0;
    std::string QuestionText;
    std::string QuestionType;
    bool HasOptions = false;  // false when the stored options are blank
    std::vector<rules::OptionItem> Options;
    double ScoreWeight = 0;
    std::string CorrectKey;
};

struct PrintQuestionBankData {
    int64_t BankID = 0;
    std::string BankCode;
    std::string BankTitle;
    std::string Description;
    Letterhead Head;
    std::vector<PrintQuestionItem> Questions;
};

}  // namespace taruvo::repository
