/*
 * Turns the repository's rows for one exam into the item analysis report. BuildItemAnalysis lays
 * every answer into an AnswerGrid. For each question it parses the stored options, and
 * count_question counts correct, incorrect and unanswered answers and the options chosen. From
 * those counts it derives P, D, the categories, the verdict and the distractor rows. Each
 * question's p(1 − p) goes into Σpq, which KR20 combines with the variance of the participants'
 * stored percentages, and summarise_scores fills the score figures from the same percentages. The
 * upper and lower groups are the first and last rows of data.Participants, so their meaning rests
 * on the order the repository gives.
 */
#include "usecase/item_statistics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "common/json.hpp"
#include "common/strings.hpp"
#include "rules/answer_match.hpp"

namespace taruvo::usecase {

namespace {

// Status and recommendation given to every question when the exam has no participants; no verdict
// is counted for them.
constexpr const char* kNotAnalysed = "Belum Dianalisis";
constexpr const char* kNoParticipants = "Belum ada siswa yang menyelesaikan ujian ini.";
// Category KR20 reports when the variance of the totals is at most 0.0001; kr20 then stays 0.
constexpr const char* kHomogeneous = "Homogen (Varians 0)";

// A member rendered as text: strings as they are, numbers in their short
// form, true/false; null counts as absent.
std::string render(const json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) {
        ordered_json number = value.is_number_float() ? json_number(value.get<double>()) : ordered_json(value);
        return number.dump();
    }
    return value.dump();
}

// 0 gives "A", 1 "B", 2 "C": an option's default key is the letter of its stored position.
std::string position_letter(int position) { return std::string(1, static_cast<char>('A' + position)); }

// Counters of the options chosen, for everyone and for both groups.
struct OptionTally {
    // Keyed by the resolved option key, so an answer that matches no option position is tallied
    // under its own text.
    std::unordered_map<std::string, int> all, upper, lower;
};

// Everything counted for one question over all participants.
struct QuestionCounts {
    int correct = 0, incorrect = 0, unanswered = 0;
    int upper_correct = 0, lower_correct = 0;
    OptionTally options;
};

// Answers indexed by (participant, question) position; null is unanswered.
class AnswerGrid {
public:
    // Holds pointers into data.Answers, so the grid must not outlive the data it was built from. A
    // session ID picks the row and a question ID the column. Answers for unknown sessions or
    // questions are dropped, and when two answers share a cell the later one in data.Answers wins.
    AnswerGrid(const repository::ItemAnalysisData& data)
        : columns_(data.Questions.size()), cells_(data.Participants.size() * data.Questions.size(), nullptr) {
        std::unordered_map<int64_t, size_t> row_of, column_of;
        // emplace keeps the first row for a repeated session ID, so a later duplicate row gets no
        // answers and counts as unanswered for every question.
        for (size_t i = 0; i < data.Participants.size(); ++i) row_of.emplace(data.Participants[i].SessionID, i);
        for (size_t j = 0; j < data.Questions.size(); ++j) column_of.emplace(data.Questions[j].ID, j);
        for (const repository::StoredAnswer& answer : data.Answers) {
            auto row = row_of.find(answer.SessionID);
            auto column = column_of.find(answer.QuestionID);
            if (row == row_of.end() || column == column_of.end()) continue;
            if (text::trim_view(answer.Text).empty()) continue;  // blank is unanswered
            cells_[row->second * columns_ + column->second] = &answer.Text;
        }
    }
    // Row-major: participant i, question j sits at i × columns + j.
    const std::string* at(size_t participant, size_t question) const { return cells_[participant * columns_ + question]; }

private:
    size_t columns_;
    std::vector<const std::string*> cells_;
};

// Counts one question's column over all participants, with `group` students in each of the upper
// and lower groups; option tallies are kept only when the question has parsed options.
QuestionCounts count_question(const repository::AnalysisQuestion& question, size_t column,
                              const std::vector<AnalysisOption>& options, const AnswerGrid& grid, size_t participants,
                              size_t group) {
    QuestionCounts counts;
    // The same few answers recur across hundreds of students; matching is
    // pure, so each distinct text is matched once.
    std::unordered_map<std::string_view, bool> matched;
    for (size_t i = 0; i < participants; ++i) {
        const std::string* answer = grid.at(i, column);
        if (!answer) {
            ++counts.unanswered;
            continue;
        }
        const bool upper = i < group;
        // With 10 participants and a group of 3, rows 0–2 are upper and rows 7–9 lower; a single
        // participant has a group of 1 and sits in both, so D comes out 0.
        const bool lower = i + group >= participants;  // the last `group` students
        if (!options.empty()) {
            std::string key = ResolveOptionKey(*answer, options);
            ++counts.options.all[key];
            if (upper) ++counts.options.upper[key];
            if (lower) ++counts.options.lower[key];
        }
        // The string_view keys point into the answer texts the grid references, which live as long
        // as the data.
        auto known = matched.find(*answer);
        if (known == matched.end())
            known = matched.emplace(*answer, rules::checkAnswerMatch(*answer, question.Key)).first;
        if (known->second) {
            ++counts.correct;
            if (upper) ++counts.upper_correct;
            if (lower) ++counts.lower_correct;
        } else {
            ++counts.incorrect;
        }
    }
    return counts;
}

// An option no one chose reads as 0 without being added to the map.
int tally_of(const std::unordered_map<std::string, int>& tally, const std::string& key) {
    auto it = tally.find(key);
    return it == tally.end() ? 0 : it->second;
}

// One row per parsed option, in stored order; answers tallied under a text that is no option key
// are not reported.
std::vector<QuestionOptionDistractor> distractors(const std::vector<AnalysisOption>& options, const OptionTally& tally,
                                                  const std::string& question_key, int participants) {
    std::vector<QuestionOptionDistractor> out;
    for (const AnalysisOption& option : options) {
        QuestionOptionDistractor d;
        d.Key = option.key;
        d.Text = option.text;
        d.Count = tally_of(tally.all, option.key);
        // Tenths of a percent, rounded: 7 of 30 gives round(233.33) = 233, so 23.3.
        d.Percentage = participants > 0 ? std::round(1000.0 * d.Count / participants) / 10 : 0;
        d.UpperCount = tally_of(tally.upper, option.key);
        d.LowerCount = tally_of(tally.lower, option.key);
        // An option is correct when the key matches its own key or its position number, so a key
        // of "2" can mark the option at position 2.
        d.IsCorrect = rules::checkAnswerMatch(option.key, question_key) ||
                      rules::checkAnswerMatch(std::to_string(option.position), question_key);
        out.push_back(std::move(d));
    }
    return out;
}

void count_verdict(ExamItemAnalysisSummary& summary, FeasibilityLevel level) {
    switch (level) {
        case FeasibilityLevel::VeryFeasible: ++summary.CountVeryFeasible; break;
        case FeasibilityLevel::Feasible: ++summary.CountFeasible; break;
        case FeasibilityLevel::NeedsRevision: ++summary.CountNeedsRevision; break;
        case FeasibilityLevel::Unfeasible: ++summary.CountUnfeasible; break;
    }
}

// Leaves the score fields at 0 without participants. The start values 0 and 100 assume percentages
// within 0 to 100. The deviation is taken around the unrounded mean.
void summarise_scores(ExamItemAnalysisSummary& summary, const std::vector<double>& percentages) {
    if (percentages.empty()) return;
    double sum = 0, highest = 0, lowest = 100;
    for (double p : percentages) {
        sum += p;
        highest = std::max(highest, p);
        lowest = std::min(lowest, p);
    }
    const double mean = sum / static_cast<double>(percentages.size());
    summary.AverageScore = RoundHalfAway(mean, 2);
    summary.HighestScore = RoundHalfAway(highest, 2);
    summary.LowestScore = RoundHalfAway(lowest, 2);
    summary.StandardDeviation = RoundHalfAway(PopulationStdDev(percentages, mean), 2);
}

}  // namespace

