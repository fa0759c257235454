// The kept question lists of sessions: served only for an equal source,
// and bounded without throwing out lists that players are still reading.
#include <gtest/gtest.h>

#include <chrono>

#include "http/presented_questions_cache.hpp"

using taruvo::http::PresentedQuestionsCache;
using taruvo::usecase::QuestionSource;
using namespace std::chrono_literals;

namespace {

QuestionSource source(int64_t session, uint64_t version = 1) {
    return QuestionSource{.SessionID = session, .BankID = 7, .QuestionsVersion = version};
}

std::shared_ptr<const taruvo::http::PresentedList> text(size_t bytes, char fill = 'x') {
    return std::make_shared<const taruvo::http::PresentedList>(taruvo::http::PresentedList{std::string(bytes, fill), {}});
}

}  // namespace

TEST(PresentedQuestionsCache, ServesAListOnlyForTheSourceItWasBuiltFrom) {
    PresentedQuestionsCache cache(1 << 20, 60s);
    auto list = text(100);
    cache.insert(source(1), list);
    EXPECT_EQ(cache.find(source(1)), list);

    QuestionSource other_bank = source(1);
    other_bank.BankID = 8;
    QuestionSource shuffled = source(1);
    shuffled.RandomizeQuestions = true;
    for (const QuestionSource& changed : {source(1, 2), other_bank, shuffled}) {
        cache.insert(source(1), list);
        EXPECT_EQ(cache.find(changed), nullptr);
        // The outdated list is dropped, not kept beside the new one.
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_EQ(cache.bytes(), 0u);
    }
    EXPECT_EQ(cache.find(source(2)), nullptr);
}

TEST(PresentedQuestionsCache, ANewerListReplacesTheOldOne) {
    PresentedQuestionsCache cache(1 << 20, 60s);
    cache.insert(source(1, 1), text(100, 'a'));
    auto newer = text(300, 'b');
    cache.insert(source(1, 2), newer);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(source(1, 2)), newer);
    EXPECT_LT(cache.bytes(), 1000u);
}

TEST(PresentedQuestionsCache, WhenFullKeepsListsStillBeingRead) {
    PresentedQuestionsCache cache(10'000, 60s);
    for (int64_t session = 1; session <= 3; ++session) cache.insert(source(session), text(2'000));
    cache.insert(source(4), text(4'000));  // does not fit beside three lists read just now
    EXPECT_EQ(cache.find(source(4)), nullptr);
    for (int64_t session = 1; session <= 3; ++session) EXPECT_NE(cache.find(source(session)), nullptr);
    EXPECT_LE(cache.bytes(), 10'000u);
    cache.insert(source(5), text(20'000));  // larger than the whole budget
    EXPECT_EQ(cache.find(source(5)), nullptr);
}

TEST(PresentedQuestionsCache, WhenFullDropsTheListsReadLeastRecently) {
    PresentedQuestionsCache cache(10'000, 0s);  // every list counts as idle
    for (int64_t session = 1; session <= 3; ++session) cache.insert(source(session), text(2'000));
    ASSERT_NE(cache.find(source(1)), nullptr);  // session 2 is now the least recently read
    cache.insert(source(4), text(4'000));
    EXPECT_NE(cache.find(source(4)), nullptr);
    EXPECT_NE(cache.find(source(1)), nullptr);
    EXPECT_EQ(cache.find(source(2)), nullptr);
    EXPECT_LE(cache.bytes(), 10'000u);
}
