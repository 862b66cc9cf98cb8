// The shaders every game may name without shipping them, in the same shader
// format as a game's own.
#include "engine/core/Log.h"
#include "engine/render/Shader.h"

#include <map>
#include <mutex>
#include <tuple>

namespace Engine::detail {

namespace {

// The vertex stage most shaders share: transformed position, texture
// coordinates with the _MainTex tiling and offset, the view depth for fog.
// One matrix a vertex (the product is made once a draw) and a dot product
// for the depth: on a phone the vertex stage is paid for every vertex of
// every draw.
constexpr const char* MESH_VERTEX = R"(
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out float v_depth;
void main()
{
    v_uv = kw_TexCoord0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vec4 v = KW_Skin(vec4(kw_Vertex, 1.0));
    v_depth = dot(kw_ObjectToViewZ, v);
    gl_Position = kw_MatrixMVP * v;
}
)";

// The vertex stage of the UI and sprite shaders. It hands the vertex colour on and neither skins
// nor writes v_depth, so it pairs only with a fragment stage that reads no depth and applies no
// fog, such as COLORED_FRAGMENT.
constexpr const char* COLORED_VERTEX = R"(
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out vec4 v_color;
void main()
{
    v_uv = kw_TexCoord0 * _MainTex_ST.xy + _MainTex_ST.zw;
    v_color = kw_Color;
    gl_Position = kw_MatrixVP * (kw_ObjectToWorld * vec4(kw_Vertex, 1.0));
}
)";

// The fragment stage of the unlit textured shaders: the texture tinted by
// _Color, fogged.
constexpr const char* TEXTURE_FRAGMENT = R"(
in vec2 v_uv;
in float v_depth;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main()
{
    vec4 c = texture(_MainTex, v_uv) * _Color;
    fragColor = vec4(KW_ApplyFog(c.rgb, v_depth), c.a);
}
)";

// The fragment stage of the vertex-coloured shaders (UI, sprites).
constexpr const char* COLORED_FRAGMENT = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
)";

// The vertex stage of the lit shaders: skinned, lit by normals, light-mapped.
constexpr const char* LIT_VERTEX = R"(
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out vec2 v_lightmapUV;
out vec3 v_normal;
out float v_depth;
void main()
{
    v_uv = kw_TexCoord0 * _MainTex_ST.xy + _MainTex_ST.zw;
    v_lightmapUV = kw_TexCoord1 * kw_LightmapST.xy + kw_LightmapST.zw;
    // By the inverse transpose, so the normals of a stretched mesh stay at
    // right angles to its faces.
    v_normal = normalize(KW_SkinNormal(kw_Normal) * mat3(kw_WorldToObject));
    vec4 view = kw_MatrixV * (kw_ObjectToWorld * KW_Skin(vec4(kw_Vertex, 1.0)));
    v_depth = view.z;
    gl_Position = kw_MatrixP * view;
}
)";

// The properties most built-in shaders have.
constexpr const char* COLOR_PROPERTY = R"({"name":"_Color","type":"color","default":[1,1,1,1]})";
// Bare JSON objects joined by a comma, without the brackets of an array: Make puts those around
// them.
constexpr const char* TEXTURE_AND_COLOR_PROPERTIES =
    R"({"name":"_MainTex","type":"texture","default":"white"},{"name":"_Color","type":"color","default":[1,1,1,1]})";

// Turns a shader source into a JSON string literal, surrounding quotes included. Only line breaks
// and double quotes are escaped, so the sources here must hold no backslash, tab or other control
// character. A source of two lines, a and b, comes out as one line with the two characters \n
// between them.
std::string Code(const char* s)
{
    std::string out = "\"";
    for (const char* p = s; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '"')
            out += "\\\"";
        else
            out += *p;
    }
    return out + "\"";
}

// Writes the JSON of a shader with a single pass. Only the two stages go through Code; name,
// queue, properties and state are pasted as they are and must already be valid JSON pieces. The
// state is a list of members without braces, or empty.
std::string Make(const char* name, const char* queue, const char* properties, const char* state,
                 const char* vertex, const char* fragment)
{
    // The comma after the state is written only when there is a state, since the vertex member
    // follows either way and JSON allows no empty member.
    return std::string("{\"name\":\"") + name + "\",\"queue\":\"" + queue + "\",\"properties\":[" + properties +
        "],\"passes\":[{" + state + (*state ? "," : "") + "\"vertex\":" + Code(vertex) +
        ",\"fragment\":" + Code(fragment) + "}]}";
}

