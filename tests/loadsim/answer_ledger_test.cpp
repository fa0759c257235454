// The final check: every answer acknowledged with 200 must be what the
// server holds, unless a later save of the same question got no clear answer
// (then that value may be there instead).
#include <gtest/gtest.h>

#include "answer_ledger.hpp"

using namespace taruvo::loadsim;

// The second save of question 10 in session 1 replaces "A" rather than adding a question, so three
// session–question pairs are counted and the check expects "B".
TEST(AnswerLedger, CleanRunHasNothingLost) {
    AnswerLedger ledger;
    ledger.acknowledged(1, 10, "A");
    ledger.acknowledged(1, 10, "B");
    ledger.acknowledged(1, 11, "C");
    ledger.acknowledged(2, 10, "D");
    EXPECT_EQ(ledger.acknowledged_questions(), 3u);
    // check returns the lost answers; an empty result means each acknowledged answer was found as
    // acknowledged.
    EXPECT_TRUE(ledger.check(1, {{10, "B"}, {11, "C"}}).empty());
    // The ledger only judges questions it saw acknowledged, so the extra question 99 on the server
    // is ignored.
    EXPECT_TRUE(ledger.check(2, {{10, "D"}, {99, "X"}}).empty()) << "answers never sent by the simulator are not its business";
}

TEST(AnswerLedger, FindsMissingAndOverwrittenAnswers) {
    AnswerLedger ledger;
    ledger.acknowledged(1, 10, "A");
    ledger.acknowledged(1, 10, "B");  // the last one counts
    ledger.acknowledged(1, 11, "C");
    ledger.acknowledged(1, 12, "E");
    // Question 10 holds the older "A" and question 11 is absent, while question 12 matches, so two
    // entries come back, ordered by question id as the assertions below read them.
    auto lost = ledger.check(1, {{10, "A"}, {12, "E"}});
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].question_id, 10);
    EXPECT_EQ(lost[0].acknowledged, "B");
    EXPECT_EQ(lost[0].found, "A") << "an older answer in place of the acknowledged one is a lost answer";
    EXPECT_EQ(lost[1].question_id, 11);
    // found stays empty when the server map has no entry for the question at all.
    EXPECT_EQ(lost[1].found, std::nullopt);
    EXPECT_EQ(lost[1].session_id, 1);
}

TEST(AnswerLedger, UnconfirmedSavesAreAcceptedOutcomes) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool lost;
    };
    // Each case only changes what the server holds. Acknowledged "B" sits between the unconfirmed
    // "X" and "C", so any of the three is accepted, while "D" or no value counts as one lost
    // answer.
    for (const auto& c : {Case{"acknowledged value", "B", false}, Case{"a later unconfirmed value", "C", false},
                          Case{"an earlier unconfirmed value, cut off and applied late", "X", false},
                          Case{"a value never sent", "D", true}, Case{"nothing", std::nullopt, true}}) {
        AnswerLedger ledger;
        ledger.unconfirmed(5, 1, "X");
        ledger.acknowledged(5, 1, "B");
        ledger.unconfirmed(5, 1, "C");
        // A fresh map per case; for the nullopt case question 1 is simply missing.
        std::map<int64_t, std::string> stored;
        if (c.stored) stored[1] = *c.stored;
        EXPECT_EQ(ledger.check(5, stored).size(), c.lost ? 1u : 0u) << c.name;
    }
}

TEST(AnswerLedger, OnlyUnconfirmedSavesPromiseNothing) {
    AnswerLedger ledger;
    ledger.unconfirmed(3, 1, "A");
    // An unconfirmed save is not counted as an acknowledged question.
    EXPECT_EQ(ledger.acknowledged_questions(), 0u);
    EXPECT_TRUE(ledger.check(3, {}).empty());
    EXPECT_TRUE(ledger.check(4, {}).empty()) << "an unknown session has nothing acknowledged";
}

TEST(AnswerLedger, SessionsAreCheckedApart) {
    AnswerLedger ledger;
    ledger.acknowledged(1, 10, "A");
    ledger.acknowledged(2, 10, "B");
    // Session 2 acknowledged "B", so finding session 1's "A" is one loss reported under session 2.
    auto lost = ledger.check(2, {{10, "A"}});  // session 1's answer is not session 2's
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].session_id, 2);
    // last_acknowledged is kept per session and question; a pair never acknowledged gives nullopt.
    EXPECT_EQ(ledger.last_acknowledged(1, 10), "A");
    EXPECT_EQ(ledger.last_acknowledged(2, 11), std::nullopt);
}
