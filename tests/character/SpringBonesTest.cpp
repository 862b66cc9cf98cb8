// Spring bones: the step's numbers against values worked out by hand from
// the rule, and what the manager's switches do to a frame.
#include "../engine/EngineFixture.h"

#include "character/CharacterComponents.h"
#include "character/SpringBones.h"
#include "engine/core/Noise.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

using namespace Engine;
using namespace KWFramework;

namespace {

void ExpectNear(Vector3 actual, Vector3 expected, const char* what)
{
    EXPECT_LT(Distance(actual, expected), 2e-5f)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") against (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

// A character at the origin with a hair chain of two bones of length 1
// pointing along -x (the bones' rest axis), its tip an object without a
// Bone, and a collider below the first bone's tip.
struct Chain {
    SceneObject* character;
    Bone* b0;
    Bone* b1;
    BoneCollider* collider;
    BoneManager* manager;
};

Chain MakeChain(int bones = 2)
{
    Chain c{};
    c.character = SceneObject::Create("character");
    SceneObject* o0 = SceneObject::Create("hair0");
    o0->GetTransform().SetParent(&c.character->GetTransform(), false);
    SceneObject* o1 = SceneObject::Create("hair1");
    o1->GetTransform().SetParent(&o0->GetTransform(), false);
    o1->GetTransform().SetLocalPosition({-1, 0, 0});
    SceneObject* tip = SceneObject::Create("tip");
    tip->GetTransform().SetParent(&o1->GetTransform(), false);
    tip->GetTransform().SetLocalPosition({-1, 0, 0});
    SceneObject* ball = SceneObject::Create("ball");
    ball->GetTransform().SetParent(&c.character->GetTransform(), false);
    ball->GetTransform().SetLocalPosition({-0.95f, -0.35f, 0});
    c.collider = ball->AddComponent<BoneCollider>();
    c.collider->radius = 0.2f;
    c.collider->preRadius = 0.2f;
    auto setUp = [&](SceneObject* o, Transform& child) {
        Bone* b = o->AddComponent<Bone>();
        b->child = &child;
        b->stiffnessForce = 0.1f;
        b->dragForce = 0.5f;
        b->boneForce = {0, -0.2f, 0};
        b->colliders = {c.collider};
        return b;
    };
    c.b0 = setUp(o0, o1->GetTransform());
    if (bones > 1)
        c.b1 = setUp(o1, tip->GetTransform());
    c.manager = c.character->AddComponent<BoneManager>();
    return c;
}

class SpringBones : public EngineTest {};

TEST_F(SpringBones, StepOfAChainWithAColliderAndWindGivesTheWorkedNumbers)
{
    Chain c = MakeChain();
    c.manager->StartWind({0.05f, 0, 0});
    // Worked by hand from the rule, frame by frame: wind = windVec times the
    // noise at (game time, 0.01) (0.485044509 and 0.475312054 at 0.02 and
    // 0.04 s); in both frames the first tip ends inside the collider and is
    // pushed out, then back to the bone's length.
    Frames(1);
    EXPECT_FLOAT_EQ(float(Time::TimeSinceStart()), 0.02f);
    ExpectNear(c.b0->boneWindForce, {0.05f * 0.485044509f, 0, 0}, "wind");
    EXPECT_FLOAT_EQ(c.b0->boneLength, 1.0f);
    ExpectNear(c.b0->currTipPos, {-0.9922709f, -0.1240907f, 0}, "first tip, frame 1");
    ExpectNear(c.b1->currTipPos, {-1.9891269f, -0.2033245f, 0}, "second tip, frame 1");
    ExpectNear(c.b0->prevTipPos, {-1, 0, 0}, "first tip before frame 1");
    Frames(1);
    ExpectNear(c.b0->currTipPos, {-0.8631044f, -0.5050256f, 0}, "first tip, frame 2");
    ExpectNear(c.b1->currTipPos, {-1.8628599f, -0.5271368f, 0}, "second tip, frame 2");
    ExpectNear(c.b1->prevTipPos, {-1.9891269f, -0.2033245f, 0}, "second tip before frame 2");
    const Quaternion r0 = c.b0->GetTransform().Rotation(), r1 = c.b1->GetTransform().Rotation();
    EXPECT_NEAR(std::fabs(Dot(r0, Quaternion(0.9651695f, 0, 0, 0.2616253f))), 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(Dot(r1, Quaternion(0.9999389f, 0, 0, 0.0110563f))), 1.0f, 1e-6f);
    // Each bone points at its tip.
    ExpectNear(c.b1->GetTransform().Position(), c.b0->currTipPos, "second bone on the first tip");

    // StopWind clears every bone's wind at once.
    c.manager->StopWind();
    ExpectNear(c.b0->boneWindForce, {0, 0, 0}, "wind after StopWind");
    ExpectNear(c.b1->boneWindForce, {0, 0, 0}, "wind after StopWind");
}

TEST_F(SpringBones, RatioThresholdAndTimeScaleDecideWhatIsStepped)
{
    struct Case {
        const char* what;
        float ratio;
        float timeScale;
        bool stepped;
    };
    const Case cases[] = {
        {"ratio 1", 1.0f, 1.0f, true},
        {"ratio 0: nothing touched", 0.0f, 1.0f, false},
        {"ratio at the threshold: not stepped", 0.01f, 1.0f, false},
        {"paused game: still one step", 1.0f, 0.0f, true},
    };
    for (const Case& k : cases) {
        FrameLoop::Reset();
        Chain c = MakeChain(1);
        c.manager->dynamicRatio = k.ratio;
        Time::SetTimeScale(k.timeScale);
        // The animation turned the bone: a stepped bone starts again from its
        // rest under the parent; one not stepped keeps the animated turn.
        Frames(1);
        c.b0->GetTransform().SetLocalRotation(Euler(0, 0, 30));
        Frames(1);
        const bool atRest = Angle(c.b0->GetTransform().LocalRotation(), Euler(0, 0, 30)) > 1.0f;
        EXPECT_EQ(atRest, k.stepped) << k.what;
        EXPECT_EQ(Distance(c.b0->currTipPos, {-1, 0, 0}) > 1e-4f, k.stepped) << k.what;
        Time::SetTimeScale(1.0f);
    }

    // Half way: shown between the rest pose under the parent and the aim.
    FrameLoop::Reset();
    Chain half = MakeChain(1);
    Chain full = MakeChain(1);
    half.manager->dynamicRatio = 0.5f;
    Frames(1);
    const Quaternion rest = QUATERNION_IDENTITY;
    const Quaternion aimed = full.b0->GetTransform().Rotation();
    EXPECT_NEAR(Angle(half.b0->GetTransform().Rotation(), Lerp(rest, aimed, 0.5f)), 0.0f, 0.05f);
    EXPECT_GT(Angle(rest, aimed), 2.0f);
}

TEST_F(SpringBones, LockMoveCarriesTheTipsWithTheCharacter)
{
    for (bool locked : {true, false}) {
        FrameLoop::Reset();
        Chain c = MakeChain(1);
        c.b0->boneForce = Vector3(0.0f);
        c.b0->stiffnessForce = 0.0f;
        c.b0->colliders.clear();
        c.manager->lockMove = locked;
        Frames(2);
        const Vector3 before = c.b0->currTipPos;
        c.character->GetTransform().SetPosition({0, 5, 0});
        Frames(1);
        // Locked: the tip moved with the character and the bone did not swing.
        EXPECT_EQ(Distance(c.b0->currTipPos, before + Vector3(0, 5, 0)) < 1e-4f, locked) << locked;
        EXPECT_EQ(Angle(c.b0->GetTransform().Rotation(), QUATERNION_IDENTITY) < 0.01f, locked) << locked;
    }
}

TEST_F(SpringBones, ManagerCollectsSetsCurvesScalesAndSkipsTheDestroyed)
{
    Chain c = MakeChain();
    c.b0->isUseEachBoneForceSettings = false;
    c.b1->isUseEachBoneForceSettings = false;
    c.manager->stiffnessForce = 0.2f;
    c.manager->stiffnessCurve = KeyedCurve::Linear(0, 1, 2, 3);
    c.manager->dragForce = 0.5f;
    c.b1->part = BoneColliderPart::UP;
    c.collider->part = BoneColliderPart::UP;
    Frames(1);
    ASSERT_EQ(c.manager->bones.size(), 2u);
    EXPECT_EQ(c.manager->bones[0].Get(), c.b0);
    EXPECT_EQ(c.b0->managerRef.Get(), c.manager);
    // Along the curve from its first key to its last: 1 and 3, times the base.
    EXPECT_FLOAT_EQ(c.b0->stiffnessForce, 0.2f);
    EXPECT_FLOAT_EQ(c.b1->stiffnessForce, 0.6f);
    EXPECT_FLOAT_EQ(c.b1->dragForce, 0.5f);
    // The UP bone took the UP group; the other kept its own list.
    ASSERT_EQ(c.b1->colliders.size(), 1u);
    EXPECT_EQ(c.b1->colliders[0].Get(), c.collider);

    c.manager->SetScale(2.0f);
    EXPECT_FLOAT_EQ(c.collider->radius, 0.4f);
    EXPECT_FLOAT_EQ(c.b0->radius, 0.06f);
    EXPECT_EQ(c.b0->currTipPos, c.b1->GetTransform().Position());
    EXPECT_EQ(c.b0->prevTipPos, c.b0->currTipPos);

    // A bone destroyed while listed is skipped; a collider destroyed leaves
    // the lists it was in; a new bone joins after Refersh, from the next frame.
    Destroy(&c.b1->GetSceneObject());
    Destroy(&c.collider->GetSceneObject());
    Frames(1);
    SceneObject* extra = SceneObject::Create("ribbon");
    extra->GetTransform().SetParent(&c.character->GetTransform(), false);
    SceneObject* end = SceneObject::Create("end");
    end->GetTransform().SetParent(&extra->GetTransform(), false);
    end->GetTransform().SetLocalPosition({-0.5f, 0, 0});
    Bone* ribbon = extra->AddComponent<Bone>();
    ribbon->child = &end->GetTransform();
    ribbon->boneForce = {0, -0.1f, 0};
    c.manager->Refersh();
    Frames(1);
    ASSERT_EQ(c.manager->bones.size(), 2u);
    EXPECT_EQ(c.manager->bones[1].Get(), ribbon);
    // Its first frame: started and collected, not yet stepped.
    EXPECT_EQ(ribbon->prevTipPos, ribbon->currTipPos);
    Frames(1);
    EXPECT_NE(ribbon->prevTipPos, ribbon->currTipPos);

    // One bone on its own settings from the curve takes the first key.
    FrameLoop::Reset();
    Chain one = MakeChain(1);
    one.b0->isUseEachBoneForceSettings = false;
    one.manager->stiffnessForce = 1.0f;
    one.manager->stiffnessCurve = KeyedCurve::Linear(0, 0.25f, 1, 4);
    one.manager->dragCurve = KeyedCurve();
    one.manager->dragForce = 9.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(one.b0->stiffnessForce, 0.25f);
    // A curve without keys leaves the value alone.
    EXPECT_FLOAT_EQ(one.b0->dragForce, 0.5f);
}

} // namespace
