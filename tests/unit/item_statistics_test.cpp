// The item analysis numbers without a database: groups, indices and their
// boundaries, verdicts, KR-20, rounding, options and distractor counts.
#include <gtest/gtest.h>

#include <cmath>

#include "usecase/item_statistics.hpp"

using namespace taruvo::usecase;
using taruvo::repository::AnalysisQuestion;
using taruvo::repository::ItemAnalysisData;
using taruvo::repository::ParticipantScore;
using taruvo::repository::StoredAnswer;

namespace {

// Four options A to D, as a JSON array of key/text objects. The tests below read option positions
// 0 to 3 against these keys.
constexpr const char* kFourOptions =
    R"([{"key":"A","text":"satu"},{"key":"B","text":"dua"},{"key":"C","text":"tiga"},{"key":"D","text":"empat"}])";

// Participants s1..sN (session ids 1..N) with the given percentages, in
// that (already ranked) order.
ItemAnalysisData exam_with(const std::vector<double>& percentages, std::vector<AnalysisQuestion> questions) {
    ItemAnalysisData data;
    data.ExamID = 7;
    data.ExamTitle = "Ujian";
    data.BankCode = "B1";
    for (size_t i = 0; i < percentages.size(); ++i)
        data.Participants.push_back({static_cast<int64_t>(i + 1), static_cast<int64_t>(100 + i), 0, 0, percentages[i]});
    data.Questions = std::move(questions);
    return data;
}

}  // namespace

// From 5 participants on, the size is 27 % of N rounded half away from zero: 6 × 0.27 = 1.62 gives
// 2, and 10 × 0.27 = 2.7 gives 3. Below 5 it is N div 2, with a floor of 1.
TEST(ItemStatistics, GroupSizes) {
    const std::vector<std::pair<int, int>> cases = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2},       // N div 2, at least 1
        {5, 1}, {6, 2}, {10, 3}, {50, 14}, {100, 27},  // 27 %, halves away from zero (13.5 → 14)
    };
    for (auto [participants, size] : cases) EXPECT_EQ(GroupSize(participants), size) << "N = " << participants;
}

// Both boundaries belong to Sedang: anything above 0.70 is Mudah and anything below 0.30 is Sukar.
// The exact values are written as 7.0 / 10 and 3.0 / 10 so they are the doubles the analysis
// itself produces.
TEST(ItemStatistics, DifficultyBoundaries) {
    // P as the analysis computes it: correct / N.
    EXPECT_STREQ(DifficultyCategory(7.0 / 10), "Sedang");  // exactly 0.70
    EXPECT_STREQ(DifficultyCategory(0.7000001), "Mudah");
    EXPECT_STREQ(DifficultyCategory(0.6999999), "Sedang");
    EXPECT_STREQ(DifficultyCategory(3.0 / 10), "Sedang");  // exactly 0.30
    EXPECT_STREQ(DifficultyCategory(0.3000001), "Sedang");
    EXPECT_STREQ(DifficultyCategory(0.2999999), "Sukar");
    EXPECT_STREQ(DifficultyCategory(1.0), "Mudah");
    EXPECT_STREQ(DifficultyCategory(0.0), "Sukar");
}

TEST(ItemStatistics, DiscriminationBoundaries) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0.40, "Sangat Baik"}, {0.4000001, "Sangat Baik"}, {0.3999999, "Baik"},
        {0.30, "Baik"},        {0.2999999, "Cukup"},       {0.20, "Cukup"},
        {0.1999999, "Buruk"},  {-0.5, "Buruk"},
    };
    for (auto [d, category] : cases) EXPECT_STREQ(DiscriminationCategory(d), category) << d;
    // Group sizes of 5 and 10: 4/5 − 2/5 and 4/10 − 0/10 are exactly 0.40.
    EXPECT_STREQ(DiscriminationCategory(DiscriminationIndex(4, 2, 5)), "Sangat Baik");
    EXPECT_STREQ(DiscriminationCategory(DiscriminationIndex(4, 0, 10)), "Sangat Baik");
    EXPECT_EQ(DiscriminationIndex(3, 1, 0), 0);  // no group, no discrimination
}

