#pragma once
// What the simulated students were told about their answers, and the check
// afterwards that the server kept every answer it acknowledged.
//
// For each session and question the ledger keeps the last answer whose save
// was answered with 200, and every answer whose save got no clear answer
// (a transport error, a timeout, a refusal): such a save may or may not have
// been applied, and a request cut off by a timeout may even be applied after
// a later one, so any of those values is a possible outcome. An acknowledged
// answer counts as lost when the server holds neither it nor one of those
// possible values for that question.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace taruvo::loadsim {

struct LostAnswer {
    int64_t session_id = 0;
    int64_t question_id = 0;
    std::string acknowledged;         // the last answer the server confirmed
    std::optional<std::string> found;  // what it holds now; nullopt when nothing
};

class AnswerLedger {
public:
    void acknowledged(int64_t session_id, int64_t question_id, const std::string& answer);
    void unconfirmed(int64_t session_id, int64_t question_id, const std::string& answer);

    // The last acknowledged answer of a question, if any.
    std::optional<std::string> last_acknowledged(int64_t session_id, int64_t question_id) const;
    size_t acknowledged_questions() const;

    // Compares one session's acknowledged answers with the answers the
    // server returns for it (question id -> answer).
    std::vector<LostAnswer> check(int64_t session_id, const std::map<int64_t, std::string>& stored) const;

private:
    struct Entry {
        std::optional<std::string> acknowledged;
        std::set<std::string> possible;  // values of saves never confirmed
    };
    std::map<int64_t, std::map<int64_t, Entry>> sessions_;
};

}  // namespace taruvo::loadsim
