/*
 * Parses the built-in shader texts on first use, adds those that parse to the engine's registry,
 * and answers lookups from there.
 */
#include "render/EffectShaders.h"

#include "engine/core/Log.h"
#include "engine/render/Shader.h"

#include <span>
#include <string>
#include <utility>

namespace KWFramework {

namespace detail {
std::span<const std::pair<const char*, const char*>> EffectShaderFiles();
}

void EffectShaders::Register()
{
    static const bool done = [] {
        for (const auto& [file, text] : detail::EffectShaderFiles()) {
            std::string error;
            std::string name = file;
            // "A.shader.json" is passed on as "A". The file name must contain a dot, because erase
            // throws when find returns npos.
            name.erase(name.find('.'));
            if (auto shader = Engine::Shader::Parse(text, name, &error))
                Engine::Shader::Add(std::move(shader));
            else
                Engine::Log::Errorf("Effect shader {}: {}", file, error);
        }
        return true;
    }();
    (void)done;
}

std::shared_ptr<Engine::Shader> EffectShaders::Find(std::string_view name)
{
    Register();
    return Engine::Shader::Find(name);
}

} // namespace KWFramework