// The test only passes if DiscriminationIndex lands on the double 0.15, as (7 − 4) / 20 does. The
// ASSERT records that the naive subtraction of two fractions does not. The unfeasible cut is
// strictly below 0.15: 0.1499999 falls, while 0.15 and 0.1500001 stand.
TEST(ItemStatistics, DiscriminationOfExactlyFifteenHundredthsIsNotUnfeasible) {
    // 7 of 20 correct in the upper group, 4 of 20 in the lower: D = 0.15.
    // Subtracting the two fractions in floating point gives 0.1499999…,
    // which would wrongly fall below the boundary.
    ASSERT_LT(7.0 / 20 - 4.0 / 20, 0.15);
    const double d = DiscriminationIndex(7, 4, 20);
    EXPECT_EQ(d, 0.15);
    EXPECT_STRNE(JudgeFeasibility(0.5, d).status, "Tidak Layak");
    EXPECT_STREQ(JudgeFeasibility(0.5, DiscriminationIndex(3, 0, 20)).status, "Layak");
    EXPECT_STREQ(JudgeFeasibility(0.5, 0.1499999).status, "Tidak Layak");
    EXPECT_STREQ(JudgeFeasibility(0.5, 0.1500001).status, "Layak");
}

// The table fixes the order of the rules. D below 0.15 decides first, even at P 0.95. At D 0.20,
// an extreme P (0.90 or 0.10) asks for revision, while P 0.50 is Layak. At D 0.30, P from 0.25 to
// 0.75 inclusive is Sangat Layak, and 0.76 drops to Layak. P 0.86 with D 0.25 stays Layak.
TEST(ItemStatistics, FeasibilityRulesInOrder) {
    struct Case {
        double p, d;
        FeasibilityLevel level;
        const char* status;
    };
    const std::vector<Case> cases = {
        {0.50, 0.10, FeasibilityLevel::Unfeasible, "Tidak Layak"},
        {0.95, 0.10, FeasibilityLevel::Unfeasible, "Tidak Layak"},  // rule 1 before rule 2
        {0.90, 0.20, FeasibilityLevel::NeedsRevision, "Perlu Revisi"},
        {0.10, 0.20, FeasibilityLevel::NeedsRevision, "Perlu Revisi"},
        {0.50, 0.30, FeasibilityLevel::VeryFeasible, "Sangat Layak"},
        {0.25, 0.30, FeasibilityLevel::VeryFeasible, "Sangat Layak"},
        {0.75, 0.30, FeasibilityLevel::VeryFeasible, "Sangat Layak"},
        {0.76, 0.30, FeasibilityLevel::Feasible, "Layak"},
        {0.86, 0.25, FeasibilityLevel::Feasible, "Layak"},
        {0.50, 0.20, FeasibilityLevel::Feasible, "Layak"},
    };
    for (const Case& c : cases) {
        Feasibility verdict = JudgeFeasibility(c.p, c.d);
        EXPECT_EQ(verdict.level, c.level) << c.p << " " << c.d;
        EXPECT_STREQ(verdict.status, c.status) << c.p << " " << c.d;
    }
    // The recommendation wording depends on which side P is extreme. The texts are compared byte
    // for byte, so rewording them fails here.
    EXPECT_STREQ(JudgeFeasibility(0.9, 0.2).recommendation,
                 "Soal terlalu mudah (hampir seluruh siswa menjawab benar). Perlu penyesuaian materi agar lebih "
                 "menantang.");
    EXPECT_STREQ(JudgeFeasibility(0.1, 0.2).recommendation,
                 "Soal terlalu sukar (hampir seluruh siswa gagal). Periksa redaksi kalimat dan kejelasan opsi jawaban.");
}

// Halves move away from zero in both directions: 2.5 gives 3, −2.5 gives −3, and −0.125 gives
// −0.13. EXPECT_DOUBLE_EQ allows a few ulps, so results need only be the nearest doubles.
TEST(ItemStatistics, RoundingTakesHalvesAwayFromZero) {
    const std::vector<std::tuple<double, int, double>> cases = {
        {84.96, 1, 85.0}, {64.94, 1, 64.9}, {64.95, 1, 65.0}, {2.5, 0, 3.0},    {-2.5, 0, -3.0},
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {-84.96, 1, -85.0}, {1.0 / 3, 2, 0.33}, {0.0, 2, 0.0},
    };
    for (auto [value, decimals, rounded] : cases)
        EXPECT_DOUBLE_EQ(RoundHalfAway(value, decimals), rounded) << value << " to " << decimals;
}

