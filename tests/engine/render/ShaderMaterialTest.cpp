/*
 * Checks the path from shader and material JSON to drawn pixels. The parse tests feed text to the
 * parsers and compare the resulting fields, or the reason reported through the error string, and
 * need no screen. The drawing tests build a small scene of one camera and one quad, render it,
 * then read back a pixel and the captured log. They cover failures that appear only when something
 * is drawn: shader code that does not compile and a texture larger than the device allows.
 */
#include "PictureTest.h"

#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

using namespace Engine;

namespace {

TEST(ShaderParse, PropertiesStatesAndQueue)
{
    std::string error;
    // The passes use different spellings on purpose. The first gives its vertex code as a list of
    // strings and its blend as a preset name; the second gives plain strings and a pair of blend
    // factors, and has no name. Both forms must parse.
    auto shader = Shader::Parse(R"({"name":"Game/Glow","queue":"Transparent+5",
        "properties":[{"name":"_Tint","type":"color","default":[1,0.5,0,1]},
                      {"name":"_Power","type":"float","default":2},
                      {"name":"_Mask","type":"texture","default":"black"}],
        "passes":[{"name":"base","blend":"additive","zWrite":false,"zTest":"always","cull":"off",
                   "vertex":["void main() {", "gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0);", "}"],
                   "fragment":"out vec4 o; void main() { o = vec4(1.0); }"},
                  {"blend":["One","OneMinusSrcAlpha"],"vertex":"void main(){}","fragment":"void main(){}"}]})",
                                "file", &error);
    // ASSERT stops the test here, since every line below dereferences the shader; the streamed
    // error shows why parsing failed.
    ASSERT_TRUE(shader) << error;
    EXPECT_EQ(shader->Name(), "Game/Glow");
    EXPECT_EQ(shader->renderQueue, QUEUE_TRANSPARENT + 5);
    ASSERT_EQ(shader->properties.size(), 3u);
    EXPECT_EQ(shader->properties[0].defaultValue, Vector4(1, 0.5f, 0, 1));
    // Numeric defaults share one Vector4 field whatever their type: a colour fills all four parts,
    // while a float such as 2 sits in x.
    EXPECT_EQ(shader->properties[1].defaultValue.x, 2.0f);
    EXPECT_EQ(shader->properties[2].defaultTexture, "black");
    ASSERT_EQ(shader->PassCount(), 2);
    const RenderState& s = shader->passes[0].state;
    EXPECT_TRUE(s.blend);
    // The "additive" preset expands to SrcAlpha and One, so the source is scaled by its alpha and
    // added to what is already there.
    EXPECT_EQ(s.srcBlend, BlendFactor::SrcAlpha);
    EXPECT_EQ(s.dstBlend, BlendFactor::One);
    EXPECT_FALSE(s.zWrite);
    EXPECT_EQ(s.zTest, CompareFunction::Always);
    EXPECT_EQ(s.cull, CullMode::Off);
    // In a factor pair the source comes first and the destination second, so "OneMinusSrcAlpha"
    // lands in dstBlend.
    EXPECT_EQ(shader->passes[1].state.dstBlend, BlendFactor::OneMinusSrcAlpha);
    // The second pass names no cull mode, so this pins the default, Back.
    EXPECT_EQ(shader->passes[1].state.cull, CullMode::Back);
}

