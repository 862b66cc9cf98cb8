/*
 * Exercises the static event bus: the order in which handlers run, which registration a removal
 * withdraws, and what happens when handlers change the lists, dispatch again or throw. Most tests
 * register handlers made by a Recorder, dispatch an id and compare the recorded calls, then read
 * NodeCount to see what is still linked. Both checks are needed, because a node withdrawn during a
 * dispatch can stay linked for a while although it is no longer called.
 */
#include "framework/boot/EventDispatcher.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace KWFramework;

namespace {

// The bus is process-wide and never cleared, so every test uses ids of its
// own and leaves its registrations behind.
struct Listener : IEventListener {};

// Handlers keep a pointer to their Recorder, so it has to stay alive and in place for as long as
// one of them can still run.
struct Recorder {
    std::vector<std::string> calls;
    IEventHander Handler(std::string name)
    {
        // The name is captured by value because the parameter is gone by the time the handler
        // runs. A dispatch without data records the name and a bare colon, such as "second:".
        return [this, name](const EventData& data) { calls.push_back(name + ":" + data.ToString()); };
    }
};

} // namespace

// Owned and common registrations share one list per id. Listener a gets two calls, with b's
// between them, so calls are neither merged nor grouped by listener.
TEST(EventDispatcher, CallsInRegistrationOrderAndEachRegistrationOnce)
{
    Listener a, b;
    Recorder rec;
    EventDispatcher::RegisterEvent(1001, &a, rec.Handler("a1"));
    EventDispatcher::RegisterEvent(1001, &b, rec.Handler("b"));
    EventDispatcher::RegisterEvent(1001, &a, rec.Handler("a2"));
    EventDispatcher::RegisterCommonEvent(1001, rec.Handler("common"));
    EventDispatcher::DispatchEvent(1001, "x");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"a1:x", "b:x", "a2:x", "common:x"}));

    // Dispatching an unknown id is no error and must not leave a node behind.
    EventDispatcher::DispatchEvent(1999, "never registered");
    EXPECT_EQ(EventDispatcher::NodeCount(1999), 0u);
}

TEST(EventDispatcher, RemoveEventWithdrawsOnlyTheFirstNodePerId)
{
    Listener a;
    Recorder rec;
    EventDispatcher::RegisterEvent(1011, &a, rec.Handler("first"));
    EventDispatcher::RegisterEvent(1011, &a, rec.Handler("second"));
    EventDispatcher::RegisterEvent(1012, &a, rec.Handler("other"));

    // One call withdraws a's earliest node under both ids: "first" goes from 1011 and "other" from
    // 1012, which leaves only "second".
    EventDispatcher::RemoveEvent(&a);
    EventDispatcher::DispatchEvent(1011);
    EventDispatcher::DispatchEvent(1012);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"second:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1011), 1u) << "the stopped node is unlinked by the dispatch";

    EventDispatcher::RemoveEvent(&a);
    rec.calls.clear();
    EventDispatcher::DispatchEvent(1011);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(EventDispatcher::NodeCount(1011), 0u);
}

TEST(EventDispatcher, WithdrawnRegistrationsAreNeverCountedAgain)
{
    // A panel that subscribes and unsubscribes twice before the id is ever
    // dispatched must end up with nothing subscribed and nothing linked.
    Listener panel, other;
    Recorder rec;
    EventDispatcher::RegisterEvent(1061, &other, rec.Handler("other"));
    EventDispatcher::RegisterEvent(1061, &panel, rec.Handler("p1"));
    EventDispatcher::RegisterEvent(1062, &panel, rec.Handler("q1"));
    EventDispatcher::RemoveEvent(&panel);
    EventDispatcher::RegisterEvent(1061, &panel, rec.Handler("p2"));
    EventDispatcher::RegisterEvent(1061, &panel, rec.Handler("p3"));
    // The first removal took p1 and q1, so this one has to take p2 and leave p3. If it could find
    // p1 again, p2 would survive. Two nodes stay under 1061: "other" and p3.
    EventDispatcher::RemoveEvent(&panel);
    EXPECT_EQ(EventDispatcher::NodeCount(1061), 2u) << "withdrawn nodes are unlinked without a dispatch";
    EXPECT_EQ(EventDispatcher::NodeCount(1062), 0u);

    EventDispatcher::DispatchEvent(1061);
    EventDispatcher::DispatchEvent(1062);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"other:", "p3:"}));

    EventDispatcher::RemoveEvent(&panel);
    EventDispatcher::RemoveEvent(&panel); // nothing left: no effect on others
    rec.calls.clear();
    EventDispatcher::DispatchEvent(1061);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"other:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1061), 1u);
}

// The bus identifies an owner by its address. Copying or assigning a Listener therefore carries no
// registrations over, and removing through the copy leaves "original" in place.
TEST(EventDispatcher, AListenerIsItsAddressNotItsValue)
{
    Recorder rec;
    Listener original;
    EventDispatcher::RegisterEvent(1071, &original, rec.Handler("original"));
    Listener copy = original;
    copy = original;
    EventDispatcher::RemoveEvent(&copy); // a copy registered nothing
    {
        // The handler touches only rec, so it can still run after gone has been destroyed; the bus
        // uses the listener's address for comparison.
        Listener gone;
        EventDispatcher::RegisterEvent(1071, &gone, rec.Handler("gone"));
    } // registrations outlive an owner nobody withdrew
    EventDispatcher::RegisterEvent(1071, nullptr, rec.Handler("null1"));
    EventDispatcher::RegisterEvent(1071, nullptr, rec.Handler("null2"));
    EventDispatcher::RemoveEvent(nullptr); // null is one owner like any other
    EventDispatcher::DispatchEvent(1071);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"original:", "gone:", "null2:"}));

    // Withdraws "original" and the remaining "null2", which leaves "gone" as the single node.
    EventDispatcher::RemoveAllEvents(&original);
    EventDispatcher::RemoveAllEvents(nullptr);
    rec.calls.clear();
    EventDispatcher::DispatchEvent(1071);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"gone:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1071), 1u);
}

