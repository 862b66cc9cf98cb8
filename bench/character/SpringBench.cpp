// One frame's step of 10,000 spring bones (100 characters, 20 strands of 5
// bones each, every bone tested against its character's two colliders, wind
// on), against a plain loop of the same Verlet arithmetic over arrays that
// works the chain's world poses out itself, as a hand-written simulation
// would. Both sides check the tips after their first measured step.
#include "kwbench.h"

#include "character/SpringBones.h"
#include "engine/core/Log.h"
#include "engine/core/Noise.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <vector>

namespace {

using namespace Engine;

constexpr int CHARACTERS = 100;
constexpr int STRANDS = 20;
constexpr int LINKS = 5;
constexpr double DT = 1.0 / 60.0;
constexpr float LINK = 0.08f;
const Vector3 WIND{0.004f, 0.0f, 0.001f};
const Vector3 GRAVITY{0.0f, -0.004f, 0.0f};

struct Sphere {
    Vector3 at;
    float radius;
};

Vector3 CharacterAt(int c) { return {float(c % 10) * 2.0f, 0.0f, float(c / 10) * 2.0f}; }
// Relative to the character.
const Sphere HEAD{{0.0f, 0.0f, 0.0f}, 0.25f};
const Sphere BODY{{0.0f, -0.55f, 0.0f}, 0.3f};
// Where strand s leaves the head, and the way it is turned there.
Vector3 StrandRoot(int s)
{
    const float a = 2.0f * PI * float(s) / float(STRANDS);
    return {0.26f * std::cos(a), 0.05f, 0.26f * std::sin(a)};
}
Quaternion StrandTurn(int s) { return Euler(0.0f, 360.0f * float(s) / float(STRANDS), -40.0f); }

std::vector<double> Tips(const std::vector<Vector3>& tips)
{
    std::vector<double> out;
    for (const Vector3& t : tips)
        out.insert(out.end(), {t.x, t.y, t.z});
    return out;
}

void Project(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    FrameLoop::Reset();
    std::vector<KWFramework::Bone*> bones;
    for (int c = 0; c < CHARACTERS; ++c) {
        SceneObject* character = SceneObject::Create("character");
        character->GetTransform().SetPosition(CharacterAt(c));
        for (const Sphere& s : {HEAD, BODY}) {
            SceneObject* o = SceneObject::Create("collider");
            o->GetTransform().SetParent(&character->GetTransform(), false);
            o->GetTransform().SetLocalPosition(s.at);
            auto* collider = o->AddComponent<KWFramework::BoneCollider>();
            collider->radius = s.radius;
            collider->part = KWFramework::BoneColliderPart::UP;
        }
        for (int s = 0; s < STRANDS; ++s) {
            Transform* parent = &character->GetTransform();
            std::vector<SceneObject*> links;
            for (int k = 0; k <= LINKS; ++k) {
                SceneObject* o = SceneObject::Create(k < LINKS ? "hair" : "tip");
                o->GetTransform().SetParent(parent, false);
                o->GetTransform().SetLocalPosition(k == 0 ? StrandRoot(s) : Vector3(-LINK, 0, 0));
                if (k == 0)
                    o->GetTransform().SetLocalRotation(StrandTurn(s));
                parent = &o->GetTransform();
                links.push_back(o);
            }
            for (int k = 0; k < LINKS; ++k) {
                auto* b = links[std::size_t(k)]->AddComponent<KWFramework::Bone>();
                b->child = &links[std::size_t(k) + 1]->GetTransform();
                b->stiffnessForce = 0.02f;
                b->dragForce = 0.3f;
                b->boneForce = GRAVITY;
                b->part = KWFramework::BoneColliderPart::UP;
                bones.push_back(b);
            }
        }
        character->AddComponent<KWFramework::BoneManager>()->StartWind(WIND);
    }
    // The first frame starts everything and takes the first step.
    FrameLoop::Step(DT);
    std::vector<Vector3> first;
    for (auto _ : state) {
        FrameLoop::Step(DT);
        if (first.empty())
            for (const KWFramework::Bone* b : bones)
                first.push_back(b->currTipPos);
    }
    KwCheckClose(state, "SpringBones10000", Tips(first), 2e-4);
    FrameLoop::Reset();
}

// The same bones as arrays: each link's parent (the one before it in its
// strand, or the character), rest pose, tips and settings.
struct Arrays {
    std::vector<int> parent; // -1: the strand's root, under its character
    std::vector<int> character;
    std::vector<Vector3> localPos;
    std::vector<Quaternion> restRot;
    std::vector<float> length, radius, stiffness, drag;
    std::vector<Vector3> force, curr, prev;
    std::vector<Vector3> worldPos;
    std::vector<Quaternion> worldRot;
};

void Step(Arrays& a, float time)
{
    const Vector3 wind = WIND * PerlinNoise(time, 0.01f);
    const Vector3 axis(-0.5f, 0.0f, 0.0f);
    const std::size_t n = a.parent.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3 base = CharacterAt(a.character[i]);
        Vector3 at;
        Quaternion r;
        if (a.parent[i] < 0) {
            at = base + a.localPos[i];
            r = a.restRot[i];
        } else {
            const std::size_t p = std::size_t(a.parent[i]);
            at = a.worldPos[p] + a.worldRot[p] * a.localPos[i];
            r = a.worldRot[p] * a.restRot[i];
        }
        const Vector3 step = r * (axis * a.stiffness[i]) + (a.prev[i] - a.curr[i]) * a.drag[i] + a.force[i] + wind;
        const Vector3 before = a.curr[i];
        Vector3 tip = a.curr[i] + (a.curr[i] - a.prev[i]) + step;
        tip = at + Normalize(tip - at) * a.length[i];
        for (const Sphere& s : {HEAD, BODY}) {
            const Vector3 centre = base + s.at;
            const float reach = a.radius[i] + s.radius;
            if (Distance(tip, centre) <= reach) {
                tip = centre + Normalize(tip - centre) * reach;
                tip = at + Normalize(tip - at) * a.length[i];
            }
        }
        a.prev[i] = before;
        a.curr[i] = tip;
        a.worldPos[i] = at;
        a.worldRot[i] = Normalize(FromToRotation(r * axis, tip - at) * r);
    }
}

