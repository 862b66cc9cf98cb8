#pragma once
// Makes the character components known by name (templates, scripts) and
// adds the character shaders; idempotent.
namespace KWFramework {

// The toon shader every character material starts from, its outlined twin
// (TOON_SHADER + "_OutLine") and the transparent one, which has no outline.
inline constexpr const char* TOON_SHADER = "Character/Toon2";
inline constexpr const char* TOON_ALPHA_SHADER = "Character/Toon2Alpha";
// Plays a vertex-animation texture (_AnimMap, four half floats a texel:
// texel (vertex, row) the vertex's position at row's sample; _AnimLen the
// clip's seconds) on a plain mesh, looping; _TimeOffset shifts one figure's
// time.
inline constexpr const char* ANIM_MAP_SHADER = "Character/AnimMap";

void RegisterCharacterComponents();
void AddCharacterShaders();

} // namespace KWFramework
