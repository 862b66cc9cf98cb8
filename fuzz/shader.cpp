// Shader and material texts: the first byte picks which; a material finds
// the built-in shaders and one texture.
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        static const auto texture = std::make_shared<Engine::Texture>("tex", 2, 2);
        const Engine::Material::Finder find = [](std::string_view name, bool shader) -> std::shared_ptr<Engine::Object> {
            if (shader)
                return nullptr; // the built-in shaders are looked up after the finder
            return name == "tex" ? texture : nullptr;
        };
        Engine::Material::Parse(text, "fuzz", find);
    } else if (auto shader = Engine::Shader::Parse(text, "fuzz")) {
        for (const auto& pass : shader->passes)
            if (!Engine::Shader::CheckCodeLimits(pass.vertex) || !Engine::Shader::CheckCodeLimits(pass.fragment))
                __builtin_trap(); // a parsed shader is within the limits
    }
    return 0;
}
