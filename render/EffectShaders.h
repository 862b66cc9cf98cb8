#pragma once
// The shaders of the effects, mirrors and shadows (shaders/*.shader.json,
// built into the library): "Hidden/RapidBlur", "Hidden/MotionBlurZoom",
// "Hidden/OldMovies", "Character/RimLight", "Custom/MirrorSurface",
// "Custom/ProjectedShadow".
#include <memory>
#include <string_view>

namespace Engine {
class Shader;
}

namespace KWFramework {

class EffectShaders {
public:
    // Makes them known to Engine::Shader::Find (once; later calls do
    // nothing). A shader that does not parse is an error in the log.
    static void Register();
    // Register, then Engine::Shader::Find.
    static std::shared_ptr<Engine::Shader> Find(std::string_view name);
};

} // namespace KWFramework
