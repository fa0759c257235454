/*
 * Records, for each session and question, the last answer the server acknowledged and every answer
 * whose save was never confirmed, then compares that record with the answers the server returns.
 * Both recorders create entries on first use through the nested maps' operator[], while the three
 * readers only search and never insert.
 */
#include "answer_ledger.hpp"

namespace taruvo::loadsim {

void AnswerLedger::acknowledged(int64_t session_id, int64_t question_id, const std::string& answer) {
    sessions_[session_id][question_id].acknowledged = answer;
}

void AnswerLedger::unconfirmed(int64_t session_id, int64_t question_id, const std::string& answer) {
    sessions_[session_id][question_id].possible.insert(answer);
}

std::optional<std::string> AnswerLedger::last_acknowledged(int64_t session_id, int64_t question_id) const {
    auto session = sessions_.find(session_id);
    if (session == sessions_.end()) return std::nullopt;
    auto entry = session->second.find(question_id);
    if (entry == session->second.end()) return std::nullopt;
    return entry->second.acknowledged;
}

// Counts questions across all sessions that hold an acknowledged answer; a question seen only in
// unconfirmed saves is not counted.
size_t AnswerLedger::acknowledged_questions() const {
    size_t count = 0;
    for (const auto& [session, questions] : sessions_)
        for (const auto& [question, entry] : questions) count += entry.acknowledged ? 1 : 0;
    return count;
}

std::vector<LostAnswer> AnswerLedger::check(int64_t session_id, const std::map<int64_t, std::string>& stored) const {
    std::vector<LostAnswer> lost;
    auto session = sessions_.find(session_id);
    if (session == sessions_.end()) return lost;
    for (const auto& [question, entry] : session->second) {
        if (!entry.acknowledged) continue;  // nothing was promised
        auto held = stored.find(question);
        // A stored value passes when it equals the last acknowledged answer or any unconfirmed
        // one: acknowledged "B" with unconfirmed {"C"} accepts a stored "C", but reports a stored
        // "D" or a missing answer.
        if (held != stored.end() && (held->second == *entry.acknowledged || entry.possible.contains(held->second)))
            continue;
        LostAnswer item{session_id, question, *entry.acknowledged, std::nullopt};
        if (held != stored.end()) item.found = held->second;
        lost.push_back(std::move(item));
    }
    return lost;
}

}  // namespace taruvo::loadsim
