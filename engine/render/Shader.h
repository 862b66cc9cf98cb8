#pragma once
// Shaders: a project-format asset (docs/formats.md, "Shader") holding GLSL ES
// 3.00 vertex and fragment code per pass, named properties with defaults, the
// render state of each pass and a render queue.
//
// A shader builds on the device the first time something draws with it. A
// pass that fails to compile or link logs the shader's name with the
// compiler's message once, and the shader counts as unsupported from then
// on: whatever draws with it draws with the error shader (plain magenta)
// instead, and the game goes on.
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/render/Device.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// Render queues: lower draws first. Queues above GEOMETRY_LAST are drawn back
// to front, the others front to back.
inline constexpr int QUEUE_BACKGROUND = 1000;
inline constexpr int QUEUE_GEOMETRY = 2000;
inline constexpr int QUEUE_ALPHA_TEST = 2450;
inline constexpr int QUEUE_GEOMETRY_LAST = 2500;
inline constexpr int QUEUE_TRANSPARENT = 3000;
inline constexpr int QUEUE_OVERLAY = 4000;
// Queues lie from 0 to this (a name with an offset included).
inline constexpr int MAX_QUEUE = 5000;

enum class ShaderPropertyType : std::uint8_t { Float, Color, Vector, Texture };

struct ShaderProperty {
    std::string name;
    int id = 0;
    ShaderPropertyType type = ShaderPropertyType::Float;
    Vector4 defaultValue{0.0f};
    // For textures: "white", "black", "gray" or "bump".
    std::string defaultTexture = "white";
};

// What the engine feeds every pass, found by uniform name.
enum class BuiltinUniform : std::uint8_t {
    None, ObjectToWorld, WorldToObject, MatrixV, MatrixP, MatrixVP, MatrixMVP, CameraPos, Time, ScreenParams,
    FogColor, FogParams, LightDir, LightColor, Ambient, Lightmap, LightmapST, LightmapOn, Skinned, ObjectToViewZ
};

// How many bones a skinned draw may have: the size of the vertex prelude's
// bone palette (KW_BonePalette, three vec4 rows a bone, so 12 KiB of the 16
// KiB a uniform block may hold everywhere). Several parts merged into one
// skeleton fit.
inline constexpr int MAX_BONES = 256;
// Bytes of a bone palette as the uniform block takes it.
inline constexpr std::size_t BONE_PALETTE_BYTES = std::size_t(MAX_BONES) * 3 * 4 * sizeof(float);

struct ShaderPass {
    std::string name;
    RenderState state;
    std::string vertex;   // the pass's own code, without the engine's prelude
    std::string fragment;

    // Built on the device: the program and where its uniforms are.
    struct Uniform {
        int location;
        UniformType type;
        BuiltinUniform builtin = BuiltinUniform::None;
        int propertyId = 0; // a material property (builtin None)
        bool textureST = false; // NAME_ST: tiling and offset of texture NAME
        bool texelSize = false; // NAME_TexelSize: 1/width, 1/height, width, height of texture NAME
        int unit = -1;      // samplers
    };
    // What the program was last given within one camera's scene (the
    // renderer's own bookkeeping: a program keeps its uniforms' values, so
    // the same frame's values and the same material are not set again).
    struct Given {
        std::uint64_t frame = 0;
        const void* material = nullptr;
        float skinned = -1.0f;
    };
    // A pass is built once for each variant a draw asks for: the preludes
    // define KW_SKINNED (a skinned renderer's draw) and KW_FOG (fog on) as
    // 0 or 1, so a draw runs no skinning or fog code it does not use.
    static constexpr int VARIANT_SKINNED = 1, VARIANT_FOG = 2, VARIANT_COUNT = 4;
    struct Variant {
        ProgramHandle program;
        std::uint64_t generation = 0;
        std::vector<Uniform> uniforms;
        Given given;
    };
    std::array<Variant, VARIANT_COUNT> variants;
};

class Shader : public Resource {
public:
    explicit Shader(std::string name) : Resource(std::move(name)) {}
    ~Shader() override;

    // The process-wide id of a shader property name: the same name always
    // gives the same id.
    static int PropertyToID(std::string_view name);

    // The shader text of docs/formats.md. Null, with the reason in error, for
    // text that is not a shader or code past the limits below; the GLSL is
    // compiled only when it builds.
    static std::shared_ptr<Shader> Parse(std::string_view text, std::string name, std::string* error = nullptr);

    // What a pass's vertex or fragment code may be before it reaches a
    // compiler: device compilers recurse over nested and chained
    // expressions, and a long enough chain overflows their stack. Brackets
    // ( [ { and #if blocks nest at most MAX_CODE_NESTING deep, and one
    // statement has at most MAX_STATEMENT_OPERATORS operators. The packer
    // checks bundle shaders against the same limits.
    static constexpr std::size_t MAX_CODE_BYTES = 64 * 1024;
    static constexpr int MAX_CODE_NESTING = 32;
    static constexpr int MAX_STATEMENT_OPERATORS = 1000;
    // False, with the reason in error, for code past those limits.
    static bool CheckCodeLimits(std::string_view code, std::string* error = nullptr);

    // A built-in shader by name ("Unlit/Texture", "UI/Default", ...), then a
    // shader added with Add; null if none has the name.
    static std::shared_ptr<Shader> Find(std::string_view name);
    static void Add(std::shared_ptr<Shader> shader);
    // The plain magenta shader drawn in place of one that does not build.
    static const std::shared_ptr<Shader>& ErrorShader();

    int renderQueue = QUEUE_GEOMETRY;
    std::vector<ShaderProperty> properties;
    std::vector<ShaderPass> passes;

    const ShaderProperty* FindProperty(int id) const;
    int PassCount() const { return int(passes.size()); }
    // Builds every pass's variant (ShaderPass::VARIANT_*) on the current
    // device if not built yet. False once the shader failed (or has no
    // pass): draw with the error shader.
    bool Prepare(int variant = 0);
    bool IsSupported() { return Prepare(); }
    // The message of the failure, empty while supported.
    const std::string& Failure() const { return m_Failure; }

    // The code the engine puts before a pass's own (#version, precision, the
    // kw_* attributes and uniforms, KW_ApplyFog); documented in formats.md.
    // Without a variant: the one with skinning and fog, the most code.
    static std::string_view VertexPrelude(int variant = ShaderPass::VARIANT_COUNT - 1);
    static std::string_view FragmentPrelude(int variant = ShaderPass::VARIANT_COUNT - 1);

private:
    bool m_Failed = false;
    std::string m_Failure;
};

} // namespace Engine
