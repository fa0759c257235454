#pragma once
// Classical test theory for one exam, as schools read it: difficulty P,
// discrimination D from an upper and a lower group, a verdict per question,
// distractor counts, and KR-20 reliability. Pure functions over rows the
// repository read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repository/analytics_data.hpp"

namespace taruvo::usecase {

// Rounds to `decimals` places; halves go away from zero (2.5 → 3, -2.5 → -3).
double RoundHalfAway(double value, int decimals);

// Students in each of the upper and the lower group: 27 % of N rounded
// (at least 1) when N > 4; N div 2 (at least 1) for 1 to 4; 0 for none.
int GroupSize(int participants);

// "Mudah" above 0.70, "Sedang" from 0.30, else "Sukar".
const char* DifficultyCategory(double p);
// "Sangat Baik" from 0.40, "Baik" from 0.30, "Cukup" from 0.20, else "Buruk".
const char* DiscriminationCategory(double d);

enum class FeasibilityLevel { VeryFeasible, Feasible, NeedsRevision, Unfeasible };
struct Feasibility {
    FeasibilityLevel level;
    const char* status;
    const char* recommendation;
};
// The first rule that holds, on the unrounded indices.
Feasibility JudgeFeasibility(double p, double d);

// D for `group` students on each side: the difference of correct answers
// over the group size, divided once so that a D of exactly 0.15 or 0.40 is
// that very number and lands on the right side of the boundaries.
double DiscriminationIndex(int upper_correct, int lower_correct, int group);

// Population standard deviation around the given mean.
double PopulationStdDev(const std::vector<double>& values, double mean);

struct Reliability {
    double kr20 = 0;       // rounded to 2 decimals
    std::string category;  // empty when not computed
};
// KR-20 over the participants' percentages for k questions with Σpq.
// Nothing to compute (empty category) without participants or with fewer
// than two questions; "Homogen (Varians 0)" when the totals do not vary.
Reliability KR20(const std::vector<double>& percentages, int k, double sum_pq);

// An option as the analysis counts it.
struct AnalysisOption {
    int position = 0;  // 0-based place in the stored array
    std::string key;
    std::string text;
};
// Objects give their `key` (or the letter of their position when that is
// missing or empty) and `text`; strings are the text of the position's
// letter; other elements are skipped. Not a JSON array: no options.
std::vector<AnalysisOption> ParseAnalysisOptions(std::string_view options_text);
// The option key an answer counts for: an answer beginning with a whole
// number that is a position of the list counts for that option, anything
// else for its own text.
std::string ResolveOptionKey(std::string_view answer, const std::vector<AnalysisOption>& options);

struct QuestionOptionDistractor {
    std::string Key;
    std::string Text;
    int Count = 0;
    double Percentage = 0;  // of all participants, 1 decimal
    int UpperCount = 0;
    int LowerCount = 0;
    bool IsCorrect = false;
};

struct QuestionItemAnalysis {
    int64_t QuestionID = 0;
    int Number = 0;
    std::string QuestionText;
    std::string QuestionType;
    double ScoreWeight = 1;
    std::string CorrectAnswer;
    int TotalParticipants = 0;
    int TotalCorrect = 0;
    int TotalIncorrect = 0;
    int TotalUnanswered = 0;
    double DifficultyIndex = 0;
    std::string DifficultyCategory;
    double DiscriminationIndex = 0;
    std::string DiscriminationCategory;
    std::string FeasibilityStatus;
    std::string Recommendation;
    std::vector<QuestionOptionDistractor> Distractors;
};

struct ExamItemAnalysisSummary {
    int TotalParticipants = 0;
    int TotalQuestions = 0;
    double AverageScore = 0;
    double HighestScore = 0;
    double LowestScore = 0;
    double StandardDeviation = 0;
    double ReliabilityKR20 = 0;
    std::string ReliabilityCategory;
    int CountVeryFeasible = 0;
    int CountFeasible = 0;
    int CountNeedsRevision = 0;
    int CountUnfeasible = 0;
};

struct ExamItemAnalysisResponse {
    int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankCode;
    ExamItemAnalysisSummary Summary;
    std::vector<QuestionItemAnalysis> Questions;
};

ExamItemAnalysisResponse BuildItemAnalysis(const repository::ItemAnalysisData& data);

}  // namespace taruvo::usecase
