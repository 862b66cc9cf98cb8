#pragma once
// Makes the character components known by name (templates, scripts) and
// adds the character shaders; idempotent.
namespace KWFramework {

// The toon shader every character material starts from, its outlined twin
// (TOON_SHADER + "_OutLine") and the transparent one, which has no outline.
inline constexpr const char* TOON_SHADER = "Character/Toon2";
inline constexpr const char* TOON_ALPHA_SHADER = "Character/Toon2Alpha";

void RegisterCharacterComponents();
void AddCharacterShaders();

} // namespace KWFramework
