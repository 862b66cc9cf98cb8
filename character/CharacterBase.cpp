/*
 * Dresses a character: a skeleton and a body, plus parts held in numbered slots, are merged into
 * the one skinned mesh that rootSMR draws. Init has to come first, as it maps bone names to
 * transforms, records the body and sizes the slots. AddObj and RemoveObj then change a slot's mesh
 * records and its copied bones and effects, but the drawn mesh changes only with the next Combine.
 * That call looks the recorded bone names up in the shared map mainBones, so names tie parts to
 * the skeleton. The merged mesh is kept in tempMesh and unloaded by the next Combine or on
 * destruction.
 */
#include "character/CharacterBase.h"

#include "engine/core/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace KWFramework {

using Engine::Handle;
using Engine::Log;
using Engine::SceneObject;
using Engine::SkinnedMeshRenderer;
using Engine::Transform;
using Engine::Vector3;

namespace {

// Every transform at and below root, root first, children in order; inactive
// objects (and what is below them) are left out when activeOnly.
std::vector<Transform*> Subtree(Transform& root, bool activeOnly)
{
    std::vector<Transform*> out;
    Engine::WalkSubtree(root.GetSceneObject(), [&](SceneObject& o) {
        if (activeOnly && !o.ActiveInHierarchy())
            return Engine::WalkStep::Skip;
        out.push_back(&o.GetTransform());
        return Engine::WalkStep::Descend;
    });
    return out;
}

// True for a name that is "eff" in any case once the spaces around it are trimmed: " Eff " counts,
// "effect" does not.
bool IsEffectMarker(const std::string& name)
{
    std::size_t b = 0, e = name.size();
    // The cast matters for names with bytes outside ASCII: the character functions are undefined
    // for negative values.
    while (b < e && std::isspace(static_cast<unsigned char>(name[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(name[e - 1])))
        --e;
    if (e - b != 3)
        return false;
    return std::tolower(static_cast<unsigned char>(name[b])) == 'e' &&
        std::tolower(static_cast<unsigned char>(name[b + 1])) == 'f' &&
        std::tolower(static_cast<unsigned char>(name[b + 2])) == 'f';
}

// A copy of source's object and subtree under parent, named exactly as the
// source, at the source's local position and rotation (keeping its world
// scale, as attaching with the world kept does).
Transform* CopyUnder(const Transform& source, Transform& parent)
{
    SceneObject* copy = SceneObject::Clone(source.GetSceneObject());
    // Bones are found by name, so the copy must answer to exactly the source's name.
    copy->SetName(source.GetSceneObject().Name());
    Transform& t = copy->GetTransform();
    // The parent comes first: attaching with the world pose kept rewrites the local values, so a
    // position or rotation set before it would be lost.
    t.SetParent(&parent, true);
    t.SetLocalPosition(source.LocalPosition());
    t.SetLocalRotation(source.LocalRotation());
    return &t;
}

} // namespace

void CharacterBase::Declare(Engine::ComponentDeclaration<CharacterBase>& d) { DeclareCharacterFields(d); }

// Null when the name is unknown, and also when the entry's handle no longer yields a transform.
Transform* CharacterBase::FindBone(const std::string& name) const
{
    const auto it = mainBones.find(name);
    return it == mainBones.end() ? nullptr : it->second.Get();
}

bool CharacterBase::CheckSlot(int index, const char* operation) const
{
    // The sign is tested before the conversion to an unsigned type. With 3 slots, 0 to 2 pass,
    // while -1 and 3 are logged under the caller's operation name.
    if (index >= 0 && index < partLen && std::size_t(index) < allPart.size())
        return true;
    Log::Errorf("{}.{}: slot {} is outside the character's {} slots (0 to {})", GetSceneObject().Name(), operation,
                index, partLen, partLen - 1);
    return false;
}

void CharacterBase::Init(int length)
{
    // A negative length leaves the character as it was; zero is accepted and gives a character
    // without slots.
    if (length < 0) {
        Log::Errorf("{}.Init: {} slots is not a slot count", GetSceneObject().Name(), length);
        return;
    }
    mainBones.clear();
    if (Transform* root = boneRoot.Get()) {
        for (Transform* t : Subtree(*root, true)) {
            const std::string& name = t->GetSceneObject().Name();
            // emplace does not overwrite, so of several bones with one name the first in the walk,
            // the one nearest the front of the hierarchy order, is kept.
            if (!mainBones.emplace(name, t).second)
                Log::Info("重复骨骼名" + name);
        }
    } else {
        Log::Errorf("{}.Init: boneRoot is not set; the character has no bones", GetSceneObject().Name());
    }
    if (!rootSMR.Get())
        Log::Errorf("{}.Init: rootSMR is not set; the character has no body", GetSceneObject().Name());
    // Called again after a Combine, the merged mesh is the body now: the
    // body record holds it, so the next Combine must not destroy it.
    if (const SkinnedMeshRenderer* r = rootSMR.Get(); r && tempMesh && r->sharedMesh == tempMesh)
        tempMesh.reset();
    bodyPartInfo = GetPartInfo(rootSMR.Get());
    partLen = length;
    // The three tables get the same length, so a single CheckSlot covers an index into each of
    // them.
    allPart.assign(std::size_t(length), {});
    partBones.assign(std::size_t(length), {});
    partEffects.assign(std::size_t(length), {});
    boneManager = GetComponent<BoneManager>();
}

// Records a renderer's materials, mesh and bone names. Names are kept instead of transforms
// because Combine binds the part to the character's own bones, not to those the part came with.
PartInfo CharacterBase::GetPartInfo(const SkinnedMeshRenderer* renderer)
{
    PartInfo info;
    if (!renderer)
        return info;
    info.mats = renderer->SharedMaterials();
    info.bonesName.reserve(renderer->bones.size());
    for (const auto& b : renderer->bones) {
        const Transform* t = b.Get();
        // A missing bone still takes a place, as an empty name, so that positions keep matching
        // the mesh's bind poses.
        info.bonesName.push_back(t ? t->GetSceneObject().Name() : std::string());
    }
    const std::shared_ptr<Engine::Mesh>& mesh = renderer->sharedMesh;
    // The last sub-mesh: a part is expected to have one.
    for (int i = 0; mesh && i < mesh->SubMeshCount(); ++i)
        info.ci = Engine::CombineInstance{mesh, i, Engine::Matrix4x4(0.0f)};
    return info;
}

void CharacterBase::AddObj(int index, SceneObject* go)
{
    if (!CheckSlot(index, "AddObj"))
        return;
    if (!go) {
        Log::Errorf("{}.AddObj: no part object for slot {}", GetSceneObject().Name(), index);
        return;
    }
    // The old part's bones must leave the map before the new part is looked at. Otherwise a new
    // bone with the same name would count as known, and no copy of it would be made.
    RemoveNewBone(index);
    RemoveNewEffect(index);
    std::vector<SkinnedMeshRenderer*> renderers;
    // Only active objects give renderers, whereas the marker search further down takes in inactive
    // ones too.
    for (Transform* t : Subtree(go->GetTransform(), true))
        for (SkinnedMeshRenderer* r : t->GetSceneObject().GetComponents<SkinnedMeshRenderer>())
            renderers.push_back(r);
    std::vector<PartInfo>& records = allPart[std::size_t(index)];
    records.clear();
    for (const SkinnedMeshRenderer* r : renderers)
        records.push_back(GetPartInfo(r));
    for (const SkinnedMeshRenderer* r : renderers)
        for (const auto& h : r->bones) {
            Transform* bone = h.Get();
            // Copies only bones whose direct parent is known, since AddNewBone brings the whole
            // subtree. Say Tail1 hangs under a known Spine and Tail2 under Tail1: if Tail2 is
            // listed first it is passed over, as Tail1 is unknown, and then arrives with the copy
            // of Tail1. If Tail1 comes first, Tail2 is already in the map.
            if (!bone || mainBones.contains(bone->GetSceneObject().Name()))
                continue;
            const Transform* parent = bone->Parent();
            if (parent && mainBones.contains(parent->GetSceneObject().Name()))
                AddNewBone(index, bone);
        }
    for (Transform* t : Subtree(go->GetTransform(), false)) {
        if (!IsEffectMarker(t->GetSceneObject().Name()))
            continue;
        if (!AddNewEffect(index, t)) {
            const Transform* parent = t->Parent();
            Log::Errorf("{}.AddObj: the effect marker '{}' of '{}' hangs under '{}', which is not a bone of the "
                        "character; it and the part's later markers are not attached",
                        GetSceneObject().Name(), t->GetSceneObject().Name(), go->Name(),
                        parent ? parent->GetSceneObject().Name() : std::string("nothing"));
            break;
        }
    }
}

void CharacterBase::AddNewBone(int index, Transform* bone)
{
    if (!CheckSlot(index, "AddNewBone") || !bone || !bone->Parent())
        return;
    // The part's parent bone is swapped for the character's bone of the same name, so the copy
    // moves with the character.
    Transform* parent = FindBone(bone->Parent()->GetSceneObject().Name());
    if (!parent)
        return;
    Transform* copy = CopyUnder(*bone, *parent);
    partBones[std::size_t(index)].emplace_back(copy);
    // The copied bone takes its name in the map outright, while the bones below it only fill names
    // that are still free.
    mainBones[bone->GetSceneObject().Name()] = copy;
    for (Transform* t : Subtree(*copy, false))
        mainBones.emplace(t->GetSceneObject().Name(), t);
}

void CharacterBase::RemoveNewBone(int index)
{
    if (!CheckSlot(index, "RemoveNewBone"))
        return;
    for (const auto& h : partBones[std::size_t(index)]) {
        Transform* copy = h.Get();
        if (!copy)
            continue;
        // Only the entries that lead into the copy: a name the copy shares
        // with a bone of the skeleton keeps the skeleton's bone.
        for (Transform* t : Subtree(*copy, false)) {
            const auto it = mainBones.find(t->GetSceneObject().Name());
            // Compares the instance, not just the name, to tell the copy from another bone called
            // the same.
            if (it != mainBones.end() && it->second.Id() == t->InstanceId())
                mainBones.erase(it);
        }
        // Comes after the map has been cleared of the copy, because the loop above still reads
        // names and ids from its transforms.
        Engine::Destroy(&copy->GetSceneObject());
    }
    partBones[std::size_t(index)].clear();
}

// Hangs a copy of the marker under the character's bone named like the marker's parent. False
// means nothing was attached, which makes AddObj report it and stop.
bool CharacterBase::AddNewEffect(int index, Transform* marker)
{
    if (!CheckSlot(index, "AddNewEffect") || !marker || !marker->Parent())
        return false;
    Transform* parent = FindBone(marker->Parent()->GetSceneObject().Name());
    if (!parent)
        return false;
    partEffects[std::size_t(index)].emplace_back(CopyUnder(*marker, *parent));
    return true;
}

void CharacterBase::RemoveNewEffect(int index)
{
    if (!CheckSlot(index, "RemoveNewEffect"))
        return;
    // Copies that are already gone yield null and are passed over.
    for (const auto& h : partEffects[std::size_t(index)])
        if (Transform* t = h.Get())
            Engine::Destroy(&t->GetSceneObject());
    partEffects[std::size_t(index)].clear();
}

void CharacterBase::RemoveObj(int index)
{
    if (!CheckSlot(index, "RemoveObj"))
        return;
    // Only the records and copies go; the renderer keeps showing the part until Combine runs.
    allPart[std::size_t(index)].clear();
    RemoveNewBone(index);
    RemoveNewEffect(index);
}

// Gathers the body and then the slots in order, drops the previous merged mesh, builds a new one
// and hands mesh, bones and materials to rootSMR. The slot records stay as they are, so it can be
// run again after any change.
void CharacterBase::Combine()
{
    SkinnedMeshRenderer* target = rootSMR.Get();
    if (!target) {
        Log::Errorf("{}.Combine: rootSMR is not set", GetSceneObject().Name());
        return;
    }
    std::vector<Engine::CombineInstance> entries;
    std::vector<std::shared_ptr<Engine::Material>> materials;
    std::vector<Handle<Transform>> bones;
    // Each entry's bones, one per bind pose of its mesh, so that the list
    // lines up with the merged mesh's bind poses: a bone that cannot be
    // found keeps its place (empty, so its vertices stay at rest) instead of
    // moving every later bone onto the wrong vertices.
    auto add = [&](const PartInfo& info, bool body) {
        if (!info.ci.mesh) {
            // A body with neither mesh nor bones is passed over silently; a part without a mesh is
            // always logged.
            if (!body || !info.bonesName.empty())
                Log::Errorf("{}.Combine: a part renderer has no mesh with a sub-mesh; left out",
                            GetSceneObject().Name());
            return;
        }
        entries.push_back(info.ci);
        materials.insert(materials.end(), info.mats.begin(), info.mats.end());
        const std::size_t poses = info.ci.mesh->bindposes.size();
        // Counts bind poses, not names: with 3 poses and 2 names the third place gets an empty
        // handle, and surplus names are ignored.
        for (std::size_t i = 0; i < poses; ++i) {
            const std::string* name = i < info.bonesName.size() ? &info.bonesName[i] : nullptr;
            Transform* bone = name ? FindBone(*name) : nullptr;
            // Only parts are reported here, and only where a name was recorded.
            if (!bone && !body && name)
                Log::Info("not part bone:" + *name);
            bones.emplace_back(bone);
        }
    };
    add(bodyPartInfo, true);
    for (int slot = 0; slot < partLen && std::size_t(slot) < allPart.size(); ++slot)
        for (const PartInfo& info : allPart[std::size_t(slot)])
            add(info, false);

    // The old mesh goes only after the entries are gathered, and none of them should refer to it:
    // Init gives up tempMesh when it takes that mesh as the body.
    DropMergedMesh();
    auto mesh = std::make_shared<Engine::Mesh>(GetSceneObject().Name() + " (merged)");
    if (!Engine::CombineMeshes(*mesh, entries, false, false)) {
        Log::Errorf("{}.Combine: the parts could not be merged; the character shows no mesh",
                    GetSceneObject().Name());
        bones.clear();
    } else {
        Engine::MergeSharedBones(*mesh, bones);
        // Past what a draw takes the renderer draws the mesh unposed: say
        // which character and how many, as the parts are what to change.
        if (bones.size() > std::size_t(Engine::MAX_BONES))
            Log::Errorf("{}.Combine: the body and its parts need {} bones, more than the {} a draw takes; the "
                        "character is drawn unposed",
                        GetSceneObject().Name(), bones.size(), Engine::MAX_BONES);
    }
    // Remembered as the character's own, so that DropMergedMesh can later recognise it on the
    // renderer. After a failed merge the new mesh is still set, with no bones.
    tempMesh = mesh;
    target->sharedMesh = mesh;
    target->bones = std::move(bones);
    target->SetSharedMaterials(std::move(materials));
    // Told last, when the renderer already has its new mesh and bones.
    if (BoneManager* manager = boneManager.Get())
        manager->Refersh();
}

// Places a copy at the character's position without a parent. The position is read once, so the
// copy does not follow later moves. It is not recorded here: the caller keeps the pointer for
// RemoveMountObj.
SceneObject* CharacterBase::AddMountObj(SceneObject* go)
{
    if (!go) {
        Log::Errorf("{}.AddMountObj: nothing to mount", GetSceneObject().Name());
        return nullptr;
    }
    SceneObject* copy = SceneObject::Clone(*go);
    Transform& t = copy->GetTransform();
    t.SetParent(nullptr, true);
    t.SetLocalPosition(Vector3(0.0f));
    t.SetLocalEulerAngles(Vector3(0.0f));
    t.SetPosition(GetTransform().Position());
    return copy;
}

SceneObject* CharacterBase::AddMountObj(SceneObject* go, Transform* mountRoot)
{
    if (!go) {
        Log::Errorf("{}.AddMountObj: nothing to mount", GetSceneObject().Name());
        return nullptr;
    }
    SceneObject* copy = SceneObject::Clone(*go);
    Transform& t = copy->GetTransform();
    // Attached with the world pose kept, then moved to the mount's origin without rotation, so
    // what remains of the old pose is the scale.
    t.SetParent(mountRoot, true);
    t.SetLocalPosition(Vector3(0.0f));
    t.SetLocalEulerAngles(Vector3(0.0f));
    return copy;
}

void CharacterBase::RemoveMountObj(SceneObject* mountGo)
{
    if (mountGo && !mountGo->IsDestroyed())
        Engine::Destroy(mountGo);
}

// Reaches only the effect copies that exist now; markers attached afterwards keep the active state
// they were copied with.
void CharacterBase::SetVisiblePartEffect(bool visible)
{
    for (const auto& slot : partEffects)
        for (const auto& h : slot)
            if (Transform* t = h.Get())
                t->GetSceneObject().SetActive(visible);
}

void CharacterBase::StartWind(Vector3 wind)
{
    // Without a bone manager on the object, wind has no effect.
    if (BoneManager* manager = boneManager.Get())
        manager->StartWind(wind);
}

void CharacterBase::StopWind()
{
    if (BoneManager* manager = boneManager.Get())
        manager->StopWind();
}

void CharacterBase::DropMergedMesh()
{
    if (!tempMesh)
        return;
    // Taken off the renderer before it is unloaded, so the renderer is not left with an emptied
    // mesh. A different mesh set there in the meantime is left alone.
    if (SkinnedMeshRenderer* r = rootSMR.Get(); r && r->sharedMesh == tempMesh)
        r->sharedMesh = nullptr;
    tempMesh->Unload();
    tempMesh.reset();
}

// A merged mesh that Init has since taken as the body is not unloaded here, because tempMesh no
// longer holds it.
void CharacterBase::OnDestroy() { DropMergedMesh(); }

} // namespace KWFramework
