// Characters dressed from parts on one skeleton.
//   local c = girl:GetComponent("GCharacter")
//   c.boneRoot = girl.transform:Find("Root")
//   c.rootSMR = girl.transform:Find("body"):GetComponent("SkinnedMeshRenderer")
//   c:Init()                                   -- 17 slots; c:Init(18) for more
//   c:AddPart("dress", GCharacterPart.DRESS, 0, dressObject)
//   c:AddPart("sword", GCharacterPart.HAND, 0, swordTemplate)
//   c:Combine()                                -- shows the combine slots
//   c:SetOutLineShader()                       -- again after every Combine
//   c:StartWind(Vector3(0.01, 0, 0))
#include "character/bind/Bindings.h"

#include "character/AnimatorEventListener.h"
#include "character/CharacterComponents.h"
#include "character/GCharacter.h"
#include "character/IKLookAt.h"
#include "luart/Binder.h"

#include <vector>

namespace KWFramework::bind {

namespace {

// Turns a list of handles into plain pointers for the getters of handRoots and effects. The result
// has one entry per handle in the same order, so an index a script reads from it is the index the
// character uses. An empty list gives an empty list.
std::vector<Engine::Transform*> Resolve(const std::vector<Engine::Handle<Engine::Transform>>& handles)
{
    // A new list for each read, returned by value. A script that changes the list it got leaves
    // the character's handles as they were and has to assign the whole list back to the property.
    std::vector<Engine::Transform*> out;
    // Whatever Get() gives is kept, null included. Skipping a null would move later entries down:
    // with handles {A, null, C}, C would appear at 1 while the hand location that mounts under it
    // is still 2.
    for (const auto& h : handles)
        out.push_back(h.Get());
    return out;
}

// The way back from Resolve, for the setters of handRoots and effects. The result replaces the
// character's whole list, so a shorter list from the script also drops the entries beyond its end.
std::vector<Engine::Handle<Engine::Transform>> Handles(const std::vector<Engine::Transform*>& objects)
{
    // The braces pick vector's range constructor, since an iterator is not itself a Handle. Each
    // pointer becomes one Handle, with order and count kept, so positions survive a read followed
    // by a write.
    return {objects.begin(), objects.end()};
}

// Makes the read half of a mount bone property. The field is a template argument, so the lambda
// needs no capture: TransformGetter<&GCharacter::faceRoot>() gives a function that reads
// c.faceRoot and nothing else. Member has to be a handle field reachable from GCharacter.
template <auto Member>
auto TransformGetter()
{
    // The parentheses are needed because a call binds tighter than .*; without them Get() would be
    // applied to Member itself. The handle is resolved at every read, so no pointer is kept
    // between reads.
    return [](const GCharacter& c) { return (c.*Member).Get(); };
}

// Makes the write half of a mount bone property. It has to name the same field as the getter next
// to it: the five mount fields work alike here, so a mix-up would compile and the property would
// read one bone and write another.
template <auto Member>
auto TransformSetter()
{
    // Only the handle is stored. Nothing is mounted or moved here, so a piece already hanging
    // under the former bone stays there until other code moves it.
    return [](GCharacter& c, Engine::Transform* t) { c.*Member = t; };
}

} // namespace

void BindCharacter(LuaRT::State& state)
{
    using Engine::Renderer;
    using Engine::SceneObject;
    using Engine::SkinnedMeshRenderer;
    using Engine::Transform;
    // Takes no state, unlike the bindings below, so binding a second Lua state runs it again.
    RegisterCharacterComponents();

    // Bound before GCharacter, which names it as its base. Handle fields go through lambdas
    // because scripts deal in object pointers, while most methods are passed as they are. Filling
    // and emptying slots is kept apart from merging: a script that changes three slots calls
    // Combine once at the end, not three times.
    LuaRT::Class<CharacterBase>(state, "CharacterBase",
                                "A character drawn as one skinned mesh: the body and the parts in its slots, merged on Combine.")
        .Base<Engine::Component>()
        .Property(
            "boneRoot", "Root of the character's skeleton; set before Init.",
            [](const CharacterBase& c) { return c.boneRoot.Get(); },
            [](CharacterBase& c, Transform* t) { c.boneRoot = t; })
        .Property(
            "rootSMR", "The renderer that draws the merged mesh; before Init it holds the body.",
            [](const CharacterBase& c) { return c.rootSMR.Get(); },
            [](CharacterBase& c, SkinnedMeshRenderer* r) { c.rootSMR = r; })
        .Method("Init", "Builds the bone table, the body record and partLen empty slots.",
                [](CharacterBase& c, int partLen) { c.Init(partLen); })
        .Method("AddObj", "Puts the part object into slot index (0-based), copying its extra bones and effect markers; does not merge.",
                &CharacterBase::AddObj)
        .Method("RemoveObj", "Empties slot index and removes its bone and effect copies; does not merge.",
                &CharacterBase::RemoveObj)
        .Method("Combine", "Merges the body and every occupied slot into the drawn mesh.", &CharacterBase::Combine)
        .Method("SetVisiblePartEffect", "Shows or hides every effect copy of every slot.",
                &CharacterBase::SetVisiblePartEffect)
        .Method("StartWind", "Starts the spring bones' wind (world units per step).", &CharacterBase::StartWind)
        .Method("StopWind", "Stops the wind.", &CharacterBase::StopWind);

    // Init is given in two forms because a C++ default argument is not part of a function's type;
    // the form without a count leaves the number to GCharacter. The two SetRender functions work
    // on the renderer alone, and their unnamed GCharacter parameter only lets scripts call them
    // with a colon like the other methods.
    LuaRT::Class<GCharacter>(state, "GCharacter",
                             "The dressed game character: combine slots by part code, mounted pieces under fixed bones, toon shaders and frame events.")
        .Base<CharacterBase>()
        .Property("faceRoot", "Mount bone of the face.", TransformGetter<&GCharacter::faceRoot>(),
                  TransformSetter<&GCharacter::faceRoot>())
        .Property("hairRoot", "Mount bone of the hair and of the head piece.", TransformGetter<&GCharacter::hairRoot>(),
                  TransformSetter<&GCharacter::hairRoot>())
        .Property("backRoot", "Mount bone of the back piece.", TransformGetter<&GCharacter::backRoot>(),
                  TransformSetter<&GCharacter::backRoot>())
        .Property("earRoot", "Mount bone of the ears.", TransformGetter<&GCharacter::earRoot>(),
                  TransformSetter<&GCharacter::earRoot>())
        .Property("neckRoot", "Mount bone of a neck object.", TransformGetter<&GCharacter::neckRoot>(),
                  TransformSetter<&GCharacter::neckRoot>())
        .Property(
            "handRoots", "Mount bones of hand items, by hand location (0-based).",
            [](const GCharacter& c) { return Resolve(c.handRoots); },
            [](GCharacter& c, std::vector<Transform*> v) { c.handRoots = Handles(v); })
        .Property(
            "effects", "The character's own effect objects (ShowEffect, HideEffect).",
            [](const GCharacter& c) { return Resolve(c.effects); },
            [](GCharacter& c, std::vector<Transform*> v) { c.effects = Handles(v); })
        .Property(
            "goCurFace", "The mounted face object, or nil.", [](const GCharacter& c) { return c.goCurFace.Get(); },
            [](GCharacter& c, SceneObject* o) { c.goCurFace = o; })
        .Property(
            "goCurBack", "The mounted back object, or nil.", [](const GCharacter& c) { return c.goCurBack.Get(); },
            [](GCharacter& c, SceneObject* o) { c.goCurBack = o; })
        .Method("Init", "Init() makes 17 combine slots; Init(n) makes n.", [](GCharacter& c) { c.Init(); },
                [](GCharacter& c, int partLen) { c.Init(partLen); })
        .Method("AddPart", "AddPart(name, part, loc, go): a combine part or a mounted copy of go by part code; loc is the hand location (-1: at the character, no bone).",
                &GCharacter::AddPart)
        .Method("RemovePart", "Takes the part of that code away (a combine slot or a mount).", &GCharacter::RemovePart)
        .Method("GetFace", "The mounted face object, or nil once gone.", &GCharacter::GetFace)
        .Method("GetBack", "The mounted back object, or nil once gone.", &GCharacter::GetBack)
        .Method("GetHand", "The hand item, or nil once gone.", &GCharacter::GetHand)
        .Method("GetPet", "The pet, or nil once gone.", &GCharacter::GetPet)
        .Method("SetVisible", "Shows or hides the character with its effect copies, effect and hand item.",
                &GCharacter::SetVisible)
        .Method("ShowEffect", "Activates the character's own effects.", &GCharacter::ShowEffect)
        .Method("HideEffect", "Deactivates the character's own effects.", &GCharacter::HideEffect)
        .Method("SetNormalShader", "Plain toon shaders on the merged body, hair, head piece and hand item.",
                &GCharacter::SetNormalShader)
        .Method("SetOutLineShader", "Outlined toon shaders on the merged body, hair, head piece and hand item.",
                &GCharacter::SetOutLineShader)
        .Method("SetRenderNormalShader", "Plain shaders on one renderer's own materials.",
                [](GCharacter&, Renderer* r) { GCharacter::SetRenderNormalShader(r); })
        .Method("SetRenderOutLineShader", "Outlined shaders on one renderer's own materials (not on \"Alpha\" ones).",
                [](GCharacter&, Renderer* r) { GCharacter::SetRenderOutLineShader(r); })
        .Method("OnFrameEvent", "Hands str to the character's Lua table as onFrameEvent(self, str).",
                &GCharacter::OnFrameEvent);

    // Differs from GCharacter's method of the same name in where the event goes: here to a global
    // function with just the string, so the receiver is not told which object sent it; there to
    // the character's own table.
    LuaRT::Class<AnimatorEventListener>(state, "AnimatorEventListener",
                                        "Sends an animated object's OnFrameEvent events to the scripts as MSG_FRAME_EVENT.")
        .Base<Engine::Component>()
        .Method("OnFrameEvent", "Calls _G.sendMsg(\"MSG_FRAME_EVENT\", str).", &AnimatorEventListener::OnFrameEvent);

    // ikActive is a plain value and is bound directly; the two transforms are handles and need a
    // getter and setter. Assigning lookObj stores the target and leaves ikActive alone. SetLookAt
    // depends on the other character, whose beLookObj has to be set first.
    LuaRT::Class<IKLookAt>(state, "IKLookAt", "Turns a humanoid character's head towards another character's look-at point.")
        .Base<Engine::Component>()
        .Field("ikActive", "Looking at lookObj.", &IKLookAt::ikActive)
        .Property(
            "lookObj", "The transform looked at, or nil.", [](const IKLookAt& k) { return k.lookObj.Get(); },
            [](IKLookAt& k, Transform* t) { k.lookObj = t; })
        .Property(
            "beLookObj", "The point of this character that others look at.",
            [](const IKLookAt& k) { return k.beLookObj.Get(); }, [](IKLookAt& k, Transform* t) { k.beLookObj = t; })
        .Method("SetLookAt", "Looks at the other character's beLookObj (nothing changes when it has none).",
                &IKLookAt::SetLookAt)
        .Method("CleanLookAt", "Stops looking; the head weight goes to 0 at the next IK pass.", &IKLookAt::CleanLookAt);

    // Worked through: DRESS has slot 2, so its code is 12, and FACE4 has slot 16, so its code is
    // 26. Init() makes slots 0 to 16, which FACE4 just fits; FACE5, code 27, needs Init(18).
    // LENGTH is a bound and no part: a Lua for loop includes its end value, so a loop over the
    // codes stops at LENGTH - 1.
    LuaRT::Enum(state, "GCharacterPart", "Part codes of GCharacter.AddPart; a code's combine slot is code - 10.")
        .Value("FACE", "Face, mounted under faceRoot.", GCharacterPart::FACE)
        .Value("HAIR", "Hair, mounted under hairRoot.", GCharacterPart::HAIR)
        .Value("DRESS", "Dress, combine slot 2.", GCharacterPart::DRESS)
        .Value("SLEEVE", "Sleeves, combine slot 3.", GCharacterPart::SLEEVE)
        .Value("SOCKS", "Socks, combine slot 4.", GCharacterPart::SOCKS)
        .Value("SHOES", "Shoes, combine slot 5.", GCharacterPart::SHOES)
        .Value("BACK", "Back piece, mounted under backRoot.", GCharacterPart::BACK)
        .Value("HEAD", "Head piece, mounted under hairRoot.", GCharacterPart::HEAD)
        .Value("EAR", "Ears, mounted under earRoot.", GCharacterPart::EAR)
        .Value("NECK", "Neck piece, combine slot 9.", GCharacterPart::NECK)
        .Value("HAND", "Hand item, mounted under handRoots[loc] (loc -1: at the character).", GCharacterPart::HAND)
        .Value("EFFECT", "Effect, mounted under the character.", GCharacterPart::EFFECT)
        .Value("PET", "Pet, mounted under the character.", GCharacterPart::PET)
        .Value("FACE1", "Face variant, combine slot 13.", GCharacterPart::FACE1)
        .Value("FACE2", "Face variant, combine slot 14.", GCharacterPart::FACE2)
        .Value("FACE3", "Face variant, combine slot 15.", GCharacterPart::FACE3)
        .Value("FACE4", "Face variant, combine slot 16.", GCharacterPart::FACE4)
        .Value("FACE5", "Face variant, combine slot 17 (past Init()'s 17 slots).", GCharacterPart::FACE5)
        .Value("LENGTH", "One past the last code.", GCharacterPart::LENGTH);
}

} // namespace KWFramework::bind
