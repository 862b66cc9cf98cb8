/*
 * Runs routines, which are coroutines owned by components, from one shared list of entries. Start
 * runs a routine at once up to its first suspension; after that each RunPass checks the stored
 * wait of every idle entry and resumes those that are ready. An ended routine loses its coroutine
 * frame immediately, but its entry stays in the list until no pass is walking it. Stopping a
 * running routine only marks it, and Resume finishes it at the next suspension.
 */
#include "engine/runtime/Routine.h"

#include "engine/core/Log.h"
#include "engine/runtime/AsyncOperation.h"
#include "engine/runtime/Time.h"
#include "engine/runtime/detail/RoutineScheduler.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace Engine {

namespace detail {

namespace {

// Times that round-trip through sums of frame times land a hair short of
// where they should (15 frames of 1/30 s make 0.49999999...); a wait that is
// within this of its end counts as over.
constexpr double TIME_EPSILON = 1e-6;

// The frame may be touched only while finished is false; Finish destroys it. The flag stopped
// marks a routine that was told to end while running.
struct Entry {
    RoutineId id;
    Component* owner;
    Routine::Frame frame;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

// Entries are held by pointer so that an Entry& survives growth of the vector, which happens
// whenever a routine starts another. The map byId holds only unfinished routines.
struct State {
    std::vector<std::unique_ptr<Entry>> entries;
    std::unordered_map<RoutineId, Entry*> byId;
    // Ids start at 1 because 0 means no routine.
    RoutineId nextId = 1;
    int passDepth = 0;
};

State& TheState()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static State* state = new State;
    return *state;
}

void Finish(Entry& e)
{
    if (e.finished)
        return;
    // Set before the frame is destroyed: destructors of the routine's locals run there, and a Stop
    // from one of them then returns early. Waiters are not resumed from here; after an outside
    // Stop they go on in a Frame pass, when Ready finds the id gone.
    e.finished = true;
    e.frame.destroy();
    e.frame = nullptr;
    TheState().byId.erase(e.id);
}

void ResumeWaiters(RoutineId ended);

void Resume(Entry& e)
{
    e.running = true;
    e.frame.resume();
    e.running = false;
    auto& promise = e.frame.promise();
    if (promise.error) {
        // Taken out of the promise first, since Finish destroys the promise along with the frame.
        std::exception_ptr error = std::exchange(promise.error, nullptr);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& ex) {
            Log::Errorf("Exception in routine of {} on '{}': {}", e.owner->Type().Name(), e.owner->Name(), ex.what());
        } catch (...) {
            Log::Errorf("Exception in routine of {} on '{}': unknown exception", e.owner->Type().Name(),
                        e.owner->Name());
        }
        Finish(e);
        // A routine that failed counts as ended, so those waiting for it go on as well.
        ResumeWaiters(e.id);
    } else if (e.stopped || e.frame.done()) {
        Finish(e);
        ResumeWaiters(e.id);
    }
}

// A routine waiting for another goes on as soon as that one ends, not in the
// next pass: a parent and its child finish in the same frame.
void ResumeWaiters(RoutineId ended)
{
    auto& entries = TheState().entries;
    // Walked by index with the size read anew, because a resumed waiter may start routines and
    // grow the list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& w = *entries[i];
        if (w.finished || w.running || w.stopped)
            continue;
        const RoutineWait& wait = w.frame.promise().wait;
        if (wait.kind == WaitKind::Routine && wait.routine == ended)
            Resume(w);
    }
}

bool Ready(Entry& e, RoutinePass pass)
{
    const RoutineWait& w = e.frame.promise().wait;
    switch (w.kind) {
    case WaitKind::FixedStep: return pass == RoutinePass::FixedStep;
    case WaitKind::EndOfFrame: return pass == RoutinePass::EndOfFrame;
    default: break;
    }
    // The remaining kinds are tested only in the Frame pass, even if they come true during a
    // physics step.
    if (pass != RoutinePass::Frame)
        return false;
    switch (w.kind) {
    case WaitKind::None:
    // A routine that yields in the Update of frame 10 stores 10, so that frame's own pass leaves
    // it alone and frame 11 resumes it.
    case WaitKind::NextFrame: return Time::FrameCount() > w.frame;
    case WaitKind::ScaledTime:
        // The frame test makes a wait of 0 seconds last until the next frame.
        return Time::FrameCount() > w.frame && Time::TimeSinceStart() + TIME_EPSILON >= w.until;
    case WaitKind::UnscaledTime:
        return Time::FrameCount() > w.frame && Time::UnscaledTimeSinceStart() + TIME_EPSILON >= w.until;
    // There is no frame test here, so a condition that already holds can let the routine go on in
    // the frame it began to wait. An empty condition counts as met.
    case WaitKind::Condition: return !w.condition || w.condition();
    case WaitKind::Operation: return !w.operation || w.operation->IsDone();
    case WaitKind::Routine: return !RoutineRunning(w.routine);
    default: return false;
    }
}

} // namespace

