#include "character/CharacterComponents.h"

#include "character/GCharacter.h"
#include "character/SpringBones.h"

namespace KWFramework {

void RegisterCharacterComponents()
{
    Engine::ComponentRegistry::Register<BoneCollider>();
    Engine::ComponentRegistry::Register<Bone>();
    Engine::ComponentRegistry::Register<BoneManager>();
    Engine::ComponentRegistry::Register<CharacterBase>();
    Engine::ComponentRegistry::Register<GCharacter>();
    AddCharacterShaders();
}

} // namespace KWFramework
