#pragma once
// The dressed character the game's scripts use. Costume pieces that deform
// with the body go into combine slots (code - 10); rigid pieces are copies
// mounted under fixed bones. It also switches its materials between the
// plain toon shaders and their outlined twins, shows and hides its own
// effects and hands animation frame events to its Lua table.
#include "character/CharacterBase.h"

#include "engine/render/Renderer.h"

#include <functional>
#include <string>
#include <vector>

namespace KWFramework {

// Part codes; a code's combine slot is code - 10.
struct GCharacterPart {
    static constexpr int FACE = 10;
    static constexpr int HAIR = 11;
    static constexpr int DRESS = 12;
    static constexpr int SLEEVE = 13;
    static constexpr int SOCKS = 14;
    static constexpr int SHOES = 15;
    static constexpr int BACK = 16;
    static constexpr int HEAD = 17;
    static constexpr int EAR = 18;
    static constexpr int NECK = 19;
    static constexpr int HAND = 20;
    static constexpr int EFFECT = 21;
    static constexpr int PET = 22;
    static constexpr int FACE1 = 23;
    static constexpr int FACE2 = 24;
    static constexpr int FACE3 = 25;
    static constexpr int FACE4 = 26;
    static constexpr int FACE5 = 27;
    static constexpr int LENGTH = 28;
};

class GCharacter : public CharacterBase {
public:
    static constexpr const char* TYPE_NAME = "GCharacter";
    static void Declare(Engine::ComponentDeclaration<GCharacter>& d);
    // The slots Init() makes.
    static constexpr int DEFAULT_SLOTS = 17;

    Engine::Handle<Engine::Transform> faceRoot;
    Engine::Handle<Engine::Transform> hairRoot;
    Engine::Handle<Engine::Transform> backRoot;
    Engine::Handle<Engine::Transform> earRoot;
    Engine::Handle<Engine::Transform> neckRoot;
    std::vector<Engine::Handle<Engine::Transform>> handRoots = std::vector<Engine::Handle<Engine::Transform>>(2);
    std::vector<Engine::Handle<Engine::Transform>> effects;
    Engine::Handle<Engine::SceneObject> goCurFace, goCurHair, goCurBack, goCurEar, goCurNeck, goCurHead,
        goCurEffect, goCurHand, goCurPet;

    void Init() { CharacterBase::Init(DEFAULT_SLOTS); }
    using CharacterBase::Init;
    void AddPart(const std::string& name, int part, int loc, Engine::SceneObject* go);
    void RemovePart(int part);
    Engine::SceneObject* GetFace() const { return goCurFace.Get(); }
    Engine::SceneObject* GetBack() const { return goCurBack.Get(); }
    Engine::SceneObject* GetHand() const { return goCurHand.Get(); }
    Engine::SceneObject* GetPet() const { return goCurPet.Get(); }

    void AddFace(Engine::SceneObject* go) { Mount(goCurFace, go, faceRoot.Get()); }
    void AddHair(Engine::SceneObject* go) { Mount(goCurHair, go, hairRoot.Get()); }
    void AddBack(Engine::SceneObject* go) { Mount(goCurBack, go, backRoot.Get()); }
    void AddEar(Engine::SceneObject* go) { Mount(goCurEar, go, earRoot.Get()); }
    void AddNeck(Engine::SceneObject* go) { Mount(goCurNeck, go, neckRoot.Get()); }
    void AddHead(Engine::SceneObject* go) { Mount(goCurHead, go, hairRoot.Get()); }
    void AddEffect(Engine::SceneObject* go) { Mount(goCurEffect, go, &GetTransform()); }
    void AddPet(Engine::SceneObject* go) { Mount(goCurPet, go, &GetTransform()); }
    // loc -1: no bone, placed at the character's world position.
    void AddHand(Engine::SceneObject* go, int loc);
    void RemoveFace() { Unmount(goCurFace); }
    void RemoveHair() { Unmount(goCurHair); }
    void RemoveBack() { Unmount(goCurBack); }
    void RemoveEar() { Unmount(goCurEar); }
    void RemoveNeck() { Unmount(goCurNeck); }
    void RemoveHead() { Unmount(goCurHead); }
    void RemoveHand() { Unmount(goCurHand); }
    void RemoveEffect() { Unmount(goCurEffect); }
    void RemovePet() { Unmount(goCurPet); }

    void SetVisible(bool visible);
    void ShowEffect() { SetEffectsActive(true); }
    void HideEffect() { SetEffectsActive(false); }

    void SetNormalShader();
    void SetOutLineShader();
    static void SetRenderNormalShader(Engine::Renderer* renderer);
    static void SetRenderOutLineShader(Engine::Renderer* renderer);

    // An animation event of that name fired on the character's object (or a
    // script called it): the character's Lua table hears
    // onFrameEvent(self, str).
    void OnFrameEvent(const std::string& str);
    // How such events reach the scripts, set by the layer that runs them:
    // called with the character's scene object and the text; while unset
    // (no Lua manager yet) events are dropped.
    static inline std::function<void(Engine::SceneObject&, const std::string&)> frameEventRoute;

protected:
    void OnDestroy() override;

private:
    void Mount(Engine::Handle<Engine::SceneObject>& slot, Engine::SceneObject* go, Engine::Transform* bone);
    static void Unmount(Engine::Handle<Engine::SceneObject>& slot);
    void SetEffectsActive(bool active);
};

} // namespace KWFramework
