// The character shaders: the plain toon family ("Toon2" in the name, the
// transparent ones also "Alpha") and, for each opaque one, its outlined twin
// (the same name + "_OutLine"): a first pass draws the back faces pushed out
// along the normals in the outline colour, a second the toon shading, so the
// shell shows only as a rim around the figure. And the shader that plays
// baked vertex-animation textures.
#include "character/CharacterComponents.h"

#include "engine/core/Log.h"
#include "engine/render/Shader.h"

#include <string>

namespace KWFramework {

namespace {

constexpr const char* PROPERTIES = R"([
  {"name":"_MainTex","type":"texture","default":"white"},
  {"name":"_Color","type":"color","default":[1,1,1,1]},
  {"name":"_ShadeColor","type":"color","default":[0.6,0.55,0.65,1]},
  {"name":"_OutlineColor","type":"color","default":[0.08,0.05,0.1,1]},
  {"name":"_OutlineWidth","type":"float","default":0.02}])";

// Two bands of light: lit, or the shade colour beyond the terminator.
constexpr const char* TOON_VERTEX = R"(
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out vec3 v_normal;
out float v_depth;
void main()
{
    v_uv = kw_TexCoord0 * _MainTex_ST.xy + _MainTex_ST.zw;
    v_normal = normalize(KW_SkinNormal(kw_Normal) * mat3(kw_WorldToObject));
    vec4 view = kw_MatrixV * (kw_ObjectToWorld * KW_Skin(vec4(kw_Vertex, 1.0)));
    v_depth = view.z;
    gl_Position = kw_MatrixP * view;
}
)";

constexpr const char* TOON_FRAGMENT = R"(
in vec2 v_uv;
in vec3 v_normal;
in float v_depth;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _ShadeColor;
out vec4 fragColor;
void main()
{
    vec4 albedo = texture(_MainTex, v_uv) * _Color;
    float lit = step(0.15, dot(normalize(v_normal), kw_LightDir.xyz));
    vec3 light = mix(_ShadeColor.rgb, vec3(1.0), lit);
    fragColor = vec4(KW_ApplyFog(albedo.rgb * light, v_depth), albedo.a);
}
)";

constexpr const char* OUTLINE_VERTEX = R"(
uniform float _OutlineWidth;
out float v_depth;
void main()
{
    vec4 world = kw_ObjectToWorld * KW_Skin(vec4(kw_Vertex, 1.0));
    vec3 normal = normalize(KW_SkinNormal(kw_Normal) * mat3(kw_WorldToObject));
    world.xyz += normal * _OutlineWidth;
    vec4 view = kw_MatrixV * world;
    v_depth = view.z;
    gl_Position = kw_MatrixP * view;
}
)";

constexpr const char* OUTLINE_FRAGMENT = R"(
in float v_depth;
uniform vec4 _OutlineColor;
out vec4 fragColor;
void main() { fragColor = vec4(KW_ApplyFog(_OutlineColor.rgb, v_depth), 1.0); }
)";

// Plays a vertex-animation texture on a plain mesh: texel (vertex, row)
// holds the vertex's position in the mesh's space at row's sample, rows
// evenly over the clip's length, the last one a step before its end. The
// pose is blended between the two rows around the time, wrapping, so the
// clip loops. _TimeOffset (a renderer's property block) sets one figure of a
// crowd apart from another.
constexpr const char* ANIM_MAP_PROPERTIES = R"([
  {"name":"_MainTex","type":"texture","default":"white"},
  {"name":"_Color","type":"color","default":[1,1,1,1]},
  {"name":"_ShadeColor","type":"color","default":[0.6,0.55,0.65,1]},
  {"name":"_AnimMap","type":"texture","default":"black"},
  {"name":"_AnimLen","type":"float","default":1},
  {"name":"_TimeOffset","type":"float","default":0}])";

constexpr const char* ANIM_MAP_VERTEX = R"(
uniform sampler2D _AnimMap;
uniform vec4 _AnimMap_TexelSize;
uniform float _AnimLen;
uniform float _TimeOffset;
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out vec3 v_normal;
out float v_depth;
void main()
{
    float rows = _AnimMap_TexelSize.w;
    float at = fract((kw_Time.y + _TimeOffset) / max(_AnimLen, 1e-5)) * rows;
    float row = floor(at);
    int first = int(row) % int(rows);
    int next = (first + 1) % int(rows);
    vec3 a = texelFetch(_AnimMap, ivec2(gl_VertexID, first), 0).xyz;
    vec3 b = texelFetch(_AnimMap, ivec2(gl_VertexID, next), 0).xyz;
    vec3 p = mix(a, b, at - row);
    v_uv = kw_TexCoord0 * _MainTex_ST.xy + _MainTex_ST.zw;
    v_normal = normalize(kw_Normal * mat3(kw_WorldToObject));
    vec4 view = kw_MatrixV * (kw_ObjectToWorld * vec4(p, 1.0));
    v_depth = view.z;
    gl_Position = kw_MatrixP * view;
}
)";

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

std::string Pass(const char* state, const char* vertex, const char* fragment)
{
    return std::string("{") + state + (*state ? "," : "") + "\"vertex\":" + Code(vertex) +
        ",\"fragment\":" + Code(fragment) + "}";
}

void Add(const std::string& name, const char* queue, const std::string& passes, const char* properties = PROPERTIES)
{
    const std::string text = "{\"name\":\"" + name + "\",\"queue\":\"" + queue + "\",\"properties\":" + properties +
        ",\"passes\":[" + passes + "]}";
    std::string why;
    auto shader = Engine::Shader::Parse(text, name, &why);
    if (!shader) {
        Engine::Log::Errorf("character shader '{}': {}", name, why);
        return;
    }
    Engine::Shader::Add(std::move(shader));
}

} // namespace

void AddCharacterShaders()
{
    static const bool added = [] {
        const std::string toon = Pass("", TOON_VERTEX, TOON_FRAGMENT);
        Add(TOON_SHADER, "Geometry", toon);
        Add(std::string(TOON_SHADER) + "_OutLine", "Geometry",
            Pass(R"("cull":"front")", OUTLINE_VERTEX, OUTLINE_FRAGMENT) + "," + toon);
        Add(TOON_ALPHA_SHADER, "Transparent", Pass(R"("blend":"alpha","zWrite":false)", TOON_VERTEX, TOON_FRAGMENT));
        Add(ANIM_MAP_SHADER, "Geometry", Pass("", ANIM_MAP_VERTEX, TOON_FRAGMENT), ANIM_MAP_PROPERTIES);
        return true;
    }();
    (void)added;
}

} // namespace KWFramework