// The JSON text of each built-in shader by its name, built on the first call and unchanged
// afterwards. The transparent comparator lets a string_view be looked up without making a string
// of it.
const std::map<std::string, std::string, std::less<>>& Texts()
{
    static const std::map<std::string, std::string, std::less<>> texts = [] {
        std::map<std::string, std::string, std::less<>> t;
        t["Unlit/Texture"] = Make("Unlit/Texture", "Geometry", TEXTURE_AND_COLOR_PROPERTIES, "", MESH_VERTEX,
                                  TEXTURE_FRAGMENT);
        // Draws no texture: MESH_VERTEX still works out v_uv, but this fragment stage leaves it
        // unread and the property list has only the colour.
        t["Unlit/Color"] = Make("Unlit/Color", "Geometry", COLOR_PROPERTY, "", MESH_VERTEX, R"(
in vec2 v_uv;
in float v_depth;
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = vec4(KW_ApplyFog(_Color.rgb, v_depth), _Color.a); }
)");
        // Depth is still tested, so opaque things hide it, but not written: a blended surface must
        // not keep another one behind it from being drawn.
        t["Unlit/Transparent"] = Make("Unlit/Transparent", "Transparent", TEXTURE_AND_COLOR_PROPERTIES,
                                      R"("blend":"alpha","zWrite":false)", MESH_VERTEX, TEXTURE_FRAGMENT);
        // With the depth test always passing, the order of the draws alone decides what lies on
        // top. Culling is off so that an element mirrored by a negative scale still shows.
        t["UI/Default"] = Make("UI/Default", "Transparent", TEXTURE_AND_COLOR_PROPERTIES,
                               R"("blend":"alpha","zTest":"always","zWrite":false,"cull":"off")", COLORED_VERTEX,
                               COLORED_FRAGMENT);
        // Unlike UI/Default this leaves the depth test alone, so a sprite can vanish behind scene
        // geometry.
        t["Sprites/Default"] = Make("Sprites/Default", "Transparent", TEXTURE_AND_COLOR_PROPERTIES,
                                    R"("blend":"alpha","zWrite":false,"cull":"off")", COLORED_VERTEX,
                                    COLORED_FRAGMENT);
        // Light comes either from the lightmap or from the ambient colour plus one directional
        // light, never from both. The normal is normalized again in the fragment stage because
        // interpolating between vertices shortens it; max keeps faces turned away from the light
        // at the ambient level instead of darkening them below it.
        t["Legacy/Diffuse"] = Make("Legacy/Diffuse", "Geometry", TEXTURE_AND_COLOR_PROPERTIES, "", LIT_VERTEX,
                                   R"(
in vec2 v_uv;
in vec2 v_lightmapUV;
in vec3 v_normal;
in float v_depth;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main()
{
    vec4 albedo = texture(_MainTex, v_uv) * _Color;
    vec3 light;
    if (kw_LightmapOn > 0.5)
        light = texture(kw_Lightmap, v_lightmapUV).rgb;
    else
        light = kw_Ambient.rgb + kw_LightColor.rgb * max(dot(normalize(v_normal), kw_LightDir.xyz), 0.0);
    fragColor = vec4(KW_ApplyFog(albedo.rgb * light, v_depth), albedo.a);
}
)");
        // Imported models' materials (docs/formats.md, "glTF models"): the
        // lit diffuse light with an emission, as opaque, cut out below
        // _Cutoff or blended, each also drawn from both sides (a back face
        // lit by its own side's normal).
        for (const auto& [suffix, queue, blend, define] :
             {std::tuple{"", "Geometry", "", ""}, std::tuple{" Cutout", "AlphaTest", "", "#define KW_CUTOUT\n"},
              std::tuple{" Transparent", "Transparent", R"("blend":"alpha","zWrite":false)", "#define KW_BLEND\n"}})
            for (const bool both : {false, true}) {
                // Three kinds times two sidednesses give six names, from "Model/Lit" to "Model/Lit
                // Transparent Double-Sided". The suffixes begin with a space, which is part of the
                // name a lookup has to match.
                const std::string name = std::string("Model/Lit") + suffix + (both ? " Double-Sided" : "");
                std::string state = blend;
                // The comma is needed only after a blend state: the transparent kind gets blend,
                // zWrite and cull, the other two get cull alone.
                if (both)
                    state += std::string(*blend ? "," : "") + R"("cull":"off")";
                // The defines go in front of one shared body, each ending its own line, and select
                // its #ifdef branches. Only KW_BLEND lets the albedo's alpha out; the opaque and
                // cutout kinds write 1.0, whatever the texture holds.
                const std::string fragment = std::string(define) + (both ? "#define KW_BOTH_SIDES\n" : "") + R"(
in vec2 v_uv;
in vec2 v_lightmapUV;
in vec3 v_normal;
in float v_depth;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _EmissionMap;
uniform vec4 _EmissionColor;
uniform float _Cutoff;
out vec4 fragColor;
void main()
{
    vec4 albedo = texture(_MainTex, v_uv) * _Color;
#ifdef KW_CUTOUT
    if (albedo.a < _Cutoff)
        discard;
#endif
    vec3 n = normalize(v_normal);
#ifdef KW_BOTH_SIDES
    if (!gl_FrontFacing)
        n = -n;
#endif
    vec3 light;
    if (kw_LightmapOn > 0.5)
        light = texture(kw_Lightmap, v_lightmapUV).rgb;
    else
        light = kw_Ambient.rgb + kw_LightColor.rgb * max(dot(n, kw_LightDir.xyz), 0.0);
    vec3 color = albedo.rgb * light + texture(_EmissionMap, v_uv).rgb * _EmissionColor.rgb;
#ifdef KW_BLEND
    fragColor = vec4(KW_ApplyFog(color, v_depth), albedo.a);
#else
    fragColor = vec4(KW_ApplyFog(color, v_depth), 1.0);
#endif
}
)";
                // All six share one property list, although only the cutout kinds read _Cutoff. At
                // its default of 0.5 a fragment with alpha 0.4 is discarded and one with exactly
                // 0.5 stays. The white emission map is multiplied by a black emission colour, so
                // nothing glows until a material sets that colour.
                t[name] = Make(name.c_str(), queue,
                               R"({"name":"_MainTex","type":"texture","default":"white"},)"
                               R"({"name":"_Color","type":"color","default":[1,1,1,1]},)"
                               R"({"name":"_EmissionMap","type":"texture","default":"white"},)"
                               R"({"name":"_EmissionColor","type":"color","default":[0,0,0,1]},)"
                               R"({"name":"_Cutoff","type":"float","default":0.5})",
                               state.c_str(), LIT_VERTEX, fragment.c_str());
            }
        // Needs no property and no texture, so it can draw whatever the material lacks. It still
        // skins the vertices, which puts the magenta shape where the mesh would have been.
        t["Hidden/InternalErrorShader"] = Make("Hidden/InternalErrorShader", "Geometry", "", "", R"(
void main() { gl_Position = kw_MatrixMVP * KW_Skin(vec4(kw_Vertex, 1.0)); }
)",
                                               R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }
)");
        // The copy Graphics.Blit runs when given no material: the full-screen
        // triangle arrives in clip space.
        t["Hidden/BlitCopy"] = Make("Hidden/BlitCopy", "Overlay",
                                    R"({"name":"_MainTex","type":"texture","default":"white"})",
                                    R"("zTest":"always","zWrite":false,"cull":"off")", R"(
out vec2 v_uv;
void main()
{
    v_uv = kw_TexCoord0;
    gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0);
}
)",
                                    R"(