TEST(ShaderParse, SeparateAlphaStencilWindingAndColourMask)
{
    std::string error;
    auto shader = Shader::Parse(R"({"passes":[{"blend":"alpha","blendAlpha":["One","One"],"blendOp":"revsub",
        "frontFace":"ccw","colorMask":"RGB",
        "stencil":{"ref":3,"readMask":7,"comp":"equal","pass":"incrsat","zFail":"invert"},
        "vertex":"void main(){}","fragment":"void main(){}"},
        {"blend":"additive","colorMask":"0","vertex":"void main(){}","fragment":"void main(){}"}]})",
                                "file", &error);
    ASSERT_TRUE(shader) << error;
    const RenderState& s = shader->passes[0].state;
    EXPECT_EQ(s.srcBlend, BlendFactor::SrcAlpha);
    // Giving "blendAlpha" is what turns separateAlpha on; the second pass leaves it out and must
    // stay false.
    EXPECT_TRUE(s.separateAlpha);
    EXPECT_EQ(s.srcBlendAlpha, BlendFactor::One);
    EXPECT_EQ(s.dstBlendAlpha, BlendFactor::One);
    EXPECT_EQ(s.blendOp, BlendOp::ReverseSubtract);
    EXPECT_EQ(s.blendOpAlpha, BlendOp::ReverseSubtract); // the colour's, not given apart
    EXPECT_EQ(s.frontFace, FrontFace::CounterClockwise);
    EXPECT_EQ(s.colorMask, COLOR_MASK_R | COLOR_MASK_G | COLOR_MASK_B);
    // No key enables the stencil directly: the presence of a "stencil" object does it.
    EXPECT_TRUE(s.stencil.enabled);
    EXPECT_EQ(s.stencil.reference, 3);
    EXPECT_EQ(s.stencil.readMask, 7);
    // Keys left out of the stencil object keep their defaults: a full write mask of 255 here, and
    // Keep for the fail operation below.
    EXPECT_EQ(s.stencil.writeMask, 255);
    EXPECT_EQ(s.stencil.compare, CompareFunction::Equal);
    EXPECT_EQ(s.stencil.pass, StencilOp::IncrementSaturate);
    EXPECT_EQ(s.stencil.fail, StencilOp::Keep);
    EXPECT_EQ(s.stencil.zFail, StencilOp::Invert);
    const RenderState& plain = shader->passes[1].state;
    EXPECT_FALSE(plain.separateAlpha);
    EXPECT_FALSE(plain.stencil.enabled);
    // "0" means that no channel is written, which differs from leaving the key out.
    EXPECT_EQ(plain.colorMask, 0);
    EXPECT_EQ(plain.frontFace, FrontFace::Clockwise);
}

TEST(ShaderParse, BadTextIsRefusedWithItsReason)
{
    // Twenty arrays inside one another under an otherwise unused key, so the JSON nesting limit is
    // what must refuse the text, not the content of the passes.
    const std::string deep = R"({"passes":[{"vertex":"","fragment":""}],"x":)" + std::string(20, '[') + "1" +
        std::string(20, ']') + "}";
    // Code a device compiler would recurse through past its stack.
    const auto pass = [](const std::string& vertex) {
        return R"({"passes":[{"vertex":")" + vertex + R"(","fragment":"void main() {}"}]})";
    };
    // The opening is 27 characters, each of the 20000 rounds adds 4 and the ending adds 3: 27 +
    // 80000 + 3 = 80030 bytes, the figure expected in the first case. Changing any of these
    // strings changes that number.
    std::string chain = "void main() { float x = 1.0";
    for (int i = 0; i < 20000; ++i)
        chain += "+1.0";
    chain += "; }";
    const std::string nested = "void main() { float x = " + std::string(40, '(') + "1.0" + std::string(40, ')') + "; }";
    std::string conditions = "void main() {}";
    for (int i = 0; i < 40; ++i)
        conditions = "#if 1\\n" + conditions + "\\n#endif";
    // Each pair holds a text to refuse and a fragment of the reason it must give. The shortened
    // chain in the second case is about 8000 bytes, well under the size limit, yet holds nearly
    // 2000 plus signs, so only the operator limit can catch it. Among the queue cases, 2147483647
    // is the largest 32-bit int, so adding it to a positive base would overflow, and
    // 18446744073709551615 is the largest unsigned 64-bit value, which would turn into -1 if
    // narrowed to a signed type.
    const std::pair<std::string, const char*> cases[] = {
        {pass(chain), "the vertex code of pass 0: the code is 80030 bytes, more than the 65536"},
        {pass(chain.substr(0, 8000) + "; }"), "line 1: a statement with more than 1000 operators"},
        {pass(nested), "line 1: brackets nested deeper than 32"},
        {pass(conditions), "#if blocks nested deeper than 32"},
        {"not json", "not JSON"},
        {"[]", "JSON object"},
        {R"({"passes":[]})", "at least one pass"},
        {R"({"passes":[{"fragment":"x"}]})", "\"vertex\""},
        {R"({"queue":"Sometimes","passes":[{"vertex":"","fragment":""}]})", "unknown queue"},
        {R"({"queue":"Overlay+2147483647","passes":[{"vertex":"","fragment":""}]})", "bad queue offset"},
        {R"({"queue":"Overlay+1001","passes":[{"vertex":"","fragment":""}]})", "outside 0 to 5000"},
        {R"({"queue":"Background-1001","passes":[{"vertex":"","fragment":""}]})", "outside 0 to 5000"},
        {R"({"queue":-1,"passes":[{"vertex":"","fragment":""}]})", "outside 0 to 5000"},
        {R"({"queue":18446744073709551615,"passes":[{"vertex":"","fragment":""}]})", "outside 0 to 5000"},
        {R"({"passes":[{"blend":"shiny","vertex":"","fragment":""}]})", "unknown blend mode"},
        {R"({"properties":[{"name":"_X","type":"matrix"}],"passes":[{"vertex":"","fragment":""}]})", "unknown type"},
        {deep, "nested deeper"},
        {R"({"passes":[{"stencil":{"ref":256},"vertex":"","fragment":""}]})", "0 to 255"},
        {R"({"passes":[{"stencil":{"pass":"explode"},"vertex":"","fragment":""}]})", "stencil \"pass\""},
        {R"({"passes":[{"stencil":{"colour":1},"vertex":"","fragment":""}]})", "unknown stencil key"},
        {R"({"passes":[{"colorMask":"RR","vertex":"","fragment":""}]})", "\"colorMask\""},
        {R"({"passes":[{"frontFace":"left","vertex":"","fragment":""}]})", "\"frontFace\""},
        {R"({"passes":[{"blendOp":"mul","vertex":"","fragment":""}]})", "\"blendOp\""},
    };
    for (auto [text, why] : cases) {
        std::string error;
        EXPECT_FALSE(Shader::Parse(text, "bad", &error)) << text;
        // A substring is enough, so the wording around it may change, but a refusal for a
        // different reason still fails the case.
        EXPECT_NE(error.find(why), std::string::npos) << text << " gave: " << error;
    }
}

