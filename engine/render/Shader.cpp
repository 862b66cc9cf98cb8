/*
 * Reads shaders from JSON, builds their GPU programs on demand and finds them by name. Parse gives
 * either a complete shader or null with a message, and leaves the device alone; Prepare later
 * joins each pass's code to the prelude of the wanted variant, compiles it and records where each
 * uniform's value comes from. Programs belong to one device generation, so Prepare builds them
 * again after a device change. One pass that does not build marks the whole shader as failed. The
 * property ids and the added shaders are tables shared by the process, each behind its own mutex.
 */
#include "engine/render/Shader.h"

#include "engine/core/Log.h"
#include "engine/render/detail/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace Engine {

using nlohmann::json;

// Ids count up from 1 in the order names are first asked for, so 0 is not given out: the first
// name gets 1, the second 2, and asking for the first again gives 1. They hold for this run of the
// process only and must not be saved, as another run may ask in another order.
int Shader::PropertyToID(std::string_view name)
{
    static std::mutex mutex;
    static std::map<std::string, int, std::less<>> ids;
    std::lock_guard lock(mutex);
    auto it = ids.find(name);
    if (it == ids.end())
        it = ids.emplace(std::string(name), int(ids.size()) + 1).first;
    return it->second;
}

// Destroys the programs made on the current device. A handle from an earlier generation means
// nothing to this device and could name some other program there, so it is left alone.
Shader::~Shader()
{
    for (auto& pass : passes)
        for (auto& v : pass.variants)
            if (v.program && v.generation == GraphicsDevice::Generation())
                GraphicsDevice::Current().DestroyProgram(v.program);
}

// A linear search in declaration order: when two properties share a name, the first one is found.
// Null means the shader does not declare the property.
const ShaderProperty* Shader::FindProperty(int id) const
{
    for (const auto& p : properties)
        if (p.id == id)
            return &p;
    return nullptr;
}

namespace {

// These declarations go into both stages. The highp is spelled out because GLSL ES refuses to link
// a uniform whose precision differs between the vertex and the fragment code. A name added here
// also needs an entry in BuiltinOf, or Prepare takes it for a material property.
constexpr const char* UNIFORMS = R"(uniform highp mat4 kw_ObjectToWorld;
uniform highp mat4 kw_WorldToObject;
uniform highp mat4 kw_MatrixV;
uniform highp mat4 kw_MatrixP;
uniform highp mat4 kw_MatrixVP;
uniform highp mat4 kw_MatrixMVP;
// The view depth row of the object's matrix: dot(kw_ObjectToViewZ, vertex)
// is the vertex's z in view space, as kw_MatrixV * kw_ObjectToWorld gives it.
uniform highp vec4 kw_ObjectToViewZ;
uniform highp vec4 kw_CameraPos;
uniform highp vec4 kw_Time;
uniform highp vec4 kw_ScreenParams;
uniform highp vec4 kw_FogColor;
uniform highp vec4 kw_FogParams;
uniform highp vec4 kw_LightDir;
uniform highp vec4 kw_LightColor;
uniform highp vec4 kw_Ambient;
uniform highp vec4 kw_LightmapST;
uniform highp float kw_LightmapOn;
)";

// The macros of a variant, right after #version (which must come first).
std::string VariantDefines(int variant)
{
    // Both macros are defined in every variant, as 0 or 1, because GLSL ES treats an undefined
    // name in an #if as an error instead of 0. The skinned variant without fog gets KW_SKINNED 1
    // and KW_FOG 0.
    return std::string("#define KW_SKINNED ") + ((variant & ShaderPass::VARIANT_SKINNED) ? "1" : "0") +
        "\n#define KW_FOG " + ((variant & ShaderPass::VARIANT_FOG) ? "1" : "0") + "\n";
}