// The third argument is Σpq. KR-20 is k / (k − 1) × (1 − Σpq / variance), where the variance is
// taken over totals recovered from percentages (100 % of 4 is 4). Here the mean is 2 and (4 + 1 +
// 0 + 1 + 4) / 5 = 2.
TEST(ItemStatistics, KR20) {
    // Totals 4, 3, 2, 1, 0 of 4 questions: variance 2.
    const std::vector<double> spread = {100, 75, 50, 25, 0};
    Reliability high = KR20(spread, 4, 0.4);  // 4/3 × (1 − 0.2) ≈ 1.07, clamped
    EXPECT_EQ(high.kr20, 1.0);
    EXPECT_EQ(high.category, "Sangat Tinggi");
    Reliability mid = KR20(spread, 4, 1.1);  // 4/3 × 0.45 = 0.6
    // Exact equality with 0.6 and 0.4 requires the result to come out as those doubles, as the
    // two-decimal rounding in the summary (2/3 to 0.67) does.
    EXPECT_EQ(mid.kr20, 0.6);
    EXPECT_EQ(mid.category, "Tinggi");
    Reliability fair = KR20(spread, 4, 1.4);  // 4/3 × 0.3 = 0.4
    EXPECT_EQ(fair.kr20, 0.4);
    EXPECT_EQ(fair.category, "Cukup");
    Reliability low = KR20(spread, 4, 3.0);  // negative, clamped to 0
    EXPECT_EQ(low.kr20, 0.0);
    EXPECT_EQ(low.category, "Rendah");

    // Every total is 3 (60 % of 5), so the variance is 0. Instead of dividing, the result is 0
    // with its own category.
    Reliability homogeneous = KR20({60, 60, 60}, 5, 0.5);
    EXPECT_EQ(homogeneous.kr20, 0.0);
    EXPECT_EQ(homogeneous.category, "Homogen (Varians 0)");

    Reliability single = KR20(spread, 1, 0.2);  // k − 1 = 0: not computed
    EXPECT_EQ(single.kr20, 0.0);
    EXPECT_EQ(single.category, "");
    // No scores gives 0 and an empty category, which is different from the Homogen verdict for
    // equal scores.
    Reliability nobody = KR20({}, 10, 0);
    EXPECT_EQ(nobody.kr20, 0.0);
    EXPECT_EQ(nobody.category, "");
}

// The divisor is N, not N − 1: {100, 50, 0} around 50 gives 5000 / 3. Its root is about 40.82, the
// figure the summary test expects. The mean is supplied by the caller, and an empty list gives 0.
TEST(ItemStatistics, StandardDeviationIsThePopulations) {
    EXPECT_NEAR(PopulationStdDev({100, 50, 0}, 50), std::sqrt(5000.0 / 3), 1e-12);
    EXPECT_EQ(PopulationStdDev({70, 70}, 70), 0);
    EXPECT_EQ(PopulationStdDev({}, 0), 0);
}

// Keys fall back to letters by position (0 to 5 is A to F). A bare string becomes the text, an
// object without a key takes its letter, numeric key and text become strings, and the empty key at
// position 5 gets F.
TEST(ItemStatistics, OptionsAsTheAnalysisCountsThem) {
    auto options = ParseAnalysisOptions(R"([{"key":"P","text":"x"},7,"teks",{"text":"tanpa kunci"},{"key":1,"text":2},{"key":""}])");
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[0].key, "P");
    EXPECT_EQ(options[0].position, 0);
    EXPECT_EQ(options[1].key, "C");  // the number at position 1 is skipped, its place kept
    EXPECT_EQ(options[1].text, "teks");
    EXPECT_EQ(options[2].key, "D");
    EXPECT_EQ(options[2].text, "tanpa kunci");
    EXPECT_EQ(options[3].key, "1");
    EXPECT_EQ(options[3].text, "2");
    EXPECT_EQ(options[4].key, "F");
    // Anything that is not a complete JSON array of options, whether empty, null, an object, plain
    // text or truncated, yields no options.
    for (const char* none : {"", "[]", "null", "{\"key\":\"A\"}", "not json", "[1, 2"})
        EXPECT_TRUE(ParseAnalysisOptions(none).empty()) << none;
    // Nested beyond any real options text: refused, not a crash.
    EXPECT_TRUE(ParseAnalysisOptions(std::string(100000, '[') + std::string(100000, ']')).empty());
}