void Baseline(benchmark::State& state)
{
    Arrays a;
    for (int c = 0; c < CHARACTERS; ++c)
        for (int s = 0; s < STRANDS; ++s) {
            // The rest pose, to measure lengths and place the first tips.
            Vector3 at = CharacterAt(c) + StrandRoot(s);
            Quaternion r = StrandTurn(s);
            for (int k = 0; k < LINKS; ++k) {
                const int i = int(a.parent.size());
                a.parent.push_back(k == 0 ? -1 : i - 1);
                a.character.push_back(c);
                a.localPos.push_back(k == 0 ? StrandRoot(s) : Vector3(-LINK, 0, 0));
                a.restRot.push_back(k == 0 ? StrandTurn(s) : QUATERNION_IDENTITY);
                const Vector3 tip = at + r * Vector3(-LINK, 0, 0);
                a.length.push_back(Distance(at, tip));
                a.radius.push_back(0.03f);
                a.stiffness.push_back(0.02f);
                a.drag.push_back(0.3f);
                a.force.push_back(GRAVITY);
                a.curr.push_back(tip);
                a.prev.push_back(tip);
                a.worldPos.push_back(at);
                a.worldRot.push_back(r);
                at = tip;
            }
        }
    int frame = 1;
    Step(a, float(DT * frame));
    std::vector<Vector3> first;
    for (auto _ : state) {
        ++frame;
        Step(a, float(DT * frame));
        benchmark::DoNotOptimize(a.curr.data());
        if (first.empty())
            first = a.curr;
    }
    KwCheckClose(state, "SpringBones10000", Tips(first), 2e-4);
}

} // namespace

KW_COMPARE("SpringBones10000", Project, Baseline);