// All variants' texts are made on the first call. In the GLSL, KW_Bone transposes because mat4
// takes columns while the palette stores rows; bone 5 reads rows 15, 16 and 17, and the fourth row
// of an affine matrix is the constant 0 0 0 1. KW_Skin and KW_SkinNormal exist in both forms, so a
// pass can call them whatever the variant. The closing #line makes compile messages count lines
// from the start of the pass's own code.
const std::string& VertexPreludeText(int variant)
{
    static const std::array<std::string, ShaderPass::VARIANT_COUNT> texts = [] {
        std::array<std::string, ShaderPass::VARIANT_COUNT> t;
        for (int v = 0; v < ShaderPass::VARIANT_COUNT; ++v)
            t[std::size_t(v)] = "#version 300 es\n" + VariantDefines(v) + R"(precision highp float;
in vec3 kw_Vertex;
in vec3 kw_Normal;
in vec4 kw_Tangent;
in vec2 kw_TexCoord0;
in vec2 kw_TexCoord1;
in vec4 kw_Color;
in vec4 kw_BoneWeights;
in vec4 kw_BoneIndices;
)" + UNIFORMS + "#define KW_MAX_BONES " + std::to_string(MAX_BONES) + R"(
// A skinned draw's bones, world from bind pose: three rows of each bone's
// affine matrix.
layout(std140) uniform KW_BonePalette
{
    highp vec4 kw_BoneRows[3 * KW_MAX_BONES];
};
uniform highp float kw_Skinned;
mat4 KW_Bone(float index)
{
    int r = 3 * int(index);
    return transpose(mat4(kw_BoneRows[r], kw_BoneRows[r + 1], kw_BoneRows[r + 2], vec4(0.0, 0.0, 0.0, 1.0)));
}
// A skinned renderer's vertex posed by its four bones (world from the bind
// pose; kw_ObjectToWorld is then the identity); any other vertex as it is.
mat4 KW_SkinMatrix()
{
    return KW_Bone(kw_BoneIndices.x) * kw_BoneWeights.x + KW_Bone(kw_BoneIndices.y) * kw_BoneWeights.y +
        KW_Bone(kw_BoneIndices.z) * kw_BoneWeights.z + KW_Bone(kw_BoneIndices.w) * kw_BoneWeights.w;
}
#if KW_SKINNED
vec4 KW_Skin(vec4 v) { return KW_SkinMatrix() * v; }
vec3 KW_SkinNormal(vec3 n) { return mat3(KW_SkinMatrix()) * n; }
#else
vec4 KW_Skin(vec4 v) { return v; }
vec3 KW_SkinNormal(vec3 n) { return n; }
#endif
#line 1
)";
        return t;
    }();
    // The mask keeps a stray bit from indexing past the array. It relies on VARIANT_COUNT being a
    // power of two.
    return texts[std::size_t(variant & (ShaderPass::VARIANT_COUNT - 1))];
}

// Counterpart of the vertex prelude. In the fog code kw_FogParams.x picks the curve: 1 linear from
// y to z, 2 exponential and 3 squared exponential with density w. Linear fog from 10 to 50 gives a
// depth of 20 the factor (50 - 20) / 40 = 0.75, so three quarters of the surface colour remain.
// The max with 1e-5 avoids a division by zero when start and end are equal. Without KW_FOG the
// same functions leave the colour unchanged, so passes need no #if of their own.
const std::string& FragmentPreludeText(int variant)
{
    static const std::array<std::string, ShaderPass::VARIANT_COUNT> texts = [] {
        std::array<std::string, ShaderPass::VARIANT_COUNT> t;
        for (int v = 0; v < ShaderPass::VARIANT_COUNT; ++v)
            t[std::size_t(v)] = "#version 300 es\n" + VariantDefines(v) + R"(precision highp float;
)" + UNIFORMS + R"(uniform sampler2D kw_Lightmap;
// 1 where there is no fog, 0 under full fog; dist is the view depth.
float KW_FogFactor(float dist)
{
#if KW_FOG
    if (kw_FogParams.x == 1.0)
        return clamp((kw_FogParams.z - dist) / max(kw_FogParams.z - kw_FogParams.y, 1e-5), 0.0, 1.0);
    if (kw_FogParams.x == 2.0)
        return clamp(exp(-kw_FogParams.w * dist), 0.0, 1.0);
    if (kw_FogParams.x == 3.0) {
        float d = kw_FogParams.w * dist;
        return clamp(exp(-d * d), 0.0, 1.0);
    }
#endif
    return 1.0;
}
#if KW_FOG
vec3 KW_ApplyFog(vec3 color, float dist) { return mix(kw_FogColor.rgb, color, KW_FogFactor(dist)); }
#else
vec3 KW_ApplyFog(vec3 color, float dist) { return color; }
#endif
#line 1
)";
        return t;
    }();
    return texts[std::size_t(variant & (ShaderPass::VARIANT_COUNT - 1))];
}

