#pragma once
// Exam schedules: create, list, edit, switch, re-token, count, delete, and
// remedial copies.
#include <memory>

#include "common/json.hpp"
#include "http/call.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/settings_usecase.hpp"

namespace taruvo::http {

class ExamHandler {
public:
    ExamHandler(std::shared_ptr<usecase::ExamUsecase> exams, std::shared_ptr<usecase::SettingsUsecase> settings)
        : exams_(std::move(exams)), settings_(std::move(settings)) {}

    Response CreateExam(Call& call);
    Response ListAdminExams(Call& call);
    Response UpdateExam(Call& call);
    Response ToggleExam(Call& call);
    Response RegenerateToken(Call& call);
    Response GetExamStats(Call& call);
    Response DeleteExam(Call& call);
    Response CreateRemedialExam(Call& call);

    // Students (student_exam_handler.cpp).
    Response ListStudentExams(Call& call);
    Response StartStudentExam(Call& call);
    Response SaveAnswers(Call& call);
    Response GetSession(Call& call);
    Response FinishExam(Call& call);
    Response StartNextStage(Call& call);
    // Essay grading.
    Response ListEssayGrading(Call& call);
    Response GradeEssay(Call& call);

private:
    std::shared_ptr<usecase::ExamUsecase> exams_;
    std::shared_ptr<usecase::SettingsUsecase> settings_;
};

ordered_json ToJSON(const repository::Exam& exam);
ordered_json ToJSON(const repository::ExamStage& stage);
ordered_json ToJSON(const repository::ExamWithBank& row);
ordered_json ToJSON(const repository::ResultRecord& result);

}  // namespace taruvo::http
