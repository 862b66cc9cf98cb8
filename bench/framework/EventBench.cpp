// One event dispatched to 10 handlers on the framework bus, against a plain
// loop over a vector of the same 10 std::function handlers.
#include "kwbench.h"

#include "framework/boot/EventDispatcher.h"

#include <functional>
#include <vector>

namespace {

constexpr int HANDLERS = 10;
constexpr int EVENT_ID = 424242;

struct Listener : KWFramework::IEventListener {};

void BM_BusDispatch(benchmark::State& state)
{
    static Listener listener;
    static long sum = 0;
    static bool registered = [] {
        for (int i = 0; i < HANDLERS; ++i)
            KWFramework::EventDispatcher::RegisterEvent(EVENT_ID, &listener, [i](const KWFramework::EventData& d) {
                sum += i + long(*d.AsNumber());
            });
        return true;
    }();
    const KWFramework::EventData data(1.0);
    for (auto _ : state) {
        KWFramework::EventDispatcher::DispatchEvent(EVENT_ID, data);
        benchmark::DoNotOptimize(sum);
    }
    (void)registered;
}

void BM_PlainDispatch(benchmark::State& state)
{
    static long sum = 0;
    std::vector<std::function<void(const KWFramework::EventData&)>> handlers;
    for (int i = 0; i < HANDLERS; ++i)
        handlers.emplace_back([i](const KWFramework::EventData& d) { sum += i + long(*d.AsNumber()); });
    const KWFramework::EventData data(1.0);
    for (auto _ : state) {
        for (auto& handler : handlers)
            handler(data);
        benchmark::DoNotOptimize(sum);
    }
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