double RoundHalfAway(double value, int decimals) {
    // With 2 decimals the scale is 100: 3.14159 → 314.159 → 314 → 3.14.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;  // std::round takes halves away from zero
}

// 30 participants give round(8.1) = 8 per group and 5 give round(1.35) = 1. 4 give 2 and 3 give 1,
// so the groups do not overlap there, while a lone participant is in both.
int GroupSize(int participants) {
    if (participants <= 0) return 0;
    if (participants > 4) return std::max(1, static_cast<int>(std::round(0.27 * participants)));
    return std::max(1, participants / 2);
}

// Both boundaries are inclusive for "Sedang": p of exactly 0.70 or exactly 0.30 lands there.
const char* DifficultyCategory(double p) {
    if (p > 0.70) return "Mudah";
    if (p >= 0.30) return "Sedang";
    return "Sukar";
}

const char* DiscriminationCategory(double d) {
    if (d >= 0.40) return "Sangat Baik";
    if (d >= 0.30) return "Baik";
    if (d >= 0.20) return "Cukup";
    return "Buruk";
}

// Rules are checked in order, so a low D outweighs everything: p 0.9 with d 0.1 is "Tidak Layak",
// not the too-easy revision. p 0.5 with d 0.35 is "Sangat Layak", while p 0.8 with d 0.35 misses
// the 0.25–0.75 band and falls to "Layak".
Feasibility JudgeFeasibility(double p, double d) {
    if (d < 0.15)
        return {FeasibilityLevel::Unfeasible, "Tidak Layak",
                "Daya pembeda rendah / jelek. Soal tidak mampu membedakan kelompok siswa pandai dan lemah, "
                "direkomendasikan direvisi total atau diganti."};
    if (p > 0.85 && d < 0.25)
        return {FeasibilityLevel::NeedsRevision, "Perlu Revisi",
                "Soal terlalu mudah (hampir seluruh siswa menjawab benar). Perlu penyesuaian materi agar lebih "
                "menantang."};
    if (p < 0.20 && d < 0.25)
        return {FeasibilityLevel::NeedsRevision, "Perlu Revisi",
                "Soal terlalu sukar (hampir seluruh siswa gagal). Periksa redaksi kalimat dan kejelasan opsi "
                "jawaban."};
    if (d >= 0.30 && p >= 0.25 && p <= 0.75)
        return {FeasibilityLevel::VeryFeasible, "Sangat Layak",
                "Soal sangat bermutu (tingkat kesukaran proporsional & daya pembeda sangat baik). "
                "Direkomendasikan disimpan di bank soal master."};
    return {FeasibilityLevel::Feasible, "Layak", "Soal memenuhi standar kelayakan asesmen dan layak digunakan kembali."};
}