// Times are stored as absolute ends: 0.5 s asked for at time 2.0 gives until = 2.5. Other kinds
// ignore seconds.
RoutineWait MakeWait(WaitKind kind, double seconds)
{
    RoutineWait w;
    w.kind = kind;
    w.frame = Time::FrameCount();
    if (kind == WaitKind::ScaledTime)
        w.until = Time::TimeSinceStart() + seconds;
    else if (kind == WaitKind::UnscaledTime)
        w.until = Time::UnscaledTimeSinceStart() + seconds;
    return w;
}

bool OperationDone(const AsyncOperation& op) { return op.IsDone(); }

bool RoutineRunning(RoutineId id) { return id != 0 && TheState().byId.count(id) != 0; }

RoutineId StartChild(Component* owner, Routine child)
{
    // The id 0 never counts as running, so a parent waiting for it is not held up.
    if (!owner)
        return 0;
    return RoutineScheduler::Start(*owner, std::move(child));
}

RoutineId RoutineScheduler::Start(Component& owner, Routine routine)
{
    if (!routine) {
        Log::Error("Cannot start an empty routine");
        return 0;
    }
    if (!owner.IsAttached() || owner.IsDestroyed() || owner.m_Dying || !owner.GetSceneObject().ActiveInHierarchy()) {
        Log::Errorf("Routine cannot start: its component is not on an active scene object{}",
                    owner.IsAttached() ? " ('" + owner.Name() + "')" : std::string());
        return 0;
    }
    auto& state = TheState();
    auto entry = std::make_unique<Entry>();
    Entry& e = *entry;
    e.id = state.nextId++;
    e.owner = &owner;
    // From here the entry owns the coroutine frame, and Finish destroys it.
    e.frame = routine.Release();
    e.frame.promise().owner = &owner;
    // Registered before the first Resume, so the routine can already be found and stopped by its
    // id while it runs.
    state.byId.emplace(e.id, &e);
    state.entries.push_back(std::move(entry));
    owner.m_HasRoutines = true;
    const RoutineId id = e.id;
    // The routine may run to its end in here, in which case the returned id is already over.
    Resume(e);
    return id;
}

// Unknown and ended ids are ignored, so stopping twice does no harm.
void RoutineScheduler::Stop(RoutineId id)
{
    auto& state = TheState();
    auto it = state.byId.find(id);
    if (it == state.byId.end())
        return;
    Entry& e = *it->second;
    // A routine cannot free its own frame while it runs; it ends at its next
    // suspension.
    if (e.running)
        e.stopped = true;
    else
        Finish(e);
}

void RoutineScheduler::StopAll(Component& owner)
{
    // Deactivating a large tree stops the routines of every component in
    // it; the flag spares the scan for the many that never started one.
    if (!owner.m_HasRoutines)
        return;
    owner.m_HasRoutines = false;
    auto& state = TheState();
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        Entry& e = *state.entries[i];
        if (e.owner == &owner && !e.finished) {
            Stop(e.id);
            // One that is running ends at its next suspension and is still
            // the owner's until then.
            if (!e.finished)
                owner.m_HasRoutines = true;
        }
    }
}

void RoutineScheduler::RunPass(RoutinePass pass)
{
    auto& state = TheState();
    ++state.passDepth;
    // Routines started during this pass have already run to their first suspension, so the walk
    // does not reach them until the next pass.
    const std::size_t n = state.entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = *state.entries[i];
        if (e.finished || e.running || e.stopped)
            continue;
        bool ready = false;
        try {
            ready = Ready(e, pass);
        } catch (const std::exception& ex) {
            Log::Errorf("Exception in the wait condition of a routine of {} on '{}': {}", e.owner->Type().Name(),
                        e.owner->Name(), ex.what());
            // A condition that throws ends its routine; otherwise it could throw again every
            // frame.
            Finish(e);
            continue;
        }
        if (ready)
            Resume(e);
    }
    --state.passDepth;
    // Only the outermost pass removes entries, because erasing in a nested one would shift the
    // list under the outer walk.
    if (state.passDepth == 0)
        std::erase_if(state.entries, [](const std::unique_ptr<Entry>& e) { return e->finished; });
}

std::size_t RoutineScheduler::Count() { return TheState().byId.size(); }

// A running routine is spared, as its frame cannot be destroyed while it executes. The id counter
// goes on, so an old id cannot match a later routine.
void RoutineScheduler::Reset()
{
    auto& state = TheState();
    for (auto& e : state.entries)
        if (!e->finished && !e->running)
            Finish(*e);
    if (state.passDepth == 0)
        std::erase_if(state.entries, [](const std::unique_ptr<Entry>& e) { return e->finished; });
}

} // namespace detail

RoutineId Component::StartRoutine(Routine routine) { return detail::RoutineScheduler::Start(*this, std::move(routine)); }

void Component::StopRoutine(RoutineId id)
{
    // Only the component's own routines.
    auto& state = detail::TheState();
    // An id that belongs to another component is silently ignored.
    auto it = state.byId.find(id);
    if (it != state.byId.end() && it->second->owner == this)
        detail::RoutineScheduler::Stop(id);
}

void Component::StopAllRoutines() { detail::RoutineScheduler::StopAll(*this); }

} // namespace Engine
