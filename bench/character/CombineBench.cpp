// Combine of a body and 8 parts of 5,000 vertices each on a 60-bone
// skeleton, each part rigged to 30 of its bones and 4 of its own: what one
// change of costume costs, as a figure and per vertex merged.
#include "kwbench.h"

#include "character/CharacterBase.h"
#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <string>
#include <vector>

namespace {

using namespace Engine;

constexpr int VERTICES = 5'000;
constexpr int PARTS = 8;
constexpr int SKELETON = 60;

// A chain of bones named prefix0, prefix1, ... under parent.
std::vector<Transform*> Chain(Transform& parent, const std::string& prefix, int count)
{
    std::vector<Transform*> out;
    Transform* at = &parent;
    for (int i = 0; i < count; ++i) {
        SceneObject* o = SceneObject::Create(prefix + std::to_string(i));
        o->GetTransform().SetParent(at, false);
        o->GetTransform().SetLocalPosition({0, 0.05f, 0});
        out.push_back(&o->GetTransform());
        at = (i % 6 == 5) ? &parent : &o->GetTransform();
    }
    return out;
}

// A skinned renderer on object whose mesh of VERTICES vertices leans on
// bones, four weights each.
SkinnedMeshRenderer* Rigged(SceneObject& object, const std::vector<Transform*>& bones, int seed)
{
    auto mesh = std::make_shared<Mesh>(object.Name());
    mesh->subMeshes.emplace_back();
    for (int v = 0; v < VERTICES; ++v) {
        const float f = float(v * 7 + seed);
        mesh->vertices.push_back({std::sin(f), std::cos(f * 0.5f), float(v) / VERTICES});
        mesh->normals.push_back({0, 0, 1});
        mesh->uv.push_back({float(v % 100) / 100.0f, float(v / 100) / 50.0f});
        BoneWeight w;
        for (int k = 0; k < 4; ++k) {
            w.indices[std::size_t(k)] = (v + k * 3 + seed) % int(bones.size());
            w.weights[std::size_t(k)] = 0.25f;
        }
        mesh->boneWeights.push_back(w);
    }
    for (int v = 0; v + 2 < VERTICES; v += 3)
        mesh->subMeshes[0].insert(mesh->subMeshes[0].end(),
                                  {std::uint32_t(v), std::uint32_t(v + 1), std::uint32_t(v + 2)});
    for (const Transform* b : bones)
        mesh->bindposes.push_back(b->WorldToLocalMatrix());
    mesh->RecalculateBounds();
    auto* r = object.AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = mesh;
    for (Transform* b : bones)
        r->bones.emplace_back(b);
    r->SetSharedMaterial(std::make_shared<Material>());
    return r;
}

void Combine(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    FrameLoop::Reset();
    SceneObject* character = SceneObject::Create("character");
    const std::vector<Transform*> skeleton = Chain(character->GetTransform(), "bone", SKELETON);
    SceneObject* body = SceneObject::Create("body");
    body->GetTransform().SetParent(&character->GetTransform(), false);
    auto* smr = Rigged(*body, skeleton, 0);
    auto* c = character->AddComponent<KWFramework::CharacterBase>();
    c->rootSMR = smr;
    c->boneRoot = &character->GetTransform();
    c->Init(PARTS);
    for (int p = 0; p < PARTS; ++p) {
        SceneObject* part = SceneObject::Create("part" + std::to_string(p));
        const std::vector<Transform*> own = Chain(part->GetTransform(), "bone", SKELETON);
        std::vector<Transform*> rig(own.begin() + p * 3, own.begin() + p * 3 + 30);
        // Four bones of its own under one of the shared ones.
        const std::vector<Transform*> extra = Chain(*own[std::size_t(p * 3)], "extra" + std::to_string(p) + "_", 4);
        rig.insert(rig.end(), extra.begin(), extra.end());
        Rigged(*part, rig, p + 1);
        c->AddObj(p, part);
        part->SetActive(false);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        c->Combine();
        benchmark::DoNotOptimize(c->tempMesh.get());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double each = took.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const std::size_t vertices = c->tempMesh ? c->tempMesh->vertices.size() : 0;
    // The body and the parts merged whole, each shared bone listed once.
    if (vertices != std::size_t(VERTICES) * (PARTS + 1))
        state.SkipWithError("the merged mesh lacks vertices");
    KwCheck(state, "CombineBodyAnd8Parts.bones", c->rootSMR.Get()->bones.size());
    KwFigure(state, "CombineBodyAnd8Parts", each * 1e3, "ms");
    KwFigure(state, "CombineBodyAnd8PartsPerVertex", each * 1e9 / double(vertices), "ns");
    KwFigure(state, "CombineBodyAnd8PartsBones", double(c->rootSMR.Get()->bones.size()), "bones");
    FrameLoop::Reset();
}

} // namespace

// A figure, not a comparison: no other way of dressing a character to set it
// against.
static auto* kw_bench_combine = ::benchmark::RegisterBenchmark("CombineBodyAnd8Parts", Combine)->UseRealTime();
