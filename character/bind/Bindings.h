#pragma once
// The character classes as scripts see them.
namespace LuaRT {
class State;
}

namespace KWFramework::bind {

// CharacterBase, GCharacter and GCharacterPart; also makes the character
// components known by name to templates. The engine's renderer classes must
// be bound first.
void BindCharacter(LuaRT::State& state);

} // namespace KWFramework::bind