// 6 of 8 upper and 2 of 8 lower correct give (6 − 2) / 8 = 0.5. The result lies between −1 and 1,
// and a group below 1 gives 0.
double DiscriminationIndex(int upper_correct, int lower_correct, int group) {
    if (group < 1) return 0;
    return static_cast<double>(upper_correct - lower_correct) / group;
}

// Divides by N, not N − 1; an empty list gives 0.
double PopulationStdDev(const std::vector<double>& values, double mean) {
    if (values.empty()) return 0;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size()));
}

// Without participants or with fewer than two questions the defaults come back: kr20 0 and an
// empty category.
Reliability KR20(const std::vector<double>& percentages, int k, double sum_pq) {
    Reliability r;
    if (percentages.empty() || k <= 1) return r;
    const double n = static_cast<double>(percentages.size());
    double mean = 0;
    for (double p : percentages) mean += p;
    mean /= n;
    // Totals on the item scale: a percentage of k questions.
    const double mean_total = mean / 100 * k;
    double variance = 0;
    for (double p : percentages) {
        const double total = p / 100 * k;
        variance += (total - mean_total) * (total - mean_total);
    }
    variance /= n;
    // Variances this small count as zero, so the division below never runs on them.
    if (variance <= 0.0001) {
        r.category = kHomogeneous;
        return r;
    }
    // With k 10, percentages 80 and 60 become totals 8 and 6, so the mean is 7 and the variance 1.
    // A Σpq of 0.5 then gives 10/9 × 0.5 ≈ 0.556, rounded to 0.56, which is "Cukup".
    double kr20 = (static_cast<double>(k) / (k - 1)) * (1 - sum_pq / variance);
    // A Σpq larger than the variance would give a negative value; it is clamped to 0.
    kr20 = std::clamp(kr20, 0.0, 1.0);
    r.kr20 = RoundHalfAway(kr20, 2);
    // The category is read off the rounded value, so a value that rounds up to 0.80 counts as
    // "Sangat Tinggi".
    if (r.kr20 >= 0.80) r.category = "Sangat Tinggi";
    else if (r.kr20 >= 0.60) r.category = "Tinggi";
    else if (r.kr20 >= 0.40) r.category = "Cukup";
    else r.category = "Rendah";
    return r;
}

std::vector<AnalysisOption> ParseAnalysisOptions(std::string_view options_text) {
    std::vector<AnalysisOption> options;
    if (options_text.empty()) return options;
    // The bounded parser: a stored text nested thousands deep is refused
    // instead of exhausting the stack.
    auto parsed = parse_json(options_text);
    if (!parsed || !parsed->is_array()) return options;
    int position = 0;
    // ["x", 5, {"text": "y"}] gives key A with text "x" at position 0, skips the number at
    // position 1, and gives key "C" with text "y" at position 2.
    for (const json& element : *parsed) {
        if (element.is_object()) {
            AnalysisOption option{position, {}, {}};
            if (auto key = element.find("key"); key != element.end()) option.key = render(*key);
            if (option.key.empty()) option.key = position_letter(position);
            if (auto text = element.find("text"); text != element.end()) option.text = render(*text);
            options.push_back(std::move(option));
        } else if (element.is_string()) {
            options.push_back({position, position_letter(position), element.get<std::string>()});
        }
        ++position;  // skipped elements keep their place
    }
    return options;
}

