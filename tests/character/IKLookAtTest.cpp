// Look-at: the head turns towards the other character's look point within
// the clamp, stops when cleaned, and a frame without animation starts from
// the pose the last one found.
#include "../engine/EngineFixture.h"

#include "character/IKLookAt.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/scene/SceneObject.h"

using namespace Engine;
using namespace KWFramework;

namespace {

struct Humanoid {
    SceneObject* object;
    Animator* animator;
    IKLookAt* look;
    Transform* spine;
    Transform* neck;
    Transform* head;
};

Humanoid MakeHumanoid(const char* name, Vector3 at)
{
    Humanoid h{};
    h.object = SceneObject::Create(name);
    h.object->GetTransform().SetPosition(at);
    Transform* parent = &h.object->GetTransform();
    Transform* bones[3];
    const char* names[] = {"Spine", "Neck", "Head"};
    for (int i = 0; i < 3; ++i) {
        SceneObject* o = SceneObject::Create(names[i]);
        o->GetTransform().SetParent(parent, false);
        o->GetTransform().SetLocalPosition({0, i == 0 ? 1.0f : 0.3f, 0});
        bones[i] = parent = &o->GetTransform();
    }
    h.spine = bones[0];
    h.neck = bones[1];
    h.head = bones[2];
    h.animator = h.object->AddComponent<Animator>();
    h.animator->spineBone = h.spine;
    h.animator->neckBone = h.neck;
    h.animator->headBone = h.head;
    h.look = h.object->AddComponent<IKLookAt>();
    h.look->beLookObj = h.head;
    return h;
}

float HeadTurn(const Humanoid& h) { return Angle(h.head->Rotation(), QUATERNION_IDENTITY); }

class LookAt : public EngineTest {};

TEST_F(LookAt, HeadTurnsTowardsTheOtherWithinTheClamp)
{
    // The other's head is level with this one's and 90 degrees to its side.
    Humanoid a = MakeHumanoid("a", {0, 0, 0});
    Humanoid b = MakeHumanoid("b", {5, 0, 0});
    Frames(1);
    EXPECT_EQ(a.look->animator.Get(), a.animator);
    a.look->SetLookAt(b.look);
    EXPECT_TRUE(a.look->ikActive);
    EXPECT_EQ(a.look->lookObj.Get(), b.head);

    // The animator's solver alone: the clamp bounds the turn.
    a.look->SetEnabled(false);
    a.animator->SetLookAtPosition(b.head->Position());
    struct Case {
        float clamp;
        float weight;
        float expected;
    };
    for (const Case& k : {Case{0.5f, 1, 90.0f}, Case{0.75f, 1, 45.0f}, Case{0.0f, 1, 90.0f}, Case{1.0f, 1, 0.0f},
                          Case{0.5f, 0.5f, 45.0f}, Case{0.5f, 0, 0.0f}}) {
        a.animator->SetLookAtWeight(k.weight, 0.0f, 1.0f, 0.0f, k.clamp);
        Frames(1);
        EXPECT_NEAR(HeadTurn(a), k.expected, 0.05f) << k.clamp << " " << k.weight;
        // Frame after frame it stays there: each pass starts from the pose
        // the frame left, not from last frame's turn.
        Frames(1);
        EXPECT_NEAR(HeadTurn(a), k.expected, 0.05f) << k.clamp << " " << k.weight;
    }
    a.look->SetEnabled(true);
    // Through IKLookAt: weight 1 and the default clamp each pass.
    Frames(1);
    EXPECT_EQ(a.animator->LookAtWeight(), 1.0f);
    const Vector3 forward = a.head->Rotation() * VECTOR3_FORWARD;
    EXPECT_NEAR(Distance(forward, {1, 0, 0}), 0.0f, 1e-3f);
    // The neck took half of the turn, the spine none.
    EXPECT_NEAR(Angle(a.neck->Rotation(), QUATERNION_IDENTITY), 45.0f, 0.05f);
    EXPECT_NEAR(Angle(a.spine->Rotation(), QUATERNION_IDENTITY), 0.0f, 0.05f);

    // A character without a look point changes nothing.
    Humanoid c = MakeHumanoid("c", {0, 0, 5});
    c.look->beLookObj = nullptr;
    a.look->SetLookAt(c.look);
    EXPECT_EQ(a.look->lookObj.Get(), b.head);
    // Cleaned: the next pass turns the weight to 0 and the head back.
    a.look->CleanLookAt();
    EXPECT_FALSE(a.look->ikActive);
    Frames(1);
    EXPECT_EQ(a.animator->LookAtWeight(), 0.0f);
    EXPECT_NEAR(HeadTurn(a), 0.0f, 0.05f);
}

} // namespace