in vec2 v_uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv); }
)");
        return t;
    }();
    return texts;
}

} // namespace

// Gives the shader of that name, parsed when first asked for and shared by every later call, or
// null when there is no such built-in.
std::shared_ptr<Shader> FindBuiltinShader(std::string_view name)
{
    // Held during the parse as well, so two threads asking for one name get the same object. The
    // mutex is not recursive: parsing a built-in must not lead back into this function.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Shader>, std::less<>> parsed;
    std::lock_guard lock(mutex);
    if (auto it = parsed.find(name); it != parsed.end())
        return it->second;
    // An unknown name is not remembered; it costs one more lookup each time.
    auto text = Texts().find(name);
    if (text == Texts().end())
        return nullptr;
    std::string error;
    auto shader = Shader::Parse(text->second, std::string(name), &error);
    if (!shader)
        Log::Errorf("Built-in shader '{}' does not parse: {}", name, error);
    // A failed parse is stored too, as null: its error is logged once, and later calls return null
    // without parsing again.
    parsed.emplace(std::string(name), shader);
    return shader;
}

} // namespace Engine::detail

namespace Engine {

const std::shared_ptr<Shader>& Shader::ErrorShader()
{
    // Looked up once and held for the rest of the program, which is what allows returning a
    // reference.
    static const std::shared_ptr<Shader> shader = detail::FindBuiltinShader("Hidden/InternalErrorShader");
    return shader;
}

} // namespace Engine