// Only a leading sign and digits are read. "2" and "+2" resolve to position 2, and so does "2b",
// since from_chars stops at the first non-digit. "-1" matches no position, and " 2" with a leading
// space is no number at all; each unmatched answer stays its own key.
std::string ResolveOptionKey(std::string_view answer, const std::vector<AnalysisOption>& options) {
    std::string_view digits = answer;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
        long long number = 0;
        // A number too large for long long fails with an error code, and the answer falls through
        // to its own text.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec == std::errc() && answer[0] == '-') number = -number;
        if (ec == std::errc()) {
            // Positions are those of the stored array, skipped elements included.
            for (const AnalysisOption& option : options)
                if (option.position == number) return option.key;
        }
    }
    return std::string(answer);
}

// Questions keep the order of data.Questions and are numbered from 1.
ExamItemAnalysisResponse BuildItemAnalysis(const repository::ItemAnalysisData& data) {
    ExamItemAnalysisResponse out;
    out.ExamID = data.ExamID;
    out.ExamTitle = data.ExamTitle;
    out.BankCode = data.BankCode;

    const size_t participants = data.Participants.size();
    const int n = static_cast<int>(participants);
    const int group = GroupSize(n);
    const AnswerGrid grid(data);
    ExamItemAnalysisSummary& summary = out.Summary;
    double sum_pq = 0;

    for (size_t j = 0; j < data.Questions.size(); ++j) {
        const repository::AnalysisQuestion& question = data.Questions[j];
        const std::vector<AnalysisOption> options = ParseAnalysisOptions(question.Options);
        QuestionCounts counts = count_question(question, j, options, grid, participants, static_cast<size_t>(group));

        QuestionItemAnalysis item;
        item.QuestionID = question.ID;
        item.Number = static_cast<int>(j) + 1;
        item.QuestionText = question.Text;
        item.QuestionType = question.Type;
        item.ScoreWeight = question.Weight;
        item.CorrectAnswer = question.Key;
        item.TotalParticipants = n;
        item.TotalCorrect = counts.correct;
        item.TotalIncorrect = counts.incorrect;
        item.TotalUnanswered = counts.unanswered;
        // The categories and the verdict use the unrounded p and d; only the reported indices are
        // rounded.
        if (n > 0) {
            // Unanswered counts as wrong, since p divides by all participants: 18 correct of 30
            // gives 0.6.
            const double p = static_cast<double>(counts.correct) / n;
            const double d = DiscriminationIndex(counts.upper_correct, counts.lower_correct, group);
            item.DifficultyIndex = RoundHalfAway(p, 2);
            item.DifficultyCategory = DifficultyCategory(p);
            item.DiscriminationIndex = RoundHalfAway(d, 2);
            item.DiscriminationCategory = DiscriminationCategory(d);
            // Summed only for analysed questions; with no participants KR20 returns early anyway.
            sum_pq += p * (1 - p);
            const Feasibility verdict = JudgeFeasibility(p, d);
            item.FeasibilityStatus = verdict.status;
            item.Recommendation = verdict.recommendation;
            count_verdict(summary, verdict.level);
        } else {
            item.DifficultyCategory = "-";
            item.DiscriminationCategory = "-";
            item.FeasibilityStatus = kNotAnalysed;
            item.Recommendation = kNoParticipants;
        }
        // Distractor percentages are of all participants, unanswered ones included; a question
        // without parsed options gets no rows.
        item.Distractors = distractors(options, counts.options, question.Key, n);
        out.Questions.push_back(std::move(item));
    }

    std::vector<double> percentages;
    percentages.reserve(participants);
    // The participants' stored percentages, not the counts above, feed the score summary and the
    // KR-20 variance.
    for (const auto& participant : data.Participants) percentages.push_back(participant.Percentage);
    summarise_scores(summary, percentages);
    const Reliability reliability = KR20(percentages, static_cast<int>(data.Questions.size()), sum_pq);
    summary.ReliabilityKR20 = reliability.kr20;
    summary.ReliabilityCategory = reliability.category;
    summary.TotalParticipants = n;
    summary.TotalQuestions = static_cast<int>(data.Questions.size());
    return out;
}

}  // namespace taruvo::usecase
