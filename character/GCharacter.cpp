/*
 * Dresses a character by part code. AddPart and RemovePart send the codes of rigid pieces to Mount
 * and Unmount, which keep one copied object per goCur handle, and pass the other codes to the base
 * class as combine slots, which show after a Combine. The same handles serve SetVisible, the
 * switch between plain and outlined shaders, and OnDestroy. Declare exposes the fields as
 * references to scene objects, so a transform is stored as its object and looked up again on the
 * way back.
 */
#include "character/GCharacter.h"

#include "engine/core/Log.h"
#include "engine/render/Shader.h"

#include <string_view>

namespace KWFramework {

using Engine::Handle;
using Engine::ObjectRef;
using Engine::SceneObject;
using Engine::Transform;

namespace {

ObjectRef RefOf(const Handle<Transform>& h)
{
    const Transform* t = h.Get();
    return t ? ObjectRef(&t->GetSceneObject()) : ObjectRef();
}

Handle<Transform> TransformOf(const ObjectRef& o) { return o.Get() ? &o.Get()->GetTransform() : nullptr; }

std::vector<ObjectRef> RefsOf(const std::vector<Handle<Transform>>& list)
{
    std::vector<ObjectRef> out;
    for (const auto& h : list)
        out.push_back(RefOf(h));
    return out;
}

std::vector<Handle<Transform>> TransformsOf(const std::vector<ObjectRef>& list)
{
    std::vector<Handle<Transform>> out;
    for (const auto& o : list)
        out.push_back(TransformOf(o));
    return out;
}

template <auto Member>
void TransformField(Engine::ComponentDeclaration<GCharacter>& d, const char* name)
{
    d.Property(
        name, [](const GCharacter& c) { return RefOf(c.*Member); },
        [](GCharacter& c, ObjectRef o) { c.*Member = TransformOf(o); });
}

template <auto Member>
void ObjectField(Engine::ComponentDeclaration<GCharacter>& d, const char* name)
{
    d.Property(
        name, [](const GCharacter& c) { return c.*Member; }, [](GCharacter& c, ObjectRef o) { c.*Member = o; });
}

// A handle can still yield an object that is already marked as destroyed, so both tests are needed
// before a piece is used.
bool Alive(const Handle<SceneObject>& h)
{
    const SceneObject* o = h.Get();
    return o && !o->IsDestroyed();
}

// The search goes on at the place of the cut, because the rest of the text has moved up to it. The
// text to remove must not be empty: it would be found at every position and the loop would not
// end.
void ReplaceAll(std::string& s, std::string_view what)
{
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
        s.erase(at, what.size());
}

// The first renderer at or below o.
Engine::Renderer* FirstRenderer(SceneObject* o)
{
    // The object must not be null, so callers ask Alive first. The walk stops at its first hit;
    // further renderers of the piece are not reached.
    Engine::Renderer* found = nullptr;
    Engine::WalkSubtree(*o, [&](SceneObject& s) {
        found = s.GetComponent<Engine::Renderer>();
        return found ? Engine::WalkStep::Stop : Engine::WalkStep::Descend;
    });
    return found;
}

} // namespace

void GCharacter::Declare(Engine::ComponentDeclaration<GCharacter>& d)
{
    DeclareCharacterFields(d);
    TransformField<&GCharacter::faceRoot>(d, "faceRoot");
    TransformField<&GCharacter::hairRoot>(d, "hairRoot");
    TransformField<&GCharacter::backRoot>(d, "backRoot");
    TransformField<&GCharacter::earRoot>(d, "earRoot");
    TransformField<&GCharacter::neckRoot>(d, "neckRoot");
    d.Property(
        "handRoots", [](const GCharacter& c) { return RefsOf(c.handRoots); },
        [](GCharacter& c, std::vector<ObjectRef> list) { c.handRoots = TransformsOf(list); });
    d.Property(
        "effects", [](const GCharacter& c) { return RefsOf(c.effects); },
        [](GCharacter& c, std::vector<ObjectRef> list) { c.effects = TransformsOf(list); });
    ObjectField<&GCharacter::goCurFace>(d, "goCurFace");
    ObjectField<&GCharacter::goCurHair>(d, "goCurHair");
    ObjectField<&GCharacter::goCurBack>(d, "goCurBack");
    ObjectField<&GCharacter::goCurEar>(d, "goCurEar");
    ObjectField<&GCharacter::goCurNeck>(d, "goCurNeck");
    ObjectField<&GCharacter::goCurHead>(d, "goCurHead");
    ObjectField<&GCharacter::goCurEffect>(d, "goCurEffect");
    ObjectField<&GCharacter::goCurHand>(d, "goCurHand");
    ObjectField<&GCharacter::goCurPet>(d, "goCurPet");
    d.Method("OnFrameEvent", [](GCharacter& c, const std::string& s) { c.OnFrameEvent(s); });
}

// Removes the piece the handle holds before the new copy takes its place, so a handle stands for
// one mounted piece at a time.
void GCharacter::Mount(Handle<SceneObject>& slot, SceneObject* go, Transform* bone)
{
    Unmount(slot);
    slot = AddMountObj(go, bone);
}

void GCharacter::Unmount(Handle<SceneObject>& slot)
{
    if (Alive(slot))
        Engine::Destroy(slot.Get());
}

void GCharacter::AddHand(SceneObject* go, int loc)
{
    // Without a bone the piece has no parent and gets nothing from the character's hierarchy,
    // which is why SetVisible and OnDestroy handle the hand themselves.
    if (loc == -1) {
        Unmount(goCurHand);
        goCurHand = AddMountObj(go);
        return;
    }
    // A refused location returns before Mount, so the piece already in the hand stays.
    if (loc < 0 || std::size_t(loc) >= handRoots.size()) {
        Engine::Log::Errorf("{}.AddHand: hand location {} is outside the {} hand bones", GetSceneObject().Name(), loc,
                            handRoots.size());
        return;
    }
    Mount(goCurHand, go, handRoots[std::size_t(loc)].Get());
}

void GCharacter::AddPart(const std::string& name, int part, int loc, SceneObject* go)
{
    // With 17 slots code 26 gives slot 16 and passes, while 27 gives 17 and is refused. The limit
    // holds for mounted pieces too, although they fill no slot: while partLen is 0, no part code
    // gets through.
    if (part - 10 >= partLen) {
        Engine::Log::Error("超出部件范围! " + name + " " + std::to_string(part) + " " + std::to_string(loc));
        return;
    }
    if (part < 10) {
        Engine::Log::Errorf("{}.AddPart: {} is not a part code ({} {})", GetSceneObject().Name(), part, name, loc);
        return;
    }
    switch (part) {
    case GCharacterPart::FACE: AddFace(go); break;
    case GCharacterPart::HAIR: AddHair(go); break;
    case GCharacterPart::BACK: AddBack(go); break;
    case GCharacterPart::HEAD: AddHead(go); break;
    case GCharacterPart::EAR: AddEar(go); break;
    case GCharacterPart::HAND: AddHand(go, loc); break;
    case GCharacterPart::EFFECT: AddEffect(go); break;
    case GCharacterPart::PET: AddPet(go); break;
    default: AddObj(part - 10, go); break;
    }
}

// The cases must match those of AddPart, or a piece mounted by one would be looked for in a
// combine slot by the other. Codes without a case become slot numbers, such as 12 for slot 2.
void GCharacter::RemovePart(int part)
{
    switch (part) {
    case GCharacterPart::FACE: RemoveFace(); break;
    case GCharacterPart::HAIR: RemoveHair(); break;
    case GCharacterPart::BACK: RemoveBack(); break;
    case GCharacterPart::HEAD: RemoveHead(); break;
    case GCharacterPart::EAR: RemoveEar(); break;
    case GCharacterPart::HAND: RemoveHand(); break;
    case GCharacterPart::EFFECT: RemoveEffect(); break;
    case GCharacterPart::PET: RemovePet(); break;
    default: RemoveObj(part - 10); break;
    }
}

// Part effects and mounted pieces are switched one by one before the character's own object, since
// a hand piece placed without a bone is not below it.
void GCharacter::SetVisible(bool visible)
{
    SetVisiblePartEffect(visible);
    if (Alive(goCurEffect))
        goCurEffect.Get()->SetActive(visible);
    if (Alive(goCurHand))
        goCurHand.Get()->SetActive(visible);
    GetSceneObject().SetActive(visible);
}

void GCharacter::SetEffectsActive(bool active)
{
    for (const auto& h : effects)
        if (Transform* t = h.Get())
            t->GetSceneObject().SetActive(active);
}

void GCharacter::SetRenderOutLineShader(Engine::Renderer* renderer)
{
    if (!renderer)
        return;
    for (const auto& m : renderer->Materials()) {
        if (!m || !m->GetShader())
            continue;
        const std::string& name = m->GetShader()->Name();
        // "Character/Toon2" becomes "Character/Toon2_OutLine"; "Character/Toon2Alpha" is left
        // alone, as it has no outlined twin.
        if (name.find("Toon2") != std::string::npos && name.find("Alpha") == std::string::npos)
            m->SetShader(Engine::Shader::Find(name + "_OutLine"));
    }
}

void GCharacter::SetRenderNormalShader(Engine::Renderer* renderer)
{
    if (!renderer)
        return;
    for (const auto& m : renderer->Materials()) {
        if (!m || !m->GetShader())
            continue;
        // A copy, not a reference, because the suffix is cut out of it: "Character/Toon2_OutLine"
        // turns back into "Character/Toon2".
        std::string name = m->GetShader()->Name();
        if (name.find("OutLine") == std::string::npos)
            continue;
        ReplaceAll(name, "_OutLine");
        m->SetShader(Engine::Shader::Find(name));
    }
}

// Covers the merged body and the first renderer of the hair, head and hand pieces. SetNormalShader
// walks the same list, and the two must stay alike so that each outlined piece can be turned back.
void GCharacter::SetOutLineShader()
{
    SetRenderOutLineShader(rootSMR.Get());
    for (const Handle<SceneObject>* h : {&goCurHair, &goCurHead, &goCurHand})
        if (Alive(*h))
            SetRenderOutLineShader(FirstRenderer(h->Get()));
}

void GCharacter::SetNormalShader()
{
    SetRenderNormalShader(rootSMR.Get());
    for (const Handle<SceneObject>* h : {&goCurHair, &goCurHead, &goCurHand})
        if (Alive(*h))
            SetRenderNormalShader(FirstRenderer(h->Get()));
}

void GCharacter::OnFrameEvent(const std::string& str)
{
    if (frameEventRoute)
        frameEventRoute(GetSceneObject(), str);
}

// The hand piece may have no parent and would then outlive the character, so it is destroyed here
// before the base class cleans up.
void GCharacter::OnDestroy()
{
    Unmount(goCurHand);
    Unmount(goCurEffect);
    CharacterBase::OnDestroy();
}

} // namespace KWFramework