// A number that fits and indexes an option picks that option by position, so "+1" gives B and "-0"
// gives A. Negative or out-of-range indices, overlong numbers, lists and objects come back
// unchanged. Leading digits are read despite trailing text ("2abc" gives C), and case is kept.
TEST(ItemStatistics, AnswersResolveToOptionKeys) {
    auto options = ParseAnalysisOptions(kFourOptions);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2", "C"},   {"C", "C"},   {"c", "c"},   {"+1", "B"}, {"-0", "A"}, {"0", "A"},
        {"4", "4"},   {"-1", "-1"}, {"2abc", "C"}, {"A,C", "A,C"}, {"99999999999999999999", "99999999999999999999"},
        {"{\"0\":\"Y\"}", "{\"0\":\"Y\"}"},
    };
    for (auto [answer, key] : cases) EXPECT_EQ(ResolveOptionKey(answer, options), key) << answer;
}

TEST(ItemStatistics, DistractorCounts) {
    // Five students, best first; groups of round(1.35) = 1: the first is the
    // upper group, the last the lower.
    ItemAnalysisData data = exam_with({100, 80, 60, 40, 20}, {{11, "Soal", "PG", kFourOptions, "C", 1}});
    // Student 5 has no answer row at all, which is what makes the question unanswered for them.
    data.Answers = {{1, 11, "2"}, {2, 11, "C"}, {3, 11, "c"}, {4, 11, "A"}};  // student 5 left it blank
    auto analysis = BuildItemAnalysis(data);
    ASSERT_EQ(analysis.Questions.size(), 1u);
    const QuestionItemAnalysis& q = analysis.Questions[0];
    EXPECT_EQ(q.TotalParticipants, 5);
    EXPECT_EQ(q.TotalCorrect, 3);  // 2 stands for C; c matches C ignoring case
    EXPECT_EQ(q.TotalIncorrect, 1);
    EXPECT_EQ(q.TotalUnanswered, 1);
    ASSERT_EQ(q.Distractors.size(), 4u);
    struct Expected {
        const char* key;
        int count;
        double percentage;
        int upper, lower;
        bool correct;
    };
    const std::vector<Expected> expected = {
        {"A", 1, 20.0, 0, 0, false},
        {"B", 0, 0.0, 0, 0, false},
        {"C", 2, 40.0, 1, 0, true},  // "2" and "C"; the lower-case c counts for no option
        {"D", 0, 0.0, 0, 0, false},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& d = q.Distractors[i];
        EXPECT_EQ(d.Key, expected[i].key);
        EXPECT_EQ(d.Count, expected[i].count) << d.Key;
        EXPECT_EQ(d.Percentage, expected[i].percentage) << d.Key;
        EXPECT_EQ(d.UpperCount, expected[i].upper) << d.Key;
        EXPECT_EQ(d.LowerCount, expected[i].lower) << d.Key;
        EXPECT_EQ(d.IsCorrect, expected[i].correct) << d.Key;
    }
    // P is 3 of 5 correct, 0.6. D is 1/1 − 0/1.
    EXPECT_EQ(q.DifficultyIndex, 0.6);
    EXPECT_EQ(q.DifficultyCategory, "Sedang");
    EXPECT_EQ(q.DiscriminationIndex, 1.0);  // upper right, lower blank
    EXPECT_EQ(q.DiscriminationCategory, "Sangat Baik");
    EXPECT_EQ(q.FeasibilityStatus, "Sangat Layak");
    EXPECT_EQ(analysis.Summary.CountVeryFeasible, 1);
}

TEST(ItemStatistics, DistractorPercentagesOfOneDecimalAndANumberKey) {
    // Three students; key given as the number 1 (option B).
    ItemAnalysisData data = exam_with({90, 50, 10}, {{11, "Soal", "multiple_choice", kFourOptions, "1", 1}});
    data.Answers = {{1, 11, "B"}, {2, 11, "B"}, {3, 11, "D"}};
    auto q = BuildItemAnalysis(data).Questions.at(0);
    EXPECT_EQ(q.Distractors[1].Percentage, 66.7);  // round(1000 × 2 / 3) / 10
    EXPECT_EQ(q.Distractors[3].Percentage, 33.3);
    EXPECT_TRUE(q.Distractors[1].IsCorrect);
    EXPECT_FALSE(q.Distractors[0].IsCorrect);
    EXPECT_EQ(q.TotalCorrect, 2);
}

