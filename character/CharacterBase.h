#pragma once
// A character drawn as one skinned mesh over one skeleton: the body and the
// costume parts in its slots, merged on request (Combine).
//
// Parts are skinned models rigged to a copy of the same skeleton. A part's
// bones that the skeleton lacks (hair strands, ribbons), and its effect
// markers (objects named "eff"), are copied onto the character's own
// skeleton while the part is in its slot, and the part's renderers are kept
// as records of shared assets and bone names only: the part object handed
// in is neither kept nor changed. Combine merges the body and every occupied
// slot into one mesh (one sub-mesh and material set per renderer, in slot
// order) that the character owns, binds it to the skeleton's bones by name
// and asks the spring-bone manager to collect the bones again.
//
// Calling order: set boneRoot and rootSMR, Init once, then any AddObj and
// RemoveObj, then Combine to show the result.
#include "character/SpringBones.h"

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshCombine.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KWFramework {

// One skinned renderer of a part: what to merge and how to bind it.
struct PartInfo {
    // The shared mesh and its sub-mesh to merge; the matrix is unused.
    Engine::CombineInstance ci;
    std::vector<std::shared_ptr<Engine::Material>> mats;
    // The renderer's bones by name, in its bone order.
    std::vector<std::string> bonesName;
};

class CharacterBase : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "CharacterBase";
    static void Declare(Engine::ComponentDeclaration<CharacterBase>& d);
    template <typename T>
    static void DeclareCharacterFields(Engine::ComponentDeclaration<T>& d);

    Engine::Handle<Engine::Transform> boneRoot;
    Engine::Handle<Engine::SkinnedMeshRenderer> rootSMR;
    int partLen = 0;
    PartInfo bodyPartInfo;
    // Per slot the records of its part's renderers; empty: a free slot.
    std::vector<std::vector<PartInfo>> allPart;
    // Per slot the root transforms of the bone copies its part added.
    std::vector<std::vector<Engine::Handle<Engine::Transform>>> partBones;
    // Per slot the effect-marker copies its part added.
    std::vector<std::vector<Engine::Handle<Engine::Transform>>> partEffects;
    // Bone name (exact, case-sensitive) to the bone of that name on this
    // character's skeleton.
    std::unordered_map<std::string, Engine::Handle<Engine::Transform>> mainBones;
    Engine::Handle<BoneManager> boneManager;
    // The merged mesh, owned by the character.
    std::shared_ptr<Engine::Mesh> tempMesh;

    void Init(int partLen);
    void AddObj(int index, Engine::SceneObject* go);
    void RemoveObj(int index);
    void Combine();
    static PartInfo GetPartInfo(const Engine::SkinnedMeshRenderer* renderer);
    void AddNewBone(int index, Engine::Transform* bone);
    void RemoveNewBone(int index);
    // False when the marker's parent is not a bone of the table (nothing
    // is attached then).
    bool AddNewEffect(int index, Engine::Transform* marker);
    void RemoveNewEffect(int index);
    // A copy of go at the character's world position, with no parent.
    Engine::SceneObject* AddMountObj(Engine::SceneObject* go);
    // A copy of go under mountRoot, at its origin and turned with it.
    Engine::SceneObject* AddMountObj(Engine::SceneObject* go, Engine::Transform* mountRoot);
    void RemoveMountObj(Engine::SceneObject* mountGo);
    void SetVisiblePartEffect(bool visible);
    void StartWind(Engine::Vector3 wind);
    void StopWind();

    // The bone of that name on the skeleton, or null.
    Engine::Transform* FindBone(const std::string& name) const;

protected:
    void OnDestroy() override;
    // False, with the error logged, for a slot outside 0 to partLen - 1.
    bool CheckSlot(int index, const char* operation) const;

private:
    void DropMergedMesh();
};

template <typename T>
void CharacterBase::DeclareCharacterFields(Engine::ComponentDeclaration<T>& d)
{
    d.Property(
         "boneRoot",
         [](const T& c) {
             const Engine::Transform* t = c.boneRoot.Get();
             return t ? Engine::ObjectRef(&t->GetSceneObject()) : Engine::ObjectRef();
         },
         [](T& c, Engine::ObjectRef o) { c.boneRoot = o.Get() ? &o.Get()->GetTransform() : nullptr; })
        .Property(
            "rootSMR",
            [](const T& c) {
                const Engine::SkinnedMeshRenderer* r = c.rootSMR.Get();
                return r ? Engine::ObjectRef(&r->GetSceneObject()) : Engine::ObjectRef();
            },
            [](T& c, Engine::ObjectRef o) {
                c.rootSMR = o.Get() ? o.Get()->template GetComponent<Engine::SkinnedMeshRenderer>() : nullptr;
            })
        .Field("partLen", &CharacterBase::partLen);
}

} // namespace KWFramework
