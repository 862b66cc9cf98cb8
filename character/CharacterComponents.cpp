/*
 * Registers the character component types with the engine's registry one after another and then
 * adds the character shaders; a new component type needs its own Register line here before it can
 * be found by name.
 */
#include "character/CharacterComponents.h"

#include "character/AnimatorEventListener.h"
#include "character/GCharacter.h"
#include "character/IKLookAt.h"
#include "character/SpringBones.h"

namespace KWFramework {

void RegisterCharacterComponents()
{
    Engine::ComponentRegistry::Register<BoneCollider>();
    Engine::ComponentRegistry::Register<Bone>();
    Engine::ComponentRegistry::Register<BoneManager>();
    Engine::ComponentRegistry::Register<CharacterBase>();
    Engine::ComponentRegistry::Register<GCharacter>();
    Engine::ComponentRegistry::Register<AnimatorEventListener>();
    Engine::ComponentRegistry::Register<IKLookAt>();
    AddCharacterShaders();
}

} // namespace KWFramework
