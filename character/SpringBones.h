#pragma once
// Spring bones: hair strands, ribbons, skirts and tails that swing after the
// animated body.
//
// Each swinging bone carries a Bone; spheres its tip must stay out of carry
// a BoneCollider; one BoneManager on the character's scene object collects
// them and steps each bone once per rendered frame in its LateUpdate, that is
// after the frame's animation has posed the skeleton (animation is applied
// after the Update walk) and before the renderers skin the mesh. A step moves
// the tip by a Verlet rule (stiffness towards the rest direction, drag, a
// constant force and wind), keeps it at the bone's length, pushes it out of
// the colliders and turns the bone at it; dynamicRatio blends between the
// animated and the simulated pose.
//
// The manager keeps its bones, and each bone its colliders, as plain
// pointers gathered when it collects them (at Start and after Refersh);
// a bone or collider destroyed meanwhile takes itself out, so a frame's step
// is one pass over the bones with no lookup of handles or of the hierarchy.
#include "engine/core/KeyedCurve.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KWFramework {

class BoneManager;

// A bone's world rotation, position and scale as its step left them, so
// that the next bone down the chain starts from them instead of asking the
// transforms to work out their world matrices again.
struct BoneStepPose {
    Engine::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Engine::Vector3 position{0.0f};
    Engine::Vector3 scale{1.0f};
    bool valid = false;
};

// The collider group a bone collides with.
enum class BoneColliderPart : int { NONE = 0, UP = 1, DOWN = 2 };

class BoneCollider : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "BoneCollider";
    static void Declare(Engine::ComponentDeclaration<BoneCollider>& d);

    float radius = 0.1f;
    // Unscaled radius, set on the asset.
    float preRadius = 0.0f;
    BoneColliderPart part = BoneColliderPart::NONE;

    void SetScale(float scale) { radius = preRadius * scale; }

protected:
    void OnDestroy() override;
};

class Bone : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "Bone";
    static void Declare(Engine::ComponentDeclaration<Bone>& d);
    ~Bone() override;

    // The next bone down the chain: its position is this bone's tip at rest.
    Engine::Handle<Engine::Transform> child;
    // The rest direction, in the bone's local space.
    Engine::Vector3 boneAxis{-0.5f, 0.0f, 0.0f};
    float radius = 0.03f;
    float preRadius = 0.03f;
    BoneColliderPart part = BoneColliderPart::NONE;
    bool isUseEachBoneForceSettings = true;
    float stiffnessForce = 0.01f;
    float dragForce = 0.4f;
    Engine::Vector3 boneForce{0.0f};
    Engine::Vector3 boneWindForce{0.0f};
    std::vector<Engine::Handle<BoneCollider>> colliders;
    float threshold = 0.01f;
    float boneLength = 0.0f;
    // The rest local rotation, taken when the component is created.
    Engine::Quaternion localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Engine::Vector3 currTipPos{0.0f};
    Engine::Vector3 prevTipPos{0.0f};
    Engine::Handle<BoneManager> managerRef;

    void SetManager(BoneManager* manager);
    // Measures the length to the child and puts both tips on it (nothing
    // without a child).
    void Init();
    void SetScale(float scale);
    // The first BoneManager on t or one of its parents, or null.
    static BoneManager* GetParentBoneManager(Engine::Transform* t);
    void lockMove(Engine::Vector3 off);
    // One step; it does not depend on dt: one step per rendered frame,
    // however long the frame.
    void UpdateBone(float dt);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    friend class BoneManager;
    // The step itself, on the colliders gathered in m_Colliders; centres
    // holds the manager's centres of this step for the colliders that no
    // spring bone carries (m_Centre gives the index, -1: read it live).
    // parent: the pose the step of this bone's parent bone just left (null:
    // read the parent transform); out receives this bone's.
    void Step(float ratio, const Engine::Vector3* centres, const BoneStepPose* parent = nullptr,
              BoneStepPose* out = nullptr);
    void GatherColliders();

    std::vector<BoneCollider*> m_Colliders;
    std::vector<std::int32_t> m_Centre;
    BoneManager* m_Manager = nullptr; // while it lists this bone at m_Slot
    std::uint32_t m_Slot = 0;
};

class BoneManager : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "BoneManager";
    static void Declare(Engine::ComponentDeclaration<BoneManager>& d);
    ~BoneManager() override;

    float dynamicRatio = 1.0f;
    float stiffnessForce = 0.0f;
    Engine::KeyedCurve stiffnessCurve = Engine::KeyedCurve::Linear(0, 1, 1, 1);
    float dragForce = 0.0f;
    Engine::KeyedCurve dragCurve = Engine::KeyedCurve::Linear(0, 1, 1, 1);
    std::vector<Engine::Handle<Bone>> bones;
    bool isWindActive = false;
    Engine::Vector3 windVec{0.005f, 0.0f, 0.0f};
    bool lockMove = false;
    std::array<std::vector<Engine::Handle<BoneCollider>>, 3> allColliders;
    bool isInit = false;
    bool isRefersh = false;
    Engine::Vector3 prePos{0.0f};

    // Collects the bones below the manager again (only once it has started).
    void CheckBone();
    void SetScale(float scale);
    void UpdateParameters();
    // The bone list is rebuilt at the end of this frame's step.
    void Refersh() { isRefersh = true; }
    void StartWind(Engine::Vector3 wind);
    void StopWind();
    void UpdateStiffness(float baseValue, const Engine::KeyedCurve& curve);
    void UpdateDrag(float baseValue, const Engine::KeyedCurve& curve);

protected:
    void Start() override;
    // Before animation: the wind of this frame.
    void Update() override;
    // After animation: the step.
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend class Bone;
    friend class BoneCollider;
    void Forget();
    void Regather();

    // Parallel to bones: the live ones, null where one was destroyed.
    std::vector<Bone*> m_Steps;
    // The colliders of the bones that no listed bone carries, so stay put
    // during a step: their centres are read once a step, not once a bone.
    std::vector<const BoneCollider*> m_Fixed;
    std::vector<Engine::Vector3> m_FixedCentres;
    // Parallel to m_Steps: the slot of the bone's parent when that is a bone
    // stepped before it (-1: none), and the poses of this step.
    std::vector<std::int32_t> m_ParentSlot;
    std::vector<BoneStepPose> m_Poses;
    std::uint64_t m_ColliderEpoch = 0;
    // Counts destroyed colliders, so managers know when to gather again.
    static inline std::uint64_t s_ColliderEpoch = 1;
};

} // namespace KWFramework
