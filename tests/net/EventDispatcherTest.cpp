/*
 * Tests the process-wide event bus, which has two ways of delivery. DispatchEvent queues an event
 * from any thread and Update later calls the handlers on its own thread, while DispatchEventImm
 * calls them before it returns. Handlers are registered per id, either for a listener object, by
 * which they are withdrawn again, or as common ones without a listener. Withdrawal only marks a
 * registration; a later delivery of that id unlinks it, and several tests depend on that delay.
 */
#include "net/EventDispatcher.h"
#include "net/L.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace OrrinFramework;

namespace {

struct Listener : IEventListener {};

// The bus is process-wide: every test takes ids of its own, so registrations
// another test left behind never see its events.
class EventDispatcherTest : public ::testing::Test {
protected:
    // Flushes events left in the queue before the test registers its own handlers, so they cannot
    // turn up in a later Update.
    void SetUp() override { EventDispatcher::Update(); }
    // RemoveEvent withdraws just one registration of a listener per id. Any that remain refer to a
    // destroyed fixture, so the ids must not be dispatched again by later tests.
    void TearDown() override
    {
        EventDispatcher::RemoveEvent(first);
        EventDispatcher::RemoveEvent(second);
        L::SetSink(nullptr);
    }

    const int32_t A = SysEvent::next_index();
    const int32_t B = SysEvent::next_index();
    Listener first;
    Listener second;
    std::vector<std::string> calls;
};

} // namespace

TEST(SysEvent, IdsAreAssignedInOrderAndTheCounterContinuesAfterThem)
{
    EXPECT_EQ(SysEvent::SYS_UDP_RECV_DATA, 0);
    EXPECT_EQ(SysEvent::SYS_TCP_CONNECT, 1);
    EXPECT_EQ(SysEvent::SYS_TCP_EXCEPTION, 2);
    EXPECT_EQ(SysEvent::SYS_SHOW_TIP, 10);
    int32_t next = SysEvent::next_index();
    // Only a lower bound, since fixtures that ran earlier may have drawn ids from the same
    // counter.
    EXPECT_GE(next, 11);
    EXPECT_EQ(SysEvent::next_index(), next + 1);
}

TEST_F(EventDispatcherTest, EventsFromOtherThreadsAreDeliveredOnTheCallerOfUpdateInOrder)
{
    std::vector<std::pair<int, int>> seen;
    std::thread::id deliveredOn;
    EventDispatcher::RegisterEvent(A, first, [&](const std::any& data) {
        deliveredOn = std::this_thread::get_id();
        // The any_cast needs the exact type that was queued, which is why the producers build a
        // std::pair<int, int> explicitly.
        seen.push_back(std::any_cast<std::pair<int, int>>(data));
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i)
                EventDispatcher::DispatchEvent(A, std::pair<int, int>(t, i));
        });
    for (auto& producer : producers)
        producer.join();
    EXPECT_TRUE(seen.empty());
    EventDispatcher::Update();

    ASSERT_EQ(seen.size(), 2000u);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    // Order is promised per producer, not between them: (2,0), (0,0), (2,1) passes, while (2,1)
    // before (2,0) fails.
    int next[4] = {};
    for (auto [thread, index] : seen)
        EXPECT_EQ(index, next[thread]++) << "thread " << thread;
}

TEST_F(EventDispatcherTest, EventsQueuedDuringUpdateWaitForTheNextUpdate)
{
    EventDispatcher::RegisterEvent(A, first, [&](const std::any&) {
        calls.push_back("A");
        EventDispatcher::DispatchEvent(B);
    });
    EventDispatcher::RegisterEvent(B, first, [&](const std::any&) { calls.push_back("B"); });
    EventDispatcher::DispatchEvent(A);
    EventDispatcher::DispatchEvent(B);
    // Update delivers the A and B queued before it began. The B added by A's handler stays queued,
    // otherwise this first result would already be A, B, B.
    EventDispatcher::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
    EventDispatcher::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "B"}));
}

TEST_F(EventDispatcherTest, RemoveEventWithdrawsTheFirstRegistrationUntilItIsUnlinked)
{
    EventDispatcher::RegisterEvent(A, first, [&](const std::any&) { calls.push_back("first-1"); });
    EventDispatcher::RegisterEvent(A, first, [&](const std::any&) { calls.push_back("first-2"); });
    EventDispatcher::RegisterCommonEvent(A, [&](const std::any&) { calls.push_back("common"); });

    EventDispatcher::RemoveEvent(first);
    // Before the next delivery the withdrawn node is still linked and found again.
    EventDispatcher::RemoveEvent(first);
    EventDispatcher::DispatchEventImm(A);
    EXPECT_EQ(calls, (std::vector<std::string>{"first-2", "common"}));

    // The delivery unlinked it, so now the second registration is withdrawn.
    EventDispatcher::RemoveEvent(first);
    EventDispatcher::RemoveCommonEvent();
    calls.clear();
    EventDispatcher::DispatchEventImm(A);
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatcherTest, AFailingHandlerEndsOnlyThatDelivery)
{
    std::vector<std::string> errors;
    L::SetSink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error)
            errors.emplace_back(text);
    });
    EventDispatcher::RegisterEvent(A, first, [&](const std::any&) {
        calls.push_back("fails");
        throw std::runtime_error("handler broke");
    });
    EventDispatcher::RegisterEvent(A, second, [&](const std::any&) { calls.push_back("after"); });
    EventDispatcher::RegisterEvent(B, second, [&](const std::any&) { calls.push_back("B"); });
    // The exception skips the second handler of A, but the queued B is a separate delivery and
    // still arrives. The error is logged with the exception's text and does not leave Update.
    EventDispatcher::DispatchEvent(A);
    EventDispatcher::DispatchEvent(B);
    EventDispatcher::Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"fails", "B"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("handler broke"), std::string::npos);
}

TEST_F(EventDispatcherTest, HandlersMayRegisterRemoveAndDeliverWhileBeingCalled)
{
    EventDispatcher::RegisterEvent(A, first, [&](const std::any&) {
        calls.push_back("outer");
        // Appended during the walk: called later in this same walk.
        EventDispatcher::RegisterEvent(A, second, [&](const std::any&) { calls.push_back("added"); });
        // Withdraws this very node and delivers at once: the nested walk must
        // not pull the node the outer walk stands on.
        EventDispatcher::RemoveEvent(first);
        // The nested walk passes over the withdrawn handler, so it does not recurse, and records
        // the first "added". Back in the outer walk the appended node is reached too, which gives
        // the second.
        EventDispatcher::DispatchEventImm(A);
    });
    EventDispatcher::DispatchEventImm(A);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "added", "added"}));
    calls.clear();
    EventDispatcher::DispatchEventImm(A);
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}