TEST(MaterialParse, ValuesTexturesAndMissingNames)
{
    auto texture = std::make_shared<Texture>("stone", 2, 2);
    // The flag tells whether a shader or a texture is wanted. This finder returns null for every
    // shader, so "Unlit/Texture" below must be resolved by some other route than the finder.
    Material::Finder find = [&](std::string_view name, bool shader) -> std::shared_ptr<Object> {
        if (!shader && name == "stone")
            return texture;
        return nullptr;
    };
    std::string error;
    auto m = Material::Parse(R"({"shader":"Unlit/Texture","queue":2100,"properties":{
        "_Color":[1,0,0,1],"_Glow":0.25,"_Dir":[0,1,0],
        "_MainTex":{"texture":"stone","tiling":[2,3],"offset":[0.5,0]}}})",
                             "wall", find, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->GetShader()->Name(), "Unlit/Texture");
    EXPECT_EQ(m->RenderQueue(), 2100);
    EXPECT_TRUE(m->HasColor(Shader::PropertyToID("_Color")));
    EXPECT_EQ(m->GetColor("_Color"), Color(1, 0, 0, 1));
    EXPECT_EQ(m->GetFloat("_Glow"), 0.25f);
    // Three numbers are accepted for a vector and the missing fourth becomes 1, so [0,1,0] reads
    // back as (0, 1, 0, 1).
    EXPECT_EQ(m->GetVector("_Dir"), Vector4(0, 1, 0, 1));
    EXPECT_EQ(m->GetTexture("_MainTex"), texture);
    EXPECT_EQ(m->GetTextureScale(Shader::PropertyToID("_MainTex")), Vector2(2, 3));
    EXPECT_EQ(m->GetTextureOffset(Shader::PropertyToID("_MainTex")), Vector2(0.5f, 0));
    // Copies carry everything and change alone.
    auto copy = Material::Instantiate(*m);
    copy->SetFloat("_Glow", 1.0f);
    EXPECT_EQ(m->GetFloat("_Glow"), 0.25f);
    // The copy refers to the same texture object; the pointers are equal, so the texture itself is
    // not duplicated.
    EXPECT_EQ(copy->GetTexture("_MainTex"), texture);

    EXPECT_FALSE(Material::Parse(R"({"shader":"No/Such"})", "x", find, &error));
    EXPECT_NE(error.find("no shader \"No/Such\""), std::string::npos) << error;
    // A missing texture fails the whole material rather than leaving that property unset.
    EXPECT_FALSE(Material::Parse(R"({"shader":"Unlit/Texture","properties":{"_MainTex":{"texture":"gone"}}})", "x",
                                 find, &error));
    EXPECT_NE(error.find("no texture \"gone\""), std::string::npos) << error;
}

