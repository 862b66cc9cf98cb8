// One event dispatched to 10 handlers on the framework bus, against a plain
// bus: a hash map from event id to a vector of the same 10 std::function
// handlers, the id looked up on every dispatch as any bus must.
#include "kwbench.h"

#include "framework/boot/EventDispatcher.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

constexpr int HANDLERS = 10;
constexpr int EVENT_ID = 424242;

struct Listener : KWFramework::IEventListener {};

// What every dispatch added up: each handler i adds i + 1.
void CheckCalls(benchmark::State& state, long added)
{
    KwCheck(state, "EventDispatchTo10Handlers", std::uint64_t(added / std::max<long>(long(state.iterations()), 1)));
}

void BM_BusDispatch(benchmark::State& state)
{
    static Listener listener;
    static long sum = 0;
    static bool registered = [] {
        for (int i = 0; i < HANDLERS; ++i)
            KWFramework::EventDispatcher::RegisterEvent(EVENT_ID, &listener, [i](const KWFramework::EventData& d) {
                sum += i + long(*d.AsNumber());
            });
        for (int id = 1; id < 64; ++id)
            KWFramework::EventDispatcher::RegisterEvent(EVENT_ID + id, &listener,
                                                        [](const KWFramework::EventData&) { ++sum; });
        return true;
    }();
    const KWFramework::EventData data(1.0);
    const long before = sum;
    for (auto _ : state) {
        KWFramework::EventDispatcher::DispatchEvent(EVENT_ID, data);
        benchmark::DoNotOptimize(sum);
    }
    (void)registered;
    CheckCalls(state, sum - before);
}

void BM_PlainDispatch(benchmark::State& state)
{
    static long sum = 0;
    using Handler = std::function<void(const KWFramework::EventData&)>;
    std::unordered_map<int, std::vector<Handler>> bus;
    for (int i = 0; i < HANDLERS; ++i)
        bus[EVENT_ID].emplace_back([i](const KWFramework::EventData& d) { sum += i + long(*d.AsNumber()); });
    // Other ids the game listens to.
    for (int id = 1; id < 64; ++id)
        bus[EVENT_ID + id].emplace_back([](const KWFramework::EventData&) { ++sum; });
    const KWFramework::EventData data(1.0);
    const long before = sum;
    for (auto _ : state) {
        const auto found = bus.find(EVENT_ID);
        if (found != bus.end())
            for (auto& handler : found->second)
                handler(data);
        benchmark::DoNotOptimize(sum);
    }
    CheckCalls(state, sum - before);
}

} // namespace

KW_COMPARE("EventDispatchTo10Handlers", BM_BusDispatch, BM_PlainDispatch);

namespace {

// N panels, each listening to two ids, withdrawn one by one in the order they
// subscribed, then one dispatch of each id (which finds nothing to call).
void BM_RemoveListeners(benchmark::State& state)
{
    const int n = int(state.range(0));
    constexpr int FIRST_ID = 434300, SECOND_ID = 434301;
    std::vector<Listener> panels(static_cast<std::size_t>(n));
    long calls = 0;
    for (auto _ : state) {
        for (auto& panel : panels) {
            KWFramework::EventDispatcher::RegisterEvent(FIRST_ID, &panel, [&](const KWFramework::EventData&) { ++calls; });
            KWFramework::EventDispatcher::RegisterEvent(SECOND_ID, &panel, [&](const KWFramework::EventData&) { ++calls; });
        }
        KwTimed(state, [&] {
            for (auto& panel : panels)
                KWFramework::EventDispatcher::RemoveEvent(&panel);
            KWFramework::EventDispatcher::DispatchEvent(FIRST_ID);
            KWFramework::EventDispatcher::DispatchEvent(SECOND_ID);
        });
    }
    if (calls != 0 || KWFramework::EventDispatcher::NodeCount(FIRST_ID) != 0)
        state.SkipWithError("a withdrawn listener was still subscribed");
}

} // namespace

// As many listeners as make their registrations overflow the processor's last
// cache level already at N, so that N and 8N both run from main memory and
// the ratio shows how the work grows, not the cache's size.
KW_SCALE("framework.RemoveListeners", BM_RemoveListeners, 100000);
