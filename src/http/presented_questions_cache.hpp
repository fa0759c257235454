#pragma once
// The rendered question list of each session, kept between state reads.
//
// Every student's player reads the session state every few seconds, and the
// question list is most of that reply: rendering it (options parsed from
// their stored JSON, shuffled, escaped) cost most of a read. The list only
// changes when its source does (usecase::QuestionSource: the session, the
// bank of its stage, the exam's shuffle flags, and the version of the
// questions), so a rendered list is served again while its source is equal.
//
// The cache is bounded by bytes. When full, it drops lists that no player
// has read for a while (finished or abandoned sessions) and otherwise admits
// nothing new: dropping lists that are read every few seconds to make room
// for others would only trade one rendering for another.
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/compression.hpp"
#include "usecase/question_presentation.hpp"

namespace taruvo::http {

// A rendered list, and the same compressed once for every answer that a
// browser takes compressed (every player does).
struct PresentedList {
    std::string text;
    DeflatePiece compressed;
};

class PresentedQuestionsCache {
public:
    using Clock = std::chrono::steady_clock;

    PresentedQuestionsCache(size_t byte_budget, Clock::duration idle_before_drop);

    // The list rendered for this source; null when none is kept for it.
    std::shared_ptr<const PresentedList> find(const usecase::QuestionSource& source);
    // Keeps a list unless the budget is spent on lists still being read.
    void insert(const usecase::QuestionSource& source, std::shared_ptr<const PresentedList> rendered);

    size_t bytes() const;
    size_t size() const;

private:
    struct Entry {
        usecase::QuestionSource source;
        std::shared_ptr<const PresentedList> rendered;
        Clock::time_point last_read;
        std::list<int64_t>::iterator position;  // in recency_
    };

    void erase(std::unordered_map<int64_t, Entry>::iterator it);
    bool make_room(size_t needed, Clock::time_point now);

    const size_t byte_budget_;
    const Clock::duration idle_before_drop_;
    mutable std::mutex mutex_;
    std::unordered_map<int64_t, Entry> entries_;  // by session id
    std::list<int64_t> recency_;                  // most recently read first
    size_t bytes_ = 0;
};

}  // namespace taruvo::http
