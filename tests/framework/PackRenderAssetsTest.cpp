// The packer's render assets: shaders, materials, fonts and glTF models go
// into bundles and load back as engine objects; broken ones are refused.
#include "BundleFixture.h"
#include "TestModels.h"

#include "engine/anim/Animation.h"
#include "engine/assets/Template.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Transform.h"

#include "engine/assets/AssetBundle.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "framework/boot/AppConst.h"
#include "tools/kwpack/AssetBundles.h"
#include "util/Tools.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>

using namespace KWFramework;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Packs render assets written as text or built in memory, loads them back through
// Engine::AssetBundle and compares the engine objects with the source. Triangle builds a
// self-contained glTF model whose buffer is embedded through Base64, and can cut that buffer to
// make a broken file; the rigged model comes from TestModels with its buffer in a separate file.
// Packed joins the steps: it builds the project into Content() and opens one bundle from there.
// The last test feeds one broken file at a time and expects an error with the file's name and no
// bundle written.
std::string Base64(const std::vector<std::uint8_t>& bytes)
{
    return KWFramework::Tools::Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One triangle with positions and 16-bit indices, a red material; the
// buffer cut to bufferBytes when given, to play a truncated file.
std::string Triangle(int bufferBytes = -1)
{
    std::vector<std::uint8_t> buffer;
    // Nine floats, 36 bytes: the length of the first buffer view and the offset of the second.
    // Changing the vertices means changing the numbers in the JSON below as well.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The accessor reads three indices, 6 bytes; the fourth only pads the buffer to a multiple of
    // four, 36 + 8 = 44 bytes.
    const std::uint16_t indices[] = {0, 1, 2, 0};
    buffer.resize(sizeof positions + sizeof indices);
    std::memcpy(buffer.data(), positions, sizeof positions);
    std::memcpy(buffer.data() + sizeof positions, indices, sizeof indices);
    // Taken before the cut, so a truncated model still declares 44 bytes while its data holds
    // fewer. Triangle(20) ends inside the second vertex.
    const std::size_t declared = buffer.size();
    if (bufferBytes >= 0)
        buffer.resize(std::size_t(bufferBytes));
    // Component type 5126 is a 32-bit float and 5123 an unsigned 16-bit integer. The node and the
    // mesh carry no names on purpose: the test then finds them under names made from their index.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
        "nodes":[{"mesh":0,"translation":[2,0,0]}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
        "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                     {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
        "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
        "buffers":[{"byteLength":)" +
        std::to_string(declared) + R"(,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) + R"("}]})";
}

class PackRenderAssetsTest : public BundleTest {
protected:
    fs::path Project() const { return root / "bundles"; }
    void Put(const std::string& rel, const std::string& text) { WriteFile(Project() / rel, text); }
    // Call it after the project's files are written: each call packs the whole project again. A
    // refused project throws out of here and fails the test, so a returned bundle comes from a
    // complete build.
    std::shared_ptr<Engine::AssetBundle> Packed(const std::string& bundle)
    {
        KWPack::BuildAssetBundles(Project(), Content());
        return Engine::AssetBundle::LoadFromFile(Content() / (AppConst::GetABName(bundle) + AppConst::ResExtName));
    }
};

TEST_F(PackRenderAssetsTest, ShadersMaterialsFontsAndModelsLoadBack)
{
    // The shader has two names: its asset name glow, from the file, and Game/Glow, from the JSON,
    // by which materials refer to it.
    Put("look/glow.shader.json", R"({"name":"Game/Glow","queue":"Transparent","properties":[
        {"name":"_Color","type":"color"}],"passes":[{"blend":"additive",
        "vertex":"void main() { gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0); }",
        "fragment":"uniform vec4 _Color; out vec4 o; void main() { o = _Color; }"}]})");
    Put("look/hot.material.json", R"({"shader":"Game/Glow","properties":{"_Color":[1,0.5,0,1]}})");
    // Unlit/Color is not among the project's shaders, so this material packs only if the packer
    // also knows shaders from outside the project. An unknown name is refused, as the No/Such case
    // below shows.
    Put("look/plain.material.json", R"({"shader":"Unlit/Color"})");
    Put("look/tri.gltf", Triangle());
    {
        // The test needs this font on the machine it runs on. It is opened as binary and copied
        // byte for byte, since a font is not text.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        Put("look/sans.ttf", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto bundle = Packed("look");
    ASSERT_TRUE(bundle);

    auto material = std::dynamic_pointer_cast<Engine::Material>(bundle->Load("hot", Engine::AssetType::Material));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetShader()->Name(), "Game/Glow");
    // The queue is set in the shader; the material gives none and takes it over.
    EXPECT_EQ(material->RenderQueue(), Engine::QUEUE_TRANSPARENT);
    // The shader only declares _Color, without a default; the value comes from the material's own
    // properties.
    EXPECT_EQ(material->GetColor("_Color"), Engine::Color(1, 0.5f, 0, 1));
    // The bundle's shader object is the one its material uses.
    EXPECT_EQ(bundle->Load("glow", Engine::AssetType::Shader), material->GetShader());

    // The model is a template whose node object places the mesh.
    auto model = std::dynamic_pointer_cast<Engine::Template>(bundle->Load("tri", Engine::AssetType::Template));
    ASSERT_TRUE(model);
    Engine::SceneObject* tri = model->Instantiate();
    ASSERT_TRUE(tri);
    // A node without a name is called node plus its index in the file, so this one is node0, a
    // child of the model's root object.
    Engine::Transform* node = tri->GetTransform().Find("node0");
    ASSERT_TRUE(node);
    // Mirrored into the left-handed world.
    EXPECT_EQ(node->LocalPosition(), Engine::Vector3(-2, 0, 0));
    auto* filter = node->GetSceneObject().GetComponent<Engine::MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh);
    // The mesh is an asset of its own, named after the model file and its index: tri.gltf and mesh
    // 0 give tri_mesh0.
    auto mesh = std::dynamic_pointer_cast<Engine::Mesh>(bundle->Load("tri_mesh0", Engine::AssetType::Mesh));
    ASSERT_TRUE(mesh);
    // Compares pointers: the model must share the bundle's mesh and not hold a copy of it.
    EXPECT_EQ(filter->sharedMesh, mesh);
    ASSERT_EQ(mesh->vertices.size(), 3u);
    // The file has (1, 0, 0). Vertices are mirrored in x just as the node's translation is, so
    // mesh and placement stay in step.
    EXPECT_EQ(mesh->vertices[1], Engine::Vector3(-1, 0, 0));
    // One glTF primitive becomes one sub-mesh, and materialNames runs parallel to the sub-meshes.
    ASSERT_EQ(mesh->SubMeshCount(), 1);
    // Turned round: seen from the front (+z, its glTF normal) the triangle
    // winds clockwise on the engine's screen, as the renderer's front faces do.
    EXPECT_EQ(mesh->subMeshes[0], (std::vector<std::uint32_t>{0, 2, 1}));
    ASSERT_EQ(mesh->materialNames.size(), 1u);
    // The mesh knows its material by name only. Loading that name from the same bundle must give a
    // material built from the file's base colour, red, on the model shader.
    auto meshMaterial = std::dynamic_pointer_cast<Engine::Material>(
        bundle->Load(mesh->materialNames[0], Engine::AssetType::Material));
    ASSERT_TRUE(meshMaterial) << mesh->materialNames[0];
    EXPECT_EQ(meshMaterial->GetShader()->Name(), "Model/Lit");
    EXPECT_EQ(meshMaterial->GetColor("_Color"), Engine::Color(1, 0, 0, 1));
    auto* renderer = node->GetSceneObject().GetComponent<Engine::MeshRenderer>();
    ASSERT_TRUE(renderer);
    // Again a comparison of pointers: the renderer was given the very material the bundle returns
    // under that name.
    EXPECT_EQ(renderer->SharedMaterials(), std::vector<std::shared_ptr<Engine::Material>>{meshMaterial});

    auto font = std::dynamic_pointer_cast<Engine::Font>(bundle->Load("sans", Engine::AssetType::Font));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->HasGlyph('K'));
}

