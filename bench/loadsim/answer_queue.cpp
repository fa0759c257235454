#include "answer_queue.hpp"

namespace taruvo::loadsim {

bool is_busy(int status, bool answered) { return !answered || status == 503 || status == 429; }

void AnswerQueue::change(int64_t question_id, const std::string& answer) {
    // A new answer has not waited yet, even when an older one to the same
    // question had.
    waiting_[question_id] = Waiting{answer, false};
}

std::vector<std::pair<int64_t, std::string>> AnswerQueue::batch() const {
    std::vector<std::pair<int64_t, std::string>> items;
    items.reserve(waiting_.size());
    for (const auto& [question, entry] : waiting_) items.emplace_back(question, entry.answer);
    return items;
}

void AnswerQueue::turned_away() {
    for (auto& [question, entry] : waiting_) {
        if (entry.waited) continue;
        entry.waited = true;
        ++answers_that_waited_;
    }
}

}  // namespace taruvo::loadsim