// Tells Prepare whether the engine or the material feeds a uniform: None means a material
// property. The match is exact, case included. The map can hold views as keys because they point
// at string literals.
BuiltinUniform BuiltinOf(std::string_view name)
{
    static const std::map<std::string_view, BuiltinUniform> names = {
        {"kw_ObjectToWorld", BuiltinUniform::ObjectToWorld}, {"kw_WorldToObject", BuiltinUniform::WorldToObject},
        {"kw_MatrixV", BuiltinUniform::MatrixV},             {"kw_MatrixP", BuiltinUniform::MatrixP},
        {"kw_MatrixVP", BuiltinUniform::MatrixVP},           {"kw_MatrixMVP", BuiltinUniform::MatrixMVP},
        {"kw_CameraPos", BuiltinUniform::CameraPos},         {"kw_Time", BuiltinUniform::Time},
        {"kw_ScreenParams", BuiltinUniform::ScreenParams},   {"kw_FogColor", BuiltinUniform::FogColor},
        {"kw_FogParams", BuiltinUniform::FogParams},         {"kw_LightDir", BuiltinUniform::LightDir},
        {"kw_LightColor", BuiltinUniform::LightColor},       {"kw_Ambient", BuiltinUniform::Ambient},
        {"kw_Lightmap", BuiltinUniform::Lightmap},           {"kw_LightmapST", BuiltinUniform::LightmapST},
        {"kw_LightmapOn", BuiltinUniform::LightmapOn},       {"kw_Skinned", BuiltinUniform::Skinned},
        {"kw_ObjectToViewZ", BuiltinUniform::ObjectToViewZ},
    };
    auto it = names.find(name);
    return it == names.end() ? BuiltinUniform::None : it->second;
}

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, and a char from a non-ASCII byte
    // may be negative.
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes a whole number or a queue name with an optional offset. "Transparent+10" splits into the
// name and 10 and gives QUEUE_TRANSPARENT + 10. The range is checked on the sum, so an offset may
// cross into another queue's numbers but not leave 0 to MAX_QUEUE. Spaces around the sign are
// refused. Errors are thrown and end up as Parse's message.
int ParseQueue(const json& v)
{
    const auto inRange = [](std::int64_t queue, const std::string& text) {
        if (queue < 0 || queue > MAX_QUEUE)
            throw std::runtime_error("the queue " + text + " is outside 0 to " + std::to_string(MAX_QUEUE));
        return int(queue);
    };
    if (v.is_number_integer()) {
        // Compared while still unsigned, since a value above the signed 64-bit range would change
        // sign when converted. MAX_QUEUE + 1 merely makes inRange fail; the message shows the
        // number from the document.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(MAX_QUEUE))
            return inRange(std::int64_t(MAX_QUEUE) + 1, v.dump());
        return inRange(v.get<std::int64_t>(), v.dump());
    }
    if (!v.is_string())
        throw std::runtime_error("\"queue\" must be a number or a queue name");
    std::string text = v.get<std::string>();
    const std::string whole = "\"" + text + "\"";
    std::int64_t offset = 0;
    if (auto plus = text.find_first_of("+-"); plus != std::string::npos) {
        // Read as a wide number and bounded: an offset near the int range
        // must not overflow the sum.
        const std::string digits = text.substr(plus + 1);
        // Nine digits at most, so stoll cannot run out of range. Allowing digits alone also
        // refuses a second sign, as in "geometry+-5".
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("bad queue offset in " + whole);
        offset = std::stoll(digits) * (text[plus] == '-' ? -1 : 1);
        text = text.substr(0, plus);
    }
    static const std::map<std::string, int> names = {{"background", QUEUE_BACKGROUND},
                                                     {"geometry", QUEUE_GEOMETRY},
                                                     {"alphatest", QUEUE_ALPHA_TEST},
                                                     {"transparent", QUEUE_TRANSPARENT},
                                                     {"overlay", QUEUE_OVERLAY}};
    auto it = names.find(Lower(text));
    if (it == names.end())
        throw std::runtime_error("unknown queue \"" + text + "\"");
    return inRange(std::int64_t(it->second) + offset, whole);
}

BlendFactor ParseFactor(const std::string& name)
{
    static const std::map<std::string, BlendFactor> names = {
        {"zero", BlendFactor::Zero},
        {"one", BlendFactor::One},
        {"srccolor", BlendFactor::SrcColor},
        {"oneminussrccolor", BlendFactor::OneMinusSrcColor},
        {"srcalpha", BlendFactor::SrcAlpha},
        {"oneminussrcalpha", BlendFactor::OneMinusSrcAlpha},
        {"dstcolor", BlendFactor::DstColor},
        {"oneminusdstcolor", BlendFactor::OneMinusDstColor},
        {"dstalpha", BlendFactor::DstAlpha},
        {"oneminusdstalpha", BlendFactor::OneMinusDstAlpha},
    };
    auto it = names.find(Lower(name));
    if (it == names.end())
        throw std::runtime_error("unknown blend factor \"" + name + "\"");
    return it->second;
}

