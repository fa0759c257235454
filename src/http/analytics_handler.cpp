// The analytics side of ExamHandler: item analysis of one exam and the
// leaderboard, as JSON and as downloads.

#include "http/download.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/json_lists.hpp"

namespace taruvo::http {

namespace {

// Both per-exam handlers answer 400 with this message when the path id is not valid, before asking
// the repository anything.
constexpr const char* kInvalidExamID = "ID ujian tidak valid";

// One option's counts, overall and as upper_count and lower_count, with is_correct marking the
// key; fractional values pass through json_number, as every such value in this file does.
ordered_json distractor_json(const usecase::QuestionOptionDistractor& d) {
    ordered_json out;
    out["key"] = d.Key;
    out["text"] = d.Text;
    out["count"] = d.Count;
    out["percentage"] = json_number(d.Percentage);
    out["upper_count"] = d.UpperCount;
    out["lower_count"] = d.LowerCount;
    out["is_correct"] = d.IsCorrect;
    return out;
}

// The distractors key is left out entirely when an item has none, rather than written as an empty
// list, so clients must read its absence as no option breakdown.
ordered_json question_json(const usecase::QuestionItemAnalysis& q) {
    ordered_json out;
    out["question_id"] = q.QuestionID;
    out["number"] = q.Number;
    out["question_text"] = q.QuestionText;
    out["question_type"] = q.QuestionType;
    out["score_weight"] = json_number(q.ScoreWeight);
    out["correct_answer"] = q.CorrectAnswer;
    out["total_participants"] = q.TotalParticipants;
    out["total_correct"] = q.TotalCorrect;
    out["total_incorrect"] = q.TotalIncorrect;
    out["total_unanswered"] = q.TotalUnanswered;
    out["difficulty_index"] = json_number(q.DifficultyIndex);
    out["difficulty_category"] = q.DifficultyCategory;
    out["discrimination_index"] = json_number(q.DiscriminationIndex);
    out["discrimination_category"] = q.DiscriminationCategory;
    out["feasibility_status"] = q.FeasibilityStatus;
    out["recommendation"] = q.Recommendation;
    if (!q.Distractors.empty()) out["distractors"] = ListOf(q.Distractors, distractor_json);
    return out;
}

// The exam-level figures go in a nested summary object, built first and moved in; the per-question
// entries follow in the order the analysis holds them.
ordered_json item_analysis_json(const usecase::ExamItemAnalysisResponse& a) {
    const usecase::ExamItemAnalysisSummary& s = a.Summary;
    ordered_json summary;
    summary["total_participants"] = s.TotalParticipants;
    summary["total_questions"] = s.TotalQuestions;
    summary["average_score"] = json_number(s.AverageScore);
    summary["highest_score"] = json_number(s.HighestScore);
    summary["lowest_score"] = json_number(s.LowestScore);
    summary["standard_deviation"] = json_number(s.StandardDeviation);
    summary["reliability_kr20"] = json_number(s.ReliabilityKR20);
    summary["reliability_category"] = s.ReliabilityCategory;
    summary["count_very_feasible"] = s.CountVeryFeasible;
    summary["count_feasible"] = s.CountFeasible;
    summary["count_needs_revision"] = s.CountNeedsRevision;
    summary["count_unfeasible"] = s.CountUnfeasible;

    ordered_json out;
    out["exam_id"] = a.ExamID;
    out["exam_title"] = a.ExamTitle;
    out["bank_code"] = a.BankCode;
    out["summary"] = std::move(summary);
    out["questions"] = ListOf(a.Questions, question_json);
    return out;
}

// School rows carry a performance grade; region rows instead report how many schools they cover.
ordered_json school_json(const usecase::SchoolLeaderboardItem& s) {
    ordered_json out;
    out["rank"] = s.Rank;
    out["school_name"] = s.SchoolName;
    out["cabang_name"] = s.CabangName;
    out["total_participants"] = s.TotalParticipants;
    out["completed_students"] = s.CompletedStudents;
    out["avg_score"] = json_number(s.AvgScore);
    out["avg_percentage"] = json_number(s.AvgPercentage);
    out["max_score"] = json_number(s.MaxScore);
    out["min_score"] = json_number(s.MinScore);
    out["pass_count"] = s.PassCount;
    out["pass_rate"] = json_number(s.PassRate);
    out["performance_grade"] = s.PerformanceGrade;
    return out;
}

ordered_json region_json(const usecase::RegionalLeaderboardItem& r) {
    ordered_json out;
    out["rank"] = r.Rank;
    out["cabang_name"] = r.CabangName;
    out["total_schools"] = r.TotalSchools;
    out["total_participants"] = r.TotalParticipants;
    out["completed_students"] = r.CompletedStudents;
    out["avg_score"] = json_number(r.AvgScore);
    out["avg_percentage"] = json_number(r.AvgPercentage);
    out["max_score"] = json_number(r.MaxScore);
    out["min_score"] = json_number(r.MinScore);
    out["pass_count"] = r.PassCount;
    out["pass_rate"] = json_number(r.PassRate);
    return out;
}

// The completion time is written as RFC 3339 text, like the other timestamps of the API.
ordered_json student_json(const usecase::TopStudentLeaderboardItem& t) {
    ordered_json out;
    out["rank"] = t.Rank;
    out["user_id"] = t.UserID;
    out["username"] = t.Username;
    out["full_name"] = t.FullName;
    out["school_name"] = t.SchoolName;
    out["cabang_name"] = t.CabangName;
    out["class_name"] = t.ClassName;
    out["total_score"] = json_number(t.TotalScore);
    out["max_score"] = json_number(t.MaxScore);
    out["percentage"] = json_number(t.Percentage);
    out["passed"] = t.Passed;
    out["correct_count"] = t.CorrectCount;
    out["total_questions"] = t.TotalQuestions;
    out["completion_time"] = format_rfc3339(t.CompletionTime);
    return out;
}

// The answer echoes the exam and region it was built for, then a summary naming the top school,
// region and scorer, then three ranked lists.
ordered_json leaderboard_json(const usecase::LeaderboardResponse& b) {
    const usecase::LeaderboardSummary& s = b.Summary;
    ordered_json summary;
    summary["total_participants"] = s.TotalParticipants;
    summary["total_schools"] = s.TotalSchools;
    summary["total_cabang"] = s.TotalCabang;
    summary["grand_mean_score"] = json_number(s.GrandMeanScore);
    summary["grand_mean_percent"] = json_number(s.GrandMeanPercent);
    summary["top_school"] = s.TopSchool;
    summary["top_school_avg"] = json_number(s.TopSchoolAvg);
    summary["top_cabang"] = s.TopCabang;
    summary["top_cabang_avg"] = json_number(s.TopCabangAvg);
    summary["top_scorer_name"] = s.TopScorerName;
    summary["top_scorer_school"] = s.TopScorerSchool;
    summary["top_scorer_score"] = json_number(s.TopScorerScore);

    ordered_json out;
    out["exam_id"] = b.ExamID;
    out["exam_title"] = b.ExamTitle;
    out["cabang"] = b.Cabang;
    out["summary"] = std::move(summary);
    out["schools"] = ListOf(b.Schools, school_json);
    out["regionals"] = ListOf(b.Regionals, region_json);
    out["top_students"] = ListOf(b.TopStudents, student_json);
    return out;
}

}  // namespace

// Any repository failure becomes a 500 carrying the repository's message, whatever its kind.
Response ExamHandler::GetItemAnalysis(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    auto analysis = exams_->GetItemAnalysis(call.ctx, *id);
    if (!analysis) return JSONError(500, analysis.error().message);
    // An empty success message, with the analysis attached under data.
    ordered_json answer = Success("");
    answer["data"] = item_analysis_json(*analysis);
    return JSONResponse(200, answer);
}

// The CSV bytes are handed on with std::move, and the repository's file name goes to FileDownload
// as is.
Response ExamHandler::ExportItemAnalysisCSV(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidExamID);
    auto file = exams_->ExportItemAnalysisCSV(call.ctx, *id);
    if (!file) return JSONError(500, file.error().message);
    return FileDownload(std::move(file->Bytes), kCSVContentType, file->FileName);
}

// Both leaderboard routes read the region from the query; for an officer bound to a region,
// AccessGuard has already replaced it with the officer's own, so the board covers only that
// region. The exam id comes from ExamIDQuery and is not checked here.
Response ExamHandler::GetLeaderboard(Call& call) {
    auto board = exams_->GetLeaderboard(call.ctx, ExamIDQuery(call), call.query.get("cabang"));
    if (!board) return JSONError(500, board.error().message);
    ordered_json answer = Success("");
    answer["data"] = leaderboard_json(*board);
    return JSONResponse(200, answer);
}

// The workbook takes the same exam id and region as the JSON leaderboard.
Response ExamHandler::ExportLeaderboardExcel(Call& call) {
    auto file = exams_->ExportLeaderboardExcel(call.ctx, ExamIDQuery(call), call.query.get("cabang"));
    if (!file) return JSONError(500, file.error().message);
    // The name is made of ASCII letters, digits, "-" and "_" already; the
    // safe quoting still holds should that ever change.
    return FileDownload(std::move(file->Bytes), kXLSXContentType, file->FileName);
}

}  // namespace taruvo::http