// With no participants, every question gets the placeholder verdict and "-" categories. A choice
// question still lists its options with zero counts. The essay, whose options text is empty, lists
// none, and no verdict is counted in the summary.
TEST(ItemStatistics, NobodyFinishedYet) {
    ItemAnalysisData data = exam_with({}, {{11, "Soal", "PG", kFourOptions, "A", 2}, {12, "Esai", "ESY", "", "", 1}});
    auto analysis = BuildItemAnalysis(data);
    for (const auto& q : analysis.Questions) {
        EXPECT_EQ(q.FeasibilityStatus, "Belum Dianalisis");
        EXPECT_EQ(q.Recommendation, "Belum ada siswa yang menyelesaikan ujian ini.");
        EXPECT_EQ(q.DifficultyCategory, "-");
        EXPECT_EQ(q.DiscriminationCategory, "-");
        EXPECT_EQ(q.DifficultyIndex, 0);
        EXPECT_EQ(q.TotalParticipants, 0);
    }
    ASSERT_EQ(analysis.Questions[0].Distractors.size(), 4u);
    for (const auto& d : analysis.Questions[0].Distractors) {
        EXPECT_EQ(d.Count, 0);
        EXPECT_EQ(d.Percentage, 0);
    }
    EXPECT_TRUE(analysis.Questions[1].Distractors.empty());
    const auto& s = analysis.Summary;
    EXPECT_EQ(s.TotalParticipants, 0);
    EXPECT_EQ(s.TotalQuestions, 2);
    EXPECT_EQ(s.AverageScore, 0);
    EXPECT_EQ(s.HighestScore, 0);
    EXPECT_EQ(s.LowestScore, 0);
    EXPECT_EQ(s.ReliabilityCategory, "");
    EXPECT_EQ(s.CountVeryFeasible + s.CountFeasible + s.CountNeedsRevision + s.CountUnfeasible, 0);
}

// A group size of 1 puts the single student in both the upper and lower groups, so D = 1 − 1 = 0,
// which is Tidak Layak. One score has variance 0. Distractors[Number − 1] works because question
// 1's key A is position 0 and question 2's key B is position 1.
TEST(ItemStatistics, OneParticipantIsInBothGroups) {
    ItemAnalysisData data = exam_with({100}, {{11, "Soal 1", "PG", kFourOptions, "A", 1},
                                              {12, "Soal 2", "PG", kFourOptions, "B", 1}});
    data.Answers = {{1, 11, "A"}, {1, 12, "B"}};
    auto analysis = BuildItemAnalysis(data);
    for (const auto& q : analysis.Questions) {
        EXPECT_EQ(q.DiscriminationIndex, 0);
        EXPECT_EQ(q.FeasibilityStatus, "Tidak Layak");
        EXPECT_EQ(q.Distractors[q.Number - 1].UpperCount, 1);
        EXPECT_EQ(q.Distractors[q.Number - 1].LowerCount, 1);
    }
    EXPECT_EQ(analysis.Summary.CountUnfeasible, 2);
    EXPECT_EQ(analysis.Summary.ReliabilityCategory, "Homogen (Varians 0)");
}

// 40.82 is the population deviation of 100, 50, 0 at two decimals. A whitespace-only answer counts
// as unanswered, empty options text gives no distractors, and Number counts from 1 in question
// order.
TEST(ItemStatistics, SummaryOfTheScores) {
    // Scores 100, 50, 0 on two questions; q1 right for the first two, q2 for the first.
    ItemAnalysisData data = exam_with({100, 50, 0}, {{11, "Soal 1", "PG", "", "A", 1}, {12, "Soal 2", "PG", "", "A", 1}});
    data.Answers = {{1, 11, "A"}, {1, 12, "A"}, {2, 11, "A"}, {2, 12, "B"}, {3, 11, "B"}, {3, 12, " "}};
    auto analysis = BuildItemAnalysis(data);
    const auto& s = analysis.Summary;
    EXPECT_EQ(s.AverageScore, 50);
    EXPECT_EQ(s.HighestScore, 100);
    EXPECT_EQ(s.LowestScore, 0);
    EXPECT_EQ(s.StandardDeviation, 40.82);
    // Σpq = 2/3 × 1/3 + 1/3 × 2/3 = 4/9; totals 2, 1, 0 have variance 2/3;
    // KR-20 = 2 × (1 − (4/9) / (2/3)) = 2/3.
    EXPECT_EQ(s.ReliabilityKR20, 0.67);
    EXPECT_EQ(s.ReliabilityCategory, "Tinggi");
    EXPECT_EQ(analysis.Questions[0].TotalCorrect, 2);
    EXPECT_EQ(analysis.Questions[1].TotalUnanswered, 1);  // blank counts as unanswered
    EXPECT_TRUE(analysis.Questions[0].Distractors.empty());
    EXPECT_EQ(analysis.Questions[0].Number, 1);
    EXPECT_EQ(analysis.Questions[1].Number, 2);
}
