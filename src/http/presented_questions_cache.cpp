/*
 * Caches each session's rendered question list under a byte budget. find returns an entry only
 * while its stored source equals the caller's, and moves it to the front of the recency list.
 * insert replaces the session's old entry and admits the new one only if eviction of idle entries
 * makes room.
 */
#include "http/presented_questions_cache.hpp"

namespace taruvo::http {

namespace {
// What an entry costs besides its texts: the map node, the list node and the
// shared list's control block, roughly.
constexpr size_t kEntryOverhead = 200;

size_t cost_of(const PresentedList& rendered) {
    // Capacity, not size, is counted, since that is what the strings have allocated.
    return rendered.text.capacity() + rendered.compressed.data.capacity() + kEntryOverhead;
}
}  // namespace

PresentedQuestionsCache::PresentedQuestionsCache(size_t byte_budget, Clock::duration idle_before_drop)
    : byte_budget_(byte_budget), idle_before_drop_(idle_before_drop) {}

std::shared_ptr<const PresentedList> PresentedQuestionsCache::find(const usecase::QuestionSource& source) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(source.SessionID);
    if (it == entries_.end()) return nullptr;
    // A changed source drops the stale entry at once, freeing its bytes.
    if (!(it->second.source == source)) {
        erase(it);  // built from something that has changed since
        return nullptr;
    }
    it->second.last_read = Clock::now();
    recency_.splice(recency_.begin(), recency_, it->second.position);
    return it->second.rendered;
}

void PresentedQuestionsCache::insert(const usecase::QuestionSource& source,
                                     std::shared_ptr<const PresentedList> rendered) {
    if (!rendered) return;
    const size_t cost = cost_of(*rendered);
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(source.SessionID); it != entries_.end()) erase(it);
    const auto now = Clock::now();
    // A refused insert still leaves the old entry erased, so the session is simply uncached.
    if (!make_room(cost, now)) return;
    recency_.push_front(source.SessionID);
    entries_.emplace(source.SessionID, Entry{source, std::move(rendered), now, recency_.begin()});
    bytes_ += cost;
}

bool PresentedQuestionsCache::make_room(size_t needed, Clock::time_point now) {
    if (needed > byte_budget_) return false;
    while (bytes_ + needed > byte_budget_) {
        auto oldest = entries_.find(recency_.back());
        // The back is always the least recently read entry, so eviction stops at the first one
        // read within idle_before_drop_: with a 60 s limit and the oldest read 30 s ago, the
        // insert is refused.
        if (now - oldest->second.last_read < idle_before_drop_) return false;
        erase(oldest);
    }
    return true;
}

void PresentedQuestionsCache::erase(std::unordered_map<int64_t, Entry>::iterator it) {
    bytes_ -= cost_of(*it->second.rendered);
    recency_.erase(it->second.position);
    entries_.erase(it);
}

size_t PresentedQuestionsCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

size_t PresentedQuestionsCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace taruvo::http
