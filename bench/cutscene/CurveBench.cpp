// 1,000,000 points of a path's spline against GLM's catmullRom on the same
// control points: the parameter mapping and the segment pick on top of the
// cubic itself, through the spline view a caller keeps for many points of one
// list.
#include "kwbench.h"

#include "cutscene/Curve.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>

#include <algorithm>
#include <vector>

namespace {

constexpr int SAMPLES = 1'000'000;

// The point list of a curve with 12 control points (ends repeated).
std::vector<Engine::Vector3> Points()
{
    std::vector<Engine::Vector3> p;
    for (int i = 0; i < 12; ++i)
        p.emplace_back(float(i) * 3.0f, float((i * 7) % 5), float((i * 3) % 4));
    p.insert(p.begin(), p.front());
    p.push_back(p.back());
    return p;
}

void Project(benchmark::State& state)
{
    const auto p = Points();
    const KWFramework::Curve::Spline spline(p);
    Engine::Vector3 sum(0.0f);
    for (auto _ : state) {
        sum = Engine::Vector3(0.0f);
        for (int i = 0; i < SAMPLES; ++i)
            sum += spline.At(float(i) / float(SAMPLES));
        benchmark::DoNotOptimize(sum);
    }
    KwCheckClose(state, "CurvePoints", {sum.x, sum.y, sum.z}, 1e-4);
}

void Baseline(benchmark::State& state)
{
    const auto p = Points();
    const std::size_t n = p.size();
    Engine::Vector3 sum(0.0f);
    for (auto _ : state) {
        sum = Engine::Vector3(0.0f);
        for (int i = 0; i < SAMPLES; ++i) {
            const float u = float(i) / float(SAMPLES) * float(n - 3);
            const std::size_t k = std::min(std::size_t(u), n - 4);
            sum += glm::catmullRom(p[k], p[k + 1], p[k + 2], p[k + 3], u - float(k));
        }
        benchmark::DoNotOptimize(sum);
    }
    KwCheckClose(state, "CurvePoints", {sum.x, sum.y, sum.z}, 1e-4);
}

} // namespace

KW_COMPARE("CurvePoints", Project, Baseline);