// [source, destination] factors, or a mode name.
std::pair<BlendFactor, BlendFactor> ParseFactors(const json& v, const char* key)
{
    // An array of another shape falls through to the next check, whose message describes both
    // accepted forms.
    if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string())
        return {ParseFactor(v[0].get<std::string>()), ParseFactor(v[1].get<std::string>())};
    if (!v.is_string())
        throw std::runtime_error(std::string("\"") + key + "\" must be a mode name or [source, destination]");
    // Each pair is the factor of the source and the factor of the destination. For a source of 1.0
    // with alpha 0.25 over 0.2, "alpha" gives 0.25 + 0.15 = 0.40 and "additive" 0.25 + 0.2 = 0.45.
    // "premultiplied" expects a source already scaled to 0.25 and then also gives 0.40.
    static const std::map<std::string, std::pair<BlendFactor, BlendFactor>> modes = {
        {"alpha", {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha}},
        {"premultiplied", {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}},
        {"additive", {BlendFactor::SrcAlpha, BlendFactor::One}},
        {"multiply", {BlendFactor::DstColor, BlendFactor::Zero}},
    };
    auto it = modes.find(Lower(v.get<std::string>()));
    if (it == modes.end())
        throw std::runtime_error(std::string("unknown ") + key + " mode \"" + v.get<std::string>() + "\"");
    return it->second;
}

// "off" is understood here and not in ParseFactors, so "blendAlpha" does not accept it. Naming
// factors or a mode is what turns blending on.
void ParseBlend(const json& v, RenderState& s)
{
    if (v.is_string() && Lower(v.get<std::string>()) == "off") {
        s.blend = false;
        return;
    }
    s.blend = true;
    std::tie(s.srcBlend, s.dstBlend) = ParseFactors(v, "blend");
}

BlendOp ParseBlendOp(const json& v, const char* key)
{
    static const std::map<std::string, BlendOp> names = {
        {"add", BlendOp::Add}, {"sub", BlendOp::Subtract}, {"revsub", BlendOp::ReverseSubtract},
        {"min", BlendOp::Min}, {"max", BlendOp::Max},
    };
    // A value that is not a string is sent to end(), so it gets the same message as an unknown
    // word. The stencil and compare parsers below do the same.
    auto it = v.is_string() ? names.find(Lower(v.get<std::string>())) : names.end();
    if (it == names.end())
        throw std::runtime_error(std::string("\"") + key + "\" must be add, sub, revsub, min or max");
    return it->second;
}

StencilOp ParseStencilOp(const json& v, const char* key)
{
    static const std::map<std::string, StencilOp> names = {
        {"keep", StencilOp::Keep},         {"zero", StencilOp::Zero},
        {"replace", StencilOp::Replace},   {"incrsat", StencilOp::IncrementSaturate},
        {"decrsat", StencilOp::DecrementSaturate}, {"invert", StencilOp::Invert},
        {"incrwrap", StencilOp::IncrementWrap},    {"decrwrap", StencilOp::DecrementWrap},
    };
    auto it = v.is_string() ? names.find(Lower(v.get<std::string>())) : names.end();
    if (it == names.end())
        throw std::runtime_error(std::string("stencil \"") + key +
                                 "\" must be keep, zero, replace, incrsat, decrsat, invert, incrwrap or decrwrap");
    return it->second;
}

// Serves the depth test and the stencil's "comp" alike; key is there for the error message.
CompareFunction ParseCompare(const json& v, const char* key = "zTest")
{
    static const std::map<std::string, CompareFunction> names = {
        {"never", CompareFunction::Never},     {"less", CompareFunction::Less},
        {"equal", CompareFunction::Equal},     {"lequal", CompareFunction::LessEqual},
        {"greater", CompareFunction::Greater}, {"notequal", CompareFunction::NotEqual},
        {"gequal", CompareFunction::GreaterEqual}, {"always", CompareFunction::Always},
    };
    auto it = v.is_string() ? names.find(Lower(v.get<std::string>())) : names.end();
    if (it == names.end())
        throw std::runtime_error(std::string("\"") + key +
                                 "\" must be one of never, less, equal, lequal, greater, notequal, gequal, always");
    return it->second;
}

CullMode ParseCull(const json& v)
{
    const std::string mode = v.is_string() ? Lower(v.get<std::string>()) : "";
    if (mode == "off")
        return CullMode::Off;
    if (mode == "front")
        return CullMode::Front;
    if (mode == "back")
        return CullMode::Back;
    throw std::runtime_error("\"cull\" must be off, front or back");
}

std::uint8_t ParseByte(const json& v, const char* key)
{
    // The type is tested first because reading a number out of another kind of value would throw
    // the JSON library's own, less helpful message. A number written as 3.0 counts as a float and
    // is refused.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
        throw std::runtime_error(std::string("stencil \"") + key + "\" must be a whole number from 0 to 255");
    return std::uint8_t(v.get<int>());
}

