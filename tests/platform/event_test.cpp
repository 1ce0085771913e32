/*
 * Checks that a wait reports which event ended it and consumes only that one, using zero timeouts
 * to poll the state without blocking. The later tests bring in a second thread, where the wait
 * must block until the set and also publish the memory written before it.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Event, ManualResetStaysSetUntilReset) {
    CEvent event(CEvent::Reset::kManual);
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kTimeout);
    event.Set();
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kFirst);
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kFirst);
    event.ResetEvent();
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kTimeout);
}

TEST(Event, AutoResetReleasesOneWait) {
    CEvent event(CEvent::Reset::kAuto, true);
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kFirst);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(WaitForOne(event, 0), WaitResult::kTimeout);
}

TEST(Event, FirstWinsWhenBothAreSetAndOnlyTheWinnerIsConsumed) {
    CEvent stop(CEvent::Reset::kAuto, true);
    CEvent done(CEvent::Reset::kAuto, true);
    // Both are set, so the first argument wins and only stop is reset. The second call then finds
    // done still set, and the third finds neither.
    EXPECT_EQ(WaitForTwo(stop, done, 0), WaitResult::kFirst);
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(WaitForTwo(stop, done, 0), WaitResult::kSecond);
    EXPECT_EQ(WaitForTwo(stop, done, 0), WaitResult::kTimeout);
}

TEST(Event, WaitEndsWhenAnotherThreadSetsAndTimesOutOtherwise) {
    CEvent a;
    CEvent b;
    auto start = Clock::now();
    EXPECT_EQ(WaitForTwo(a, b, 50), WaitResult::kTimeout);
    // The clock is read before the wait starts, so a wait that returns even slightly early fails
    // here.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.Set();
    });
    start = Clock::now();
    EXPECT_EQ(WaitForTwo(a, b, kInfinite), WaitResult::kSecond);
    // The set comes after about 20 ms; the wide bound leaves room for a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    setter.join();
}

TEST(Event, DataWrittenBeforeSetIsSeenAfterTheWait) {
    // ThreadSanitizer checks the ordering; the value checks the hand-over.
    CEvent ready;
    int payload = 0;
    std::thread producer([&] {
        payload = 42;
        ready.Set();
    });
    ASSERT_EQ(WaitForOne(ready, kInfinite), WaitResult::kFirst);
    EXPECT_EQ(payload, 42);
    producer.join();
}

}  // namespace
}  // namespace lumbra