TEST_F(PackRenderAssetsTest, RiggedModelWithItsBufferBesideItPlaysItsClip)
{
    TestModels::Model body;
    // The vertex data lies in a file beside the model instead of inside it, so the packer has to
    // follow the reference and must not take that file for an unknown asset.
    body.externalBuffer = true;
    TestModels::Write(Project() / "chars", body);
    auto bundle = Packed("chars");
    ASSERT_TRUE(bundle);
    auto model = std::dynamic_pointer_cast<Engine::Template>(bundle->Load("Body", Engine::AssetType::Template));
    ASSERT_TRUE(model);
    Engine::SceneObject* hero = model->Instantiate();
    // Find returns a pointer that is used at once; a model without the BodyMesh object would stop
    // the test here.
    auto* skin = hero->GetTransform().Find("BodyMesh")->GetSceneObject().GetComponent<Engine::SkinnedMeshRenderer>();
    ASSERT_TRUE(skin && skin->sharedMesh);
    // The bone list in joint order, each the object of that name.
    ASSERT_EQ(skin->bones.size(), TestModels::Skeleton().size());
    for (std::size_t i = 0; i < skin->bones.size(); ++i) {
        ASSERT_TRUE(skin->bones[i].Get()) << i;
        EXPECT_EQ(skin->bones[i].Get()->GetSceneObject().Name(), TestModels::Skeleton()[i].name);
    }
    // The root bone is the first joint, and must be the same object as the first entry, not just
    // one of the same name.
    EXPECT_EQ(skin->rootBone.Get(), skin->bones[0].Get());
    // Skinning pairs bone i with bind pose i, so the two lists must have the same length.
    EXPECT_EQ(skin->sharedMesh->bindposes.size(), skin->bones.size());
    // The clip plays by its glTF name and turns the head.
    auto* animation = hero->GetComponent<Engine::Animation>();
    ASSERT_TRUE(animation && animation->GetState("wave"));
    // The path walks the hierarchy from the model's root. It finds the head only if the joints
    // were nested as in the skeleton and not laid out flat.
    Engine::Transform* head = hero->GetTransform().Find("Armature/Hips/Spine/Chest/Neck/Head");
    ASSERT_TRUE(head);
    Frames(15); // half a second: the head's key of 0.5 radians about y
    // Only the size of the turn is compared, with a tolerance, because the rotation is sampled in
    // floating point.
    EXPECT_NEAR(glm::angle(head->LocalRotation()), 0.5f, 1e-3f);

    // A buffer no model reads is not an asset file.
    Put("chars/stray.bin", "12345678");
    try {
        // The same folder packed a moment ago, with a .bin file that its model reads, so the stray
        // file alone must cause the refusal.
        KWPack::BuildAssetBundles(Project(), Content());
        ADD_FAILURE() << "stray.bin was packed";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("stray.bin"));
        EXPECT_THAT(e.what(), HasSubstr("no model of the folder reads it"));
    }
}