// The presence of the object enables the stencil test, even when it is empty; keys that are not
// given keep the defaults of StencilState. An unknown key throws, so a misspelt one cannot go
// unnoticed.
StencilState ParseStencil(const json& v)
{
    if (!v.is_object())
        throw std::runtime_error("\"stencil\" must be an object");
    StencilState st;
    st.enabled = true;
    for (const auto& [key, value] : v.items()) {
        if (key == "ref")
            st.reference = ParseByte(value, "ref");
        else if (key == "readMask")
            st.readMask = ParseByte(value, "readMask");
        else if (key == "writeMask")
            st.writeMask = ParseByte(value, "writeMask");
        else if (key == "comp")
            st.compare = ParseCompare(value, "comp");
        else if (key == "pass")
            st.pass = ParseStencilOp(value, "pass");
        else if (key == "fail")
            st.fail = ParseStencilOp(value, "fail");
        else if (key == "zFail")
            st.zFail = ParseStencilOp(value, "zFail");
        else
            throw std::runtime_error("unknown stencil key \"" + key + "\"");
    }
    return st;
}

// Letters may come in any order and case: "RGB" sets three bits and leaves alpha unwritten, while
// "RR" throws on the second R because its bit is already set. "0" must stand alone to mean no
// channel at all.
std::uint8_t ParseColorMask(const json& v)
{
    // The question mark matches no channel letter, so a value that is not a string fails in the
    // loop below.
    const std::string text = v.is_string() ? Lower(v.get<std::string>()) : "?";
    if (text == "0")
        return 0;
    std::uint8_t mask = 0;
    for (char c : text) {
        const std::uint8_t bit = c == 'r' ? COLOR_MASK_R : c == 'g' ? COLOR_MASK_G : c == 'b' ? COLOR_MASK_B
            : c == 'a'                                                                  ? COLOR_MASK_A
                                                                                        : 0;
        if (!bit || (mask & bit))
            throw std::runtime_error("\"colorMask\" must be \"0\" or the letters of R, G, B, A once each");
        mask |= bit;
    }
    if (!mask)
        throw std::runtime_error("\"colorMask\" must be \"0\" or the letters of R, G, B, A once each");
    return mask;
}

// Code as one string or as an array of lines.
std::string ParseCode(const json& pass, const char* key)
{
    auto it = pass.find(key);
    if (it == pass.end())
        throw std::runtime_error(std::string("a pass needs \"") + key + "\" code");
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_array()) {
        std::string code;
        for (const auto& line : *it) {
            if (!line.is_string())
                throw std::runtime_error(std::string("\"") + key + "\" lines must be strings");
            code += line.get<std::string>();
            code += '\n';
        }
        return code;
    }
    throw std::runtime_error(std::string("\"") + key + "\" must be a string or an array of lines");
}

// A single number fills x and sets the rest to 0, whatever the fallback. An array replaces as many
// components as it has: [0.5, 0.2, 0.1] keeps the fallback's fourth, which is how a colour given
// as three numbers keeps its initial alpha.
Vector4 ParseVector(const json& v, const std::string& name, Vector4 fallback)
{
    if (v.is_number())
        return Vector4(v.get<float>(), 0, 0, 0);
    if (!v.is_array() || v.empty() || v.size() > 4)
        throw std::runtime_error("the default of \"" + name + "\" must be 1 to 4 numbers");
    Vector4 out = fallback;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number())
            throw std::runtime_error("the default of \"" + name + "\" must be numbers");
        out[int(i)] = v[i].get<float>();
    }
    return out;
}

std::mutex g_AddedMutex;
// Callers must hold g_AddedMutex while they use the map. Being a local static, it is built on
// first use.
std::map<std::string, std::shared_ptr<Shader>, std::less<>>& Added()
{
    static std::map<std::string, std::shared_ptr<Shader>, std::less<>> added;
    return added;
}

} // namespace

namespace detail {
std::shared_ptr<Shader> FindBuiltinShader(std::string_view name);
}

