#pragma once
// Putting a session's questions in the order its student sees them, without
// anything that gives the answers away.
#include <cstdint>
#include <string>
#include <vector>

#include "repository/bank.hpp"
#include "repository/exam.hpp"

namespace taruvo::usecase {

struct StudentOption {
    std::string key;
    std::string text;
};

struct StudentQuestion {
    int64_t ID = 0;
    int Number = 0;
    std::string QuestionText;
    std::string QuestionType;
    std::vector<StudentOption> Options;
    double ScoreWeight = 0;
};

// A pseudo-random generator fully specified here (SplitMix64), so the same
// seed gives the same draws on every machine and library.
class SeededRandom {
public:
    explicit SeededRandom(int64_t seed) : state_(static_cast<uint64_t>(seed)) {}
    uint64_t next();
    // Uniform in [0, upper], by rejection (no modulo bias).
    uint64_t up_to(uint64_t upper);

private:
    uint64_t state_;
};

// Fisher–Yates from the last position down to 1, with its own generator.
template <typename T>
void SeededShuffle(std::vector<T>& items, int64_t seed) {
    if (items.size() < 2) return;
    SeededRandom random(seed);
    for (size_t i = items.size() - 1; i >= 1; --i) {
        size_t j = static_cast<size_t>(random.up_to(i));
        std::swap(items[i], items[j]);
    }
}

// Everything a session's presented list depends on: two equal sources give
// the same list, so a list built once can be served again while its source
// is unchanged (the bank's questions are covered by their version).
struct QuestionSource {
    int64_t SessionID = 0;
    int64_t BankID = 0;
    bool RandomizeQuestions = false;
    bool RandomizeOptions = false;
    uint64_t QuestionsVersion = 0;
    bool operator==(const QuestionSource&) const = default;
};

// Deterministic per session: the same session id, exam flags and bank give
// the same list. Keys (correct answers) never appear in the output.
std::vector<StudentQuestion> prepareStudentQuestions(int64_t session_id, const repository::Exam& exam,
                                                     const std::vector<repository::Question>& questions);
std::vector<StudentQuestion> prepareStudentQuestions(const QuestionSource& source,
                                                     const std::vector<repository::Question>& questions);

}  // namespace taruvo::usecase
