// A frame of 10,000 running position tweens against a plain loop doing the
// same eased interpolations on the same transforms: what the component and
// its frame step cost on top of the arithmetic.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/TransformTweens.h"

#include <cmath>
#include <vector>

namespace {

constexpr int TWEENS = 10'000;
constexpr float DT = 1.0f / 60.0f;

// Appends without clearing, so the caller must pass an empty vector for index i to match object i.
void MakeObjects(std::vector<Engine::SceneObject*>& out)
{
    for (int i = 0; i < TWEENS; ++i)
        out.push_back(Engine::SceneObject::Create("Mover"));
}

// The sum of the objects' positions: what both sides compare after the
// same number of frames from the start.
std::vector<double> Positions(const std::vector<Engine::SceneObject*>& objects)
{
    // Summed in double, so adding 10,000 float positions loses far less than the 1e-5 tolerance of
    // the check.
    double x = 0, y = 0;
    for (const Engine::SceneObject* o : objects) {
        x += o->GetTransform().LocalPosition().x;
        y += o->GetTransform().LocalPosition().y;
    }
    return {x, y};
}

constexpr int CHECKED_FRAMES = 100;

void Tweens(benchmark::State& state)
{
    auto start = [](std::vector<Engine::SceneObject*>& objects) {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::Reset();
        objects.clear();
        MakeObjects(objects);
        for (int i = 0; i < TWEENS; ++i) {
            // Durations run from 2 to 8 seconds by index: i = 9 gets 2 + 9 % 7 = 4. PlainLoop
            // repeats the same formula and targets, and both must change together.
            auto* t = Engine::TweenPosition::Begin(*objects[i], 2.0f + float(i % 7), {float(i), 100.0f, 0.0f});
            t->SetMethod(Engine::EASE_IN_OUT);
            t->SetStyle(Engine::STYLE_LOOP);
        }
    };
    std::vector<Engine::SceneObject*> objects;
    start(objects);
    // One step ahead of the timed loop keeps the work of the first frame out of the measurement.
    Engine::FrameLoop::Step(DT);
    for (auto _ : state)
        Engine::FrameLoop::Step(DT);
    // The timed loop runs as many frames as the library chooses, so the check starts over and
    // takes a fixed 100. That is about 1.67 seconds, less than the shortest duration, so no tween
    // wraps within it.
    start(objects);
    for (int i = 0; i < CHECKED_FRAMES; ++i)
        Engine::FrameLoop::Step(DT);
    KwCheckClose(state, "TweenFrame", Positions(objects), 1e-5);
    Engine::FrameLoop::Reset();
}

// Borrows the transform of a scene object, which must outlive the item.
struct Plain {
    Engine::Transform* transform;
    Engine::Vector3 from, to;
    float duration;
    float factor;
};

void PlainLoop(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::Reset();
    std::vector<Engine::SceneObject*> objects;
    MakeObjects(objects);
    std::vector<Plain> items;
    // Only the factors go back to zero; the transforms need no reset because each frame writes a
    // position computed from the endpoints, not from the previous position.
    auto start = [&] {
        items.clear();
        for (int i = 0; i < TWEENS; ++i)
            items.push_back({&objects[i]->GetTransform(), {0, 0, 0}, {float(i), 100.0f, 0.0f}, 2.0f + float(i % 7), 0});
    };
    auto frame = [&] {
        for (Plain& p : items) {
            p.factor += DT / p.duration;
            // Keeps the fraction past the end, so 1.25 goes on at 0.25, while exactly 1 stays and
            // shows the end position.
            if (p.factor > 1.0f)
                p.factor -= std::floor(p.factor);
            const float e = Engine::Ease(Engine::EASE_IN_OUT, p.factor);
            p.transform->SetLocalPosition(p.from * (1.0f - e) + p.to * e);
        }
    };
    start();
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    start();
    for (int i = 0; i < CHECKED_FRAMES; ++i)
        frame();
    KwCheckClose(state, "TweenFrame", Positions(objects), 1e-5);
    Engine::FrameLoop::Reset();
}

} // namespace

KW_COMPARE("TweenFrame", Tweens, PlainLoop);