// Scans the code once, character by character, without parsing GLSL. Brackets and #if blocks share
// one depth count; operators are counted per statement. "a + (b * (c + d))" reaches depth 2 with 3
// operators. Returns at the first limit passed and writes the reason to error if one was given; on
// success error is left as it was.
bool Shader::CheckCodeLimits(std::string_view code, std::string* error)
{
    const auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (code.size() > MAX_CODE_BYTES)
        return fail(fmt::format("the code is {} bytes, more than the {} a shader stage may have", code.size(),
                                MAX_CODE_BYTES));
    int depth = 0, deepest = 0, operators = 0, line = 1;
    bool lineStart = true, lastWasOperator = false;
    const auto deeper = [&] {
        deepest = std::max(deepest, ++depth);
        return depth <= MAX_CODE_NESTING;
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            lastWasOperator = false;
            continue;
        }
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            // Stops just before the newline, so that the main loop sees it and counts the line.
            while (i + 1 < code.size() && code[i + 1] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            // Starts two characters on, so that the star of the opening mark cannot also close the
            // comment. Newlines inside are counted to keep the reported line right. An unclosed
            // comment runs to the end of the code.
            for (i += 2; i + 1 < code.size() && !(code[i] == '*' && code[i + 1] == '/'); ++i)
                line += code[i] == '\n';
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (lineStart && c == '#') {
            // Preprocessor lines: conditional blocks nest like brackets.
            std::size_t end = code.find('\n', i);
            std::string_view directive = code.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
            while (!directive.empty() && (directive[0] == ' ' || directive[0] == '\t'))
                directive.remove_prefix(1);
            // The prefix covers #if, #ifdef and #ifndef. #else and #elif leave the depth as it is,
            // since they stay in the same block.
            if (directive.starts_with("if") && !deeper())
                return fail(fmt::format("line {}: #if blocks nested deeper than {}", line, MAX_CODE_NESTING));
            if (directive.starts_with("endif"))
                depth = std::max(0, depth - 1);
            // Ends one short of the newline because the loop's own step then lands on it, and the
            // newline branch resets the line state.
            i = end == std::string_view::npos ? code.size() : end - 1;
            lineStart = false;
            continue;
        }
        lineStart = false;
        // strchr also finds the terminating zero of its string, so a zero character has to be
        // ruled out first.
        const bool isOperator = c != '\0' && std::strchr("+-*/%<>=!&|^~?:,", c) != nullptr;
        if (c == '(' || c == '[' || c == '{') {
            if (!deeper())
                return fail(fmt::format("line {}: brackets nested deeper than {}", line, MAX_CODE_NESTING));
            if (c == '{')
                operators = 0;
        } else if (c == ')' || c == ']' || c == '}') {
            // Held at 0, because surplus closing brackets would otherwise push the count below
            // zero and allow that many extra levels later.
            depth = std::max(0, depth - 1);
            if (c == '}')
                operators = 0;
        } else if (c == ';') {
            // Braces and semicolons end a statement and restart the count. A run of operator
            // characters counts once, even across spaces: "a += b" and "a = -b" are one operator
            // each. Commas count too, so "f(a, b, c)" has two.
            operators = 0;
        } else if (isOperator && !lastWasOperator && ++operators > MAX_STATEMENT_OPERATORS) {
            return fail(fmt::format("line {}: a statement with more than {} operators", line, MAX_STATEMENT_OPERATORS));
        }
        lastWasOperator = isOperator;
    }
    return true;
}

// The views point into strings that are built once and live as long as the program, so callers may
// keep them.
std::string_view Shader::VertexPrelude(int variant) { return VertexPreludeText(variant); }
std::string_view Shader::FragmentPrelude(int variant) { return FragmentPreludeText(variant); }

