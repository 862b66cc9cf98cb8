#pragma once
// A bundle shader's passes compiled by a GLSL ES front end on the packing
// machine (glslangValidator, Debian's glslang-tools), each stage with the
// prelude the client puts before it, so code that a device's compiler would
// refuse is refused when the bundle is packed, naming the file, the pass and
// the compiler's words.
#include <filesystem>

namespace Engine {
class Shader;
}

namespace KWPack {

// Throws std::runtime_error naming file when a pass does not compile or the
// front end cannot be run.
void CheckShaderCompiles(const Engine::Shader& shader, const std::filesystem::path& file);

} // namespace KWPack
