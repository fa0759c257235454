// The simulated page's waiting answers: what a "busy" answer keeps, what a
// newer answer replaces, and how the answers that waited are counted.
#include <gtest/gtest.h>

#include "answer_queue.hpp"

using namespace taruvo::loadsim;

TEST(AnswerQueue, WhatCountsAsBusy) {
    struct Case {
        int status;
        bool answered;
        bool busy;
    };
    for (const auto& c : {Case{503, true, true}, Case{429, true, true}, Case{0, false, true}, Case{200, true, false},
                          Case{500, true, false}, Case{502, true, false}, Case{400, true, false}, Case{401, true, false}})
        EXPECT_EQ(is_busy(c.status, c.answered), c.busy) << c.status << " answered " << c.answered;
}

TEST(AnswerQueue, ABatchTurnedAwayWaitsWholeWithTheNewerAnswers) {
    AnswerQueue queue;
    queue.change(7, "A");
    queue.change(9, "B");
    queue.turned_away();
    EXPECT_EQ(queue.answers_that_waited(), 2u);
    // The student changes question 7 and answers question 3 meanwhile.
    queue.change(7, "C");
    queue.change(3, "D");
    using Items = std::vector<std::pair<int64_t, std::string>>;
    EXPECT_EQ(queue.batch(), (Items{{3, "D"}, {7, "C"}, {9, "B"}}));
    queue.turned_away();
    // Question 9's answer waited already; the new answers to 7 and 3 are counted once each.
    EXPECT_EQ(queue.answers_that_waited(), 4u);
    queue.turned_away();
    EXPECT_EQ(queue.answers_that_waited(), 4u);
    queue.acknowledged();
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.batch().empty());
}

TEST(AnswerQueue, AnswersAcknowledgedAtOnceNeverWaited) {
    AnswerQueue queue;
    queue.change(1, "A");
    queue.acknowledged();
    queue.change(1, "B");
    queue.acknowledged();
    EXPECT_EQ(queue.answers_that_waited(), 0u);
}
