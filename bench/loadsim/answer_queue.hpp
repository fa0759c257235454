#pragma once
// A student's answers that the server has not yet acknowledged, kept as the
// exam page keeps them: a save that the server turned away for a moment (503
// or 429) or that never got an answer leaves its answers waiting, and the
// next round sends them again together with whatever changed since. A newer
// answer to a question replaces the waiting one, as it does in the page.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace taruvo::loadsim {

// A 503 or 429 ("busy, try again shortly") or no answer at all: the page
// keeps the batch and sends it later. Any other failure is an error.
bool is_busy(int status, bool answered);

class AnswerQueue {
public:
    void change(int64_t question_id, const std::string& answer);
    bool empty() const { return waiting_.empty(); }
    // Every waiting answer, to be sent in one save.
    std::vector<std::pair<int64_t, std::string>> batch() const;

    // The last batch was acknowledged (200): nothing waits any more.
    void acknowledged() { waiting_.clear(); }
    // The last batch was turned away for a moment: it stays. Answers in it
    // that had not waited before are counted once each.
    void turned_away();

    // How many answers had to wait for the server at least once.
    uint64_t answers_that_waited() const { return answers_that_waited_; }

private:
    struct Waiting {
        std::string answer;
        bool waited = false;
    };
    std::map<int64_t, Waiting> waiting_;
    uint64_t answers_that_waited_ = 0;
};

}  // namespace taruvo::loadsim
