/*
 * Turns a session's stored questions into the list its student sees: optionally reordered,
 * numbered from 1 in the order shown, with options laid out by question type. Every shuffle goes
 * through SeededShuffle with a seed built from the session id and, for options, the question id.
 * Rebuilding the list for the same session therefore gives the same order without storing it.
 */
#include "usecase/question_presentation.hpp"

#include <fmt/format.h>

#include "rules/question_encoding.hpp"

namespace taruvo::usecase {

uint64_t SeededRandom::next() {
    // One SplitMix64 step: the state only ever moves by a fixed increment, and a copy of it is
    // mixed into the output.
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t SeededRandom::up_to(uint64_t upper) {
    // Here upper + 1 would wrap to zero, and every 64-bit value is already in range.
    if (upper == UINT64_MAX) return next();
    const uint64_t bound = upper + 1;
    // Draws below threshold are refused so that the values left are a multiple of bound. For upper
    // 2, bound is 3, threshold is 1, and only a draw of 0 is retried.
    const uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
    while (true) {
        uint64_t r = next();
        if (r >= threshold) return r % bound;
    }
}

namespace {

std::vector<StudentOption> to_student(const std::vector<rules::OptionItem>& items) {
    std::vector<StudentOption> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back({item.key, item.text});
    return out;
}

// Statements are keyed by their stored position, whatever keys they carry.
std::vector<StudentOption> true_false_statements(const std::vector<rules::OptionItem>& items) {
    std::vector<StudentOption> out;
    // Keys are set before any shuffle, so afterwards each statement still names its stored
    // position.
    for (size_t i = 0; i < items.size(); ++i) out.push_back({std::to_string(i), items[i].text});
    return out;
}

struct Columns {
    std::vector<StudentOption> left, right;
};

// If any key ends in '1' or '2', keys ending in '1' go left and all others go right. Otherwise the
// first half, rounded up, goes left, so 5 items with empty keys give L0, L1, L2 on the left and
// R3, R4 on the right.
Columns matching_columns(const std::vector<rules::OptionItem>& items) {
    Columns columns;
    bool keyed = false;
    for (const auto& item : items)
        if (item.key.ends_with('1') || item.key.ends_with('2')) keyed = true;
    if (keyed) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].key.ends_with('1')) {
                columns.left.push_back({items[i].key, items[i].text});
            } else {
                std::string key = items[i].key.empty() ? fmt::format("R{}", i) : items[i].key;
                columns.right.push_back({key, items[i].text});
            }
        }
        return columns;
    }
    size_t half = (items.size() + 1) / 2;
    for (size_t i = 0; i < items.size(); ++i) {
        bool left = i < half;
        std::string key = items[i].key.empty() ? (left ? "L" : "R") + std::to_string(i) : items[i].key;
        (left ? columns.left : columns.right).push_back({key, items[i].text});
    }
    return columns;
}

}  // namespace

std::vector<StudentQuestion> prepareStudentQuestions(int64_t session_id, const repository::Exam& exam,
                                                     const std::vector<repository::Question>& questions) {
    // Only a flag value of exactly 1 turns shuffling on.
    return prepareStudentQuestions(QuestionSource{.SessionID = session_id,
                                                  .RandomizeQuestions = exam.RandomizeQuestions == 1,
                                                  .RandomizeOptions = exam.RandomizeOptions == 1},
                                   questions);
}

std::vector<StudentQuestion> prepareStudentQuestions(const QuestionSource& source,
                                                     const std::vector<repository::Question>& questions) {
    const int64_t session_id = source.SessionID;
    std::vector<repository::Question> ordered = questions;  // the caller's list stays as it is
    if (source.RandomizeQuestions) SeededShuffle(ordered, session_id + 42);
    const bool shuffle_options = source.RandomizeOptions;

    std::vector<StudentQuestion> out;
    out.reserve(ordered.size());
    int number = 0;
    for (const repository::Question& q : ordered) {
        StudentQuestion sq;
        sq.ID = q.ID;
        sq.Number = ++number;
        sq.QuestionText = q.QuestionText;
        sq.QuestionType = q.QuestionType;
        sq.ScoreWeight = q.ScoreWeight;
        std::vector<rules::OptionItem> items;
        // An empty or "[]" options text skips parsing and leaves the question with no options.
        if (!q.Options.empty() && q.Options != "[]") items = rules::ParseOptions(q.Options);

        if (q.QuestionType == "BNR") {
            sq.Options = true_false_statements(items);
            if (shuffle_options) SeededShuffle(sq.Options, session_id + 19 * q.ID);
        } else if (q.QuestionType == "JDX" || q.QuestionType == "JD") {
            Columns columns = matching_columns(items);
            if (shuffle_options) {
                // The columns use different seed multipliers, so for a nonzero question id they do
                // not get the same seed.
                SeededShuffle(columns.right, session_id + 13 * q.ID);
                SeededShuffle(columns.left, session_id + 17 * q.ID);
            }
            // Options go out as the whole left column followed by the whole right column.
            sq.Options = std::move(columns.left);
            sq.Options.insert(sq.Options.end(), columns.right.begin(), columns.right.end());
        } else {
            sq.Options = to_student(items);
            // Only PG and PGX options are shuffled; any other type keeps its stored order.
            if (shuffle_options && (q.QuestionType == "PG" || q.QuestionType == "PGX"))
                SeededShuffle(sq.Options, session_id + q.ID);
        }
        out.push_back(std::move(sq));
    }
    return out;
}

}  // namespace taruvo::usecase