// Every problem below is thrown and turned into a message at the single catch, so a half-read
// shader never reaches the caller. The name argument is used when the document has no "name" of
// its own. Compiling waits for Prepare, so a successful parse does not yet mean that the GLSL
// builds.
std::shared_ptr<Shader> Shader::Parse(std::string_view text, std::string name, std::string* error)
{
    try {
        const json doc = detail::ParseLimitedJson(text);
        if (!doc.is_object())
            throw std::runtime_error("a shader is a JSON object");
        if (auto n = doc.find("name"); n != doc.end()) {
            if (!n->is_string() || n->get<std::string>().empty())
                throw std::runtime_error("\"name\" must be a non-empty string");
            name = n->get<std::string>();
        }
        auto shader = std::make_shared<Shader>(name);
        if (auto q = doc.find("queue"); q != doc.end())
            shader->renderQueue = ParseQueue(*q);
        if (auto props = doc.find("properties"); props != doc.end()) {
            if (!props->is_array())
                throw std::runtime_error("\"properties\" must be an array");
            for (const auto& p : *props) {
                if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("type") ||
                    !p["type"].is_string())
                    throw std::runtime_error("a property needs a \"name\" and a \"type\"");
                ShaderProperty prop;
                prop.name = p["name"].get<std::string>();
                prop.id = PropertyToID(prop.name);
                const std::string type = Lower(p["type"].get<std::string>());
                if (type == "float" || type == "range")
                    prop.type = ShaderPropertyType::Float;
                else if (type == "color")
                    prop.type = ShaderPropertyType::Color;
                else if (type == "vector")
                    prop.type = ShaderPropertyType::Vector;
                else if (type == "texture")
                    prop.type = ShaderPropertyType::Texture;
                else
                    throw std::runtime_error("property \"" + prop.name + "\" has the unknown type \"" + type + "\"");
                // Set before "default" is read, because ParseVector takes it as the fallback for
                // components that are not given.
                if (prop.type == ShaderPropertyType::Color)
                    prop.defaultValue = Vector4(1.0f);
                if (auto d = p.find("default"); d != p.end()) {
                    if (prop.type == ShaderPropertyType::Texture) {
                        const std::string t = d->is_string() ? d->get<std::string>() : "";
                        if (t != "white" && t != "black" && t != "gray" && t != "bump")
                            throw std::runtime_error("the default of texture \"" + prop.name +
                                                     "\" must be white, black, gray or bump");
                        prop.defaultTexture = t;
                    } else {
                        prop.defaultValue = ParseVector(*d, prop.name, prop.defaultValue);
                    }
                }
                shader->properties.push_back(std::move(prop));
            }
        }
        auto passes = doc.find("passes");
        if (passes == doc.end() || !passes->is_array() || passes->empty())
            throw std::runtime_error("a shader needs at least one pass in \"passes\"");
        for (const auto& p : *passes) {
            if (!p.is_object())
                throw std::runtime_error("a pass is a JSON object");
            ShaderPass pass;
            if (auto n = p.find("name"); n != p.end() && n->is_string())
                pass.name = n->get<std::string>();
            if (auto v = p.find("blend"); v != p.end())
                ParseBlend(*v, pass.state);
            if (auto v = p.find("zTest"); v != p.end())
                pass.state.zTest = ParseCompare(*v);
            if (auto v = p.find("zWrite"); v != p.end()) {
                if (!v->is_boolean())
                    throw std::runtime_error("\"zWrite\" must be true or false");
                pass.state.zWrite = v->get<bool>();
            }
            if (auto v = p.find("cull"); v != p.end())
                pass.state.cull = ParseCull(*v);
            if (auto v = p.find("blendAlpha"); v != p.end()) {
                pass.state.separateAlpha = true;
                std::tie(pass.state.srcBlendAlpha, pass.state.dstBlendAlpha) = ParseFactors(*v, "blendAlpha");
            }
            if (auto v = p.find("blendOp"); v != p.end())
                pass.state.blendOp = ParseBlendOp(*v, "blendOp");
            if (auto v = p.find("blendOpAlpha"); v != p.end()) {
                pass.state.separateAlpha = true;
                pass.state.blendOpAlpha = ParseBlendOp(*v, "blendOpAlpha");
            }
            // Either alpha key turns on separate alpha, and the half not given is copied from the
            // colour settings. With "blend": "alpha" and "blendOpAlpha": "max", alpha uses the
            // factors SrcAlpha and OneMinusSrcAlpha with Max. This has to run after all four blend
            // keys are read, or it would copy values that are still the defaults.
            if (pass.state.separateAlpha && !p.contains("blendAlpha")) {
                pass.state.srcBlendAlpha = pass.state.srcBlend;
                pass.state.dstBlendAlpha = pass.state.dstBlend;
            }
            if (pass.state.separateAlpha && !p.contains("blendOpAlpha"))
                pass.state.blendOpAlpha = pass.state.blendOp;
            if (auto v = p.find("frontFace"); v != p.end()) {
                const std::string face = v->is_string() ? Lower(v->get<std::string>()) : "";
                if (face != "cw" && face != "ccw")
                    throw std::runtime_error("\"frontFace\" must be cw or ccw");
                pass.state.frontFace = face == "cw" ? FrontFace::Clockwise : FrontFace::CounterClockwise;
            }
            if (auto v = p.find("stencil"); v != p.end())
                pass.state.stencil = ParseStencil(*v);
            if (auto v = p.find("colorMask"); v != p.end())
                pass.state.colorMask = ParseColorMask(*v);
            pass.vertex = ParseCode(p, "vertex");
            pass.fragment = ParseCode(p, "fragment");
            std::string why;
            // The pass is not in the list yet, so the list's size is its index: the first pass is
            // reported as pass 0.
            for (const auto& [stage, code] : {std::pair{"vertex", &pass.vertex}, std::pair{"fragment", &pass.fragment}})
                if (!CheckCodeLimits(*code, &why))
                    throw std::runtime_error(fmt::format("the {} code of pass {}: {}", stage, shader->passes.size(), why));
            shader->passes.push_back(std::move(pass));
        }
        return shader;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

// Makes sure that every pass has a program for this variant on the current device, and returns
// whether the shader can draw. When all are built it costs one comparison per pass. Once m_Failed
// is set it returns false at once, so the error is logged one time and not at every draw. A
// failure in one variant counts for all of them.
bool Shader::Prepare(int variant)
{
    if (m_Failed)
        return false;
    if (passes.empty()) {
        m_Failed = true;
        m_Failure = "no pass";
        Log::Errorf("Shader '{}' has no pass; its materials draw with the error shader", Name());
        return false;
    }
    variant &= ShaderPass::VARIANT_COUNT - 1;
    GraphicsDevice& device = GraphicsDevice::Current();
    const std::uint64_t generation = GraphicsDevice::Generation();
    for (std::size_t i = 0; i < passes.size(); ++i) {
        ShaderPass& pass = passes[i];
        ShaderPass::Variant& built = pass.variants[std::size_t(variant)];
        // A program from an earlier generation is replaced without being destroyed, as its handle
        // belongs to another device.
        if (built.program && built.generation == generation)
            continue;
        std::string error;
        // Passes changed after parsing meet the same limits before a driver sees them.
        if (CheckCodeLimits(pass.vertex, &error) && CheckCodeLimits(pass.fragment, &error)) {
            const std::string vs = VertexPreludeText(variant) + pass.vertex;
            const std::string fs = FragmentPreludeText(variant) + pass.fragment;
            built.program = device.CreateProgram(vs, fs, error);
        } else {
            // An empty handle sends code over the limits down the same failure path as a compile
            // error, with CheckCodeLimits' reason in error.
            built.program = {};
        }
        built.generation = generation;
        // Uniform locations are valid for one linked program, so the old list goes before the new
        // program's uniforms are added.
        built.uniforms.clear();
        built.given = {};
        if (!built.program) {
            m_Failed = true;
            m_Failure = error;
            Log::Errorf("Shader '{}' pass {}{} does not build: {}", Name(), i,
                        pass.name.empty() ? "" : " (" + pass.name + ")", error);
            // A failed shader does not draw with its own programs again, so those already built on
            // this device are released, in all passes and variants. Clearing each handle keeps the
            // destructor from destroying it a second time.
            for (auto& other : passes)
                for (auto& v : other.variants)
                    if (v.program && v.generation == generation) {
                        device.DestroyProgram(v.program);
                        v.program = {};
                    }
            return false;
        }
        // GLSL ES 3.00 cannot state a block's binding point in the code, so it is set by name on
        // each new program.
        device.BindUniformBlock(built.program, "KW_BonePalette", UNIFORM_BINDING_BONES);
        int unit = 0;
        // Uniforms are set on the program in use, so this must come before the sampler units are
        // assigned below.
        device.UseProgram(built.program);
        for (const UniformInfo& u : device.ProgramUniforms(built.program)) {
            ShaderPass::Uniform uniform{u.location, u.type};
            uniform.builtin = BuiltinOf(u.name);
            if (uniform.builtin == BuiltinUniform::None) {
                std::string_view property = u.name;
                // "_MainTex_ST" loses 3 characters and "_MainTex_TexelSize" 10, so both carry the
                // id of "_MainTex" and a flag telling which of its values is wanted. A uniform
                // with such a suffix that is not a vec4 stays a property under its full name.
                if (property.ends_with("_ST") && u.type == UniformType::Vec4) {
                    property.remove_suffix(3);
                    uniform.textureST = true;
                } else if (property.ends_with("_TexelSize") && u.type == UniformType::Vec4) {
                    property.remove_suffix(10);
                    uniform.texelSize = true;
                }
                uniform.propertyId = PropertyToID(property);
            }
            if (u.type == UniformType::Sampler2D) {
                // Units are given in the order the device lists the samplers, from 0 for each
                // program. Built-in samplers take one too: a pass with _MainTex and then
                // kw_Lightmap uses units 0 and 1.
                uniform.unit = unit++;
                device.SetUniformInt(u.location, uniform.unit);
            }
            built.uniforms.push_back(uniform);
        }
    }
    return true;
}

// Built-in shaders are looked up first, so an added shader cannot replace one of the same name.
// Null when neither place knows the name.
std::shared_ptr<Shader> Shader::Find(std::string_view name)
{
    if (auto builtin = detail::FindBuiltinShader(name))
        return builtin;
    {
        std::lock_guard lock(g_AddedMutex);
        auto& added = Added();
        if (auto it = added.find(name); it != added.end())
            return it->second;
    }
    return nullptr;
}

// A shader with the same name replaces the earlier one in the table; whoever still holds the
// earlier one keeps it alive through its shared pointer. Null is ignored.
void Shader::Add(std::shared_ptr<Shader> shader)
{
    if (!shader)
        return;
    std::lock_guard lock(g_AddedMutex);
    // Reading Name() here is fine, because std::move is just a cast and the pointer is emptied
    // inside the assignment, after the key is found.
    Added()[shader->Name()] = std::move(shader);
}

} // namespace Engine