// "owned" stands first in the list but has an owner, so the removal passes it by and takes c1.
TEST(EventDispatcher, RemoveCommonEventWithdrawsTheEarliestOwnerlessRegistration)
{
    Listener owner;
    Recorder rec;
    EventDispatcher::RegisterEvent(1021, &owner, rec.Handler("owned"));
    EventDispatcher::RegisterCommonEvent(1021, rec.Handler("c1"));
    EventDispatcher::RegisterCommonEvent(1021, rec.Handler("c2"));
    EventDispatcher::RemoveCommonEvent();
    EventDispatcher::DispatchEvent(1021, 7);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"owned:7", "c2:7"}));
}

// The walk sees changes made while it runs. The node appended by the first handler is called in
// the same dispatch, and "later" is skipped because it was withdrawn before the walk got to it.
TEST(EventDispatcher, HandlersMayAppendAndWithdrawDuringADispatch)
{
    Listener self, later, added;
    Recorder rec;
    EventDispatcher::RegisterEvent(1031, &self, [&](const EventData&) {
        rec.calls.push_back("self");
        // Withdrawing the running node must not destroy its closure, since the lines below still
        // use the captures.
        EventDispatcher::RemoveEvent(&self);  // its own node: finishes normally
        EventDispatcher::RemoveEvent(&later); // not reached yet: skipped
        EventDispatcher::RegisterEvent(1031, &added, rec.Handler("added"));
    });
    EventDispatcher::RegisterEvent(1031, &later, rec.Handler("later"));

    EventDispatcher::DispatchEvent(1031);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"self", "added:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1031), 2u) << "'later' unlinked by the walk, 'self' still linked";

    rec.calls.clear();
    // This second walk meets the withdrawn "self" node and unlinks it, which takes the count from
    // 2 to 1.
    EventDispatcher::DispatchEvent(1031);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"added:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1031), 1u);
}

// The outer walk calls self, whose nested dispatch skips the withdrawn node and calls tail; the
// outer walk then goes on to tail itself. That gives one "self" and two "tail:" entries.
TEST(EventDispatcher, NestedDispatchOfTheSameIdAfterSelfWithdrawalIsSafe)
{
    Listener self;
    Recorder rec;
    int depth = 0;
    EventDispatcher::RegisterEvent(1041, &self, [&](const EventData&) {
        rec.calls.push_back("self");
        EventDispatcher::RemoveEvent(&self);
        // Only the first run dispatches again, so the recursion stays bounded even if self were
        // called a second time.
        if (depth++ == 0)
            EventDispatcher::DispatchEvent(1041); // must not free the node the outer walk stands on
    });
    EventDispatcher::RegisterCommonEvent(1041, rec.Handler("tail"));
    EventDispatcher::DispatchEvent(1041);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"self", "tail:", "tail:"}));
    EXPECT_EQ(EventDispatcher::NodeCount(1041), 2u) << "the outer walk had passed the stopped node";
    EventDispatcher::DispatchEvent(1041);
    EXPECT_EQ(EventDispatcher::NodeCount(1041), 1u);
}

// The exception stops at DispatchEvent: the caller goes on, "after" is not called, and the failing
// node stays registered.
TEST(EventDispatcher, AFailingHandlerIsLoggedAndEndsTheDispatch)
{
    Listener a;
    Recorder rec;
    EventDispatcher::RegisterEvent(1051, &a, rec.Handler("before"));
    EventDispatcher::RegisterEvent(1051, &a, [](const EventData&) { throw std::runtime_error("handler broke: details"); });
    EventDispatcher::RegisterEvent(1051, &a, rec.Handler("after"));

    // The capture has to exist before the dispatch, because the error is logged inside it.
    Engine::LogCapture log;
    EventDispatcher::DispatchEvent(1051, "d");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"before:d"}));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "handler broke: details"));
    EXPECT_EQ(EventDispatcher::NodeCount(1051), 3u) << "the lists stay as they are";
}

TEST(EventDispatcher, AHandlerThatDispatchesItsOwnEventEndsAtTheDepthLimitWithAnError)
{
    int calls = 0;
    EventDispatcher::RegisterCommonEvent(1061, [&](const EventData&) {
        ++calls;
        EventDispatcher::DispatchEvent(1061);
    });
    Engine::LogCapture log;
    EventDispatcher::DispatchEvent(1061);
    // Each accepted dispatch runs the handler once, so the count equals the limit when the next
    // nested dispatch is refused before it calls anything.
    EXPECT_EQ(calls, EventDispatcher::MAX_DISPATCH_DEPTH);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "event 1061 refused: dispatches are nested 64 deep"));
    // The bus still works once the chain has unwound.
    Recorder rec;
    EventDispatcher::RegisterCommonEvent(1062, rec.Handler("later"));
    EventDispatcher::DispatchEvent(1062, "x");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"later:x"}));
}

// A bool has to keep its own type: taken as a number it would give "1" instead of "True". UTF-8
// text passes through unchanged.
TEST(EventData, TextForms)
{
    EXPECT_EQ(EventData().ToString(), "");
    EXPECT_EQ(EventData(0.5).ToString(), "0.5");
    EXPECT_EQ(EventData(3).ToString(), "3");
    EXPECT_EQ(EventData(true).ToString(), "True");
    EXPECT_EQ(EventData("正在准备游戏").ToString(), "正在准备游戏");
}