// Adds nothing to PictureTest; it only gives the drawing tests a suite name of their own.
class BrokenShader : public PictureTest {};

TEST_F(BrokenShader, LogsNameAndCompilerMessageAndDrawsMagenta)
{
    // Without a usable screen the test ends here, before anything is drawn or checked.
    if (!UseScreen(32, 32))
        return;
    auto broken = Shader::Parse(R"({"name":"Game/Broken","passes":[{"vertex":"void main() { gl_Position = nonsense; }",
        "fragment":"out vec4 o; void main() { o = vec4(1.0); }"}]})",
                                "broken");
    // Parsing must succeed although "nonsense" is undeclared: it does not compile the GLSL, so the
    // mistake comes to light only when a frame is drawn.
    ASSERT_TRUE(broken);
    SceneObject* camObject = SceneObject::Create("cam");
    camObject->GetTransform().SetPosition({0, 0, -5});
    Camera* cam = camObject->AddComponent<Camera>();
    cam->backgroundColor = {0, 0, 0, 1};
    cam->orthographic = true;
    cam->orthographicSize = 1;
    auto mesh = std::make_shared<Mesh>("q");
    // The quad spans 4 units each way, more than the camera's view at orthographic size 1, so the
    // centre pixel is sure to lie on it.
    mesh->vertices = {{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}};
    // With x to the right and y up, both triangles run clockwise as seen from the camera at z -5.
    // That is the default front face, and back faces are culled by default, so reversing the order
    // could make a quad vanish.
    mesh->subMeshes = {{0, 1, 2, 2, 3, 0}};
    mesh->RecalculateBounds();
    SceneObject* o = SceneObject::Create("thing");
    o->AddComponent<MeshFilter>()->sharedMesh = mesh;
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(std::make_shared<Material>(broken));
    Graphics::RenderFrame();
    Graphics::RenderFrame(); // the message comes once
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 0, 255, 255));
    ASSERT_EQ(log->Count(LogLevel::Error), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Shader 'Game/Broken' pass 0 does not build: vertex:"));
    // The name the compiler complained about must reach the log, checked apart from the engine's
    // own prefix because compiler wording differs between drivers.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "nonsense"));
    // Asked only after rendering, since the failed build is what makes the shader unsupported.
    EXPECT_FALSE(broken->IsSupported());
}

TEST_F(BrokenShader, TextureBeyondTheDeviceLimitIsAnErrorNotACrash)
{
    if (!UseScreen(16, 16))
        return;
    // One texel past whatever this device reports, so the test holds on any hardware. A height of
    // 1 keeps the memory small: a limit of 16384 gives 16385 by 1.
    const int side = GraphicsDevice::Current().MaxTextureSize() + 1;
    auto huge = std::make_shared<Texture>("huge", side, 1);
    auto material = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
    material->SetTexture("_MainTex", huge);
    SceneObject* camObject = SceneObject::Create("cam");
    camObject->GetTransform().SetPosition({0, 0, -5});
    camObject->AddComponent<Camera>()->backgroundColor = {0, 0, 0, 1};
    auto mesh = std::make_shared<Mesh>("q");
    mesh->vertices = {{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}};
    mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh->subMeshes = {{0, 1, 2, 2, 3, 0}};
    mesh->RecalculateBounds();
    SceneObject* o = SceneObject::Create("thing");
    o->AddComponent<MeshFilter>()->sharedMesh = mesh;
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    // Creating the texture and assigning it to the material raise no failure here; the size is
    // reported once the frame tries to use it.
    Graphics::RenderFrame();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Texture 'huge' cannot be drawn"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "beyond the device's limit"));
    // Drawn with the property's default (white) instead.
    EXPECT_EQ(ScreenPixel(8, 8), Color32(255, 255, 255, 255));
}

} // namespace