TEST_F(PackRenderAssetsTest, BrokenRenderAssetsAreRefusedNamingTheFile)
{
    // Each entry pairs a file and its text with a part of the expected message. The shader cases
    // include the compiler's own words, so they depend on how it phrases its errors.
    const std::pair<std::pair<const char*, std::string>, const char*> cases[] = {
        {{"a/bad.shader.json", R"({"passes":[]})"}, "at least one pass"},
        {{"a/bad.shader.json", R"({"passes":[{"vertex":"void main() { gl_Position = vec4(1.0) }",
            "fragment":"out vec4 o; void main() { o = vec4(1.0); }"}]})"},
         "the vertex code of pass 0 does not compile: line 1: '' :  syntax error"},
        {{"a/bad.shader.json", R"({"passes":[{"vertex":"void main() { gl_Position = vec4(1.0); }",
            "fragment":"out vec4 o; void main() { o = vec3(1.0); }"}]})"},
         "the fragment code of pass 0 does not compile: line 1: 'assign' :  cannot convert"},
        {{"a/bad.material.json", R"({"shader":"No/Such"})"}, "no shader \"No/Such\""},
        {{"a/bad.material.json", R"({"shader":"Unlit/Texture","properties":{"_MainTex":{"texture":"gone"}}})"},
         "no texture \"gone\""},
        {{"a/bad.ttf", "this is not a font"}, "not a font"},
        {{"a/bad.gltf", "{ not json"}, "not a glTF 2.0 model"},
        {{"a/bad.gltf", Triangle(20)}, "bad.gltf"},
        {{"a/bad.glb", "glTF\x02\0\0\0"}, "not a glTF 2.0 model"},
    };
    for (const auto& [file, why] : cases) {
        fs::remove_all(Project());
        // The output must be cleared too, otherwise a bundle left by an earlier build would make
        // the check at the end of the loop fail.
        fs::remove_all(Content());
        // A good file in the same bundle: the packer has something it could write, and must still
        // write nothing.
        Put("a/ok.txt", "kept");
        Put(file.first, file.second);
        try {
            KWPack::BuildAssetBundles(Project(), Content());
            ADD_FAILURE() << file.first << " was packed";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(why)) << file.first;
            // Whatever the reason, the message must also carry the file's name, so that someone
            // with a large project knows where to look.
            EXPECT_THAT(e.what(), HasSubstr(fs::path(file.first).filename().string()));
        }
        // Nothing is written when any file is wrong.
        EXPECT_FALSE(fs::exists(Content() / (AppConst::GetABName("a") + AppConst::ResExtName))) << file.first;
    }
}

} // namespace
