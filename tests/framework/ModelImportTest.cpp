// The packer's glTF import on crafted models: counts whose byte sizes wrap,
// node graphs that share children, external buffers past the size limit,
// zero normals and values past the float range; rigged models (Debian's
// simple_skin.gltf and the generated ones), bad rigs, materials and the
// glTF-Asset-Generator's primitive modes.
#include "TestModels.h"

#include "engine/anim/AnimationClip.h"
#include "engine/render/Mesh.h"
#include "tools/kwpack/ModelImport.h"
#include "util/Tools.h"

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Views the bytes as characters without copying them and gives their base64 text, which the models
// here paste after "base64," in a data URI.
std::string Base64(const std::vector<std::uint8_t>& bytes)
{
    return KWFramework::Tools::Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One triangle in the xy plane (positions, then normals), drawn by the nodes
// given.
struct Model {
    // Pasted into the JSON as bare digits, so a test can ask for a count no int would hold. It
    // goes to the POSITION accessor alone; the normals' count stays 3.
    std::string positionCount = "3";
    // The same normal is written for all three vertices.
    float normal[3] = {0, 0, 1};
    // Raw JSON arrays, pasted in unchecked: the node list here, and the scene's root indices in
    // sceneNodes. The mesh is drawn only where a node names mesh 0.
    std::string nodes = R"([{"mesh":0}])";
    std::string sceneNodes = "[0]";
    std::string bufferUri; // empty: the buffer inline

    // Builds the whole glTF text. Nothing in it is validated, since the tests rely on getting
    // malformed models through to the importer.
    std::string Json() const
    {
        // 3 vertices x 3 floats x 4 bytes is 36 bytes of positions, then 36 of normals. The two
        // buffer views below state the same offsets and lengths, so a change of layout has to be
        // made in both places.
        std::vector<std::uint8_t> buffer(72);
        const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        float normals[9];
        for (int v = 0; v < 3; ++v)
            std::memcpy(normals + 3 * v, normal, sizeof normal);
        std::memcpy(buffer.data(), positions, 36);
        std::memcpy(buffer.data() + 36, normals, 36);
        // With a bufferUri set, the bytes built above go unused and the file it names has to
        // supply them. The JSON still declares 72 bytes, whatever the size of that file.
        const std::string uri =
            bufferUri.empty() ? "data:application/octet-stream;base64," + Base64(buffer) : bufferUri;
        return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":)" + sceneNodes + R"(}],
            "nodes":)" + nodes + R"(,
            "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":)" + positionCount + R"(,"type":"VEC3"},
                         {"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}],
            "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36}],
            "buffers":[{"byteLength":72,"uri":")" + uri + R"("}]})";
    }
};

Model Count(std::string count)
{
    Model m;
    m.positionCount = std::move(count);
    return m;
}

Model Nodes(std::string nodes, std::string roots = "[0]")
{
    Model m;
    m.nodes = std::move(nodes);
    m.sceneNodes = std::move(roots);
    return m;
}

// Gives each test its own folder for the models it writes, and turns a refused import into text
// that can be compared.
class ModelImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test processes running side by side out of each
        // other's files. A folder left by an earlier process with the same id is removed first.
        folder = fs::temp_directory_path() /
                 ("kwmodel-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Write(const std::string& text, const std::string& name = "m.gltf")
    {
        const fs::path file = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the importer opens the file.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // The import's error, or "" when it succeeded.
    std::string ImportError(const Model& model)
    {
        try {
            // The model is written under the default name m.gltf, which is the name the tests look
            // for in the error.
            KWPack::ImportModel(Write(model.Json()), "m");
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    fs::path folder;
};

TEST_F(ModelImportTest, CraftedModelsAreRefusedNamingTheFile)
{
    // 60 nodes, each naming the next twice: 2^60 walks if shared children were followed.
    std::string chain = "[";
    // Node 0 becomes {"children":[1,1]}, node 1 {"children":[2,2]} and so on; node 59 ends the
    // chain with the mesh. The JSON stays tiny while the number of paths through it doubles at
    // each level.
    for (int i = 0; i < 60; ++i)
        chain += (i ? "," : "") + (i == 59 ? std::string(R"({"mesh":0})")
                                           : R"({"children":[)" + std::to_string(i + 1) + "," +
                                                 std::to_string(i + 1) + "]}");
    chain += "]";
    struct Case {
        const char* what;
        Model model;
        const char* error;
    };
    // Both counts give a small byte size in 64 bits: 6148914691236517206 x 12 is 4 x 2^64 + 8,
    // which wraps to 8, and 4611686018427387905 x 12 is 3 x 2^64 + 12, which wraps to 12. Either
    // would seem to fit the 36-byte view, so the importer has to notice the overflow and not just
    // compare the product.
    const Case cases[] = {
        // count x 12 bytes wraps to just under 2^64: the end lands inside the buffer.
        {"wrapping count", Count("6148914691236517206"), "past the end of its buffer"},
        {"huge count", Count("4611686018427387905"), "past the end of its buffer"},
        {"shared children", Nodes(chain), "more than one parent"},
        {"two parents",
         Nodes(R"([{"children":[2]},{"children":[2]},{"mesh":0}])", "[0,1]"),
         "more than one parent"},
        {"a root that is also a child", Nodes(R"([{"children":[1]},{"mesh":0}])", "[0,1]"),
         "more than one parent"},
        // Each scale is a float; the two together are not.
        {"positions past the float range",
         Nodes(R"([{"scale":[1e30,1e30,1e30],"children":[1]},{"mesh":0,"scale":[1e30,1e30,1e30]}])"),
         "past the float range"},
        {"a scale past the float range", Nodes(R"([{"mesh":0,"scale":[1e39,1,1]}])"), "past the float range"},
    };
    for (const auto& c : cases) {
        // A model that imports after all gives "", which contains neither the reason nor the file
        // name, so a missing refusal fails both checks.
        const std::string error = ImportError(c.model);
        EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        EXPECT_THAT(error, HasSubstr("m.gltf")) << c.what;
    }
}

TEST_F(ModelImportTest, ExternalBuffersAreMeasuredBeforeTheyAreRead)
{
    // A sparse file far past the limit: refused by its size, never read.
    const fs::path big = folder / "big.bin";
    // resize_file needs an existing file, so an empty one is made and closed first.
    std::ofstream(big, std::ios::binary).close();
    // One byte over, so the edge of the limit itself is tried. Widening before the addition keeps
    // the sum from overflowing the constant's own type.
    fs::resize_file(big, std::uintmax_t(KWPack::MAX_MODEL_BYTES) + 1);
    Model huge;
    // The URI is relative and is resolved against the model's folder. The JSON goes on declaring
    // 72 bytes, so the refusal has to come from the size of the file on disk.
    huge.bufferUri = "big.bin";
    const std::string error = ImportError(huge);
    EXPECT_THAT(error, HasSubstr("big.bin"));
    EXPECT_THAT(error, HasSubstr("larger than"));

    // A buffer file within the limit is read.
    Model small;
    small.bufferUri = "small.bin";
    std::vector<char> bytes(72);
    // Three positions followed by three +z normals, in the layout Json() describes: 18 floats, 72
    // bytes.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::memcpy(bytes.data(), positions, 72);
    std::ofstream(folder / "small.bin", std::ios::binary).write(bytes.data(), 72);
    EXPECT_EQ(ImportError(small), "");
}

TEST_F(ModelImportTest, ZeroNormalsGetTheFaceNormal)
{
    Model model;
    std::memset(model.normal, 0, sizeof model.normal);
    const auto imported = KWPack::ImportModel(Write(model.Json()), "m");
    ASSERT_EQ(imported.meshes.size(), 1u);
    const auto& mesh = imported.meshes[0].mesh;
    ASSERT_EQ(mesh->normals.size(), 3u);
    for (const auto& n : mesh->normals) {
        // Normalising a zero vector divides by zero and gives NaN, so finiteness is checked before
        // the direction. The expected normal comes from the triangle's edges: (1, 0, 0) x (0, 1,
        // 0) = (0, 0, 1).
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
        // The glTF front (+z) stays +z after the mirror of x.
        EXPECT_NEAR(n.z, 1.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(n.x, n.y), 0.0f, 1e-5f);
    }
    // What the packer wrote, the client reads back.
    std::string why;
    EXPECT_TRUE(Engine::Mesh::Parse(mesh->Serialize(), "m", &why)) << why;
}

// ---- rigged models, materials and primitive modes ----

// The template's object at a path of names below its root ("" the root).
const nlohmann::json* ObjectAt(const nlohmann::json& root, const std::string& path)
{
    const nlohmann::json* at = &root;
    std::size_t start = 0;
    while (start < path.size()) {
        // The last name has no slash after it: find gives npos and min turns that into the path's
        // length. For "node0/node1" the names are cut at 5 and 11, and start then becomes 12, past
        // the end, which ends the loop.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        const nlohmann::json* next = nullptr;
        if (at->contains("children"))
            for (const auto& c : (*at)["children"])
                if (c["name"] == name)
                    next = &c;
        if (!next)
            return nullptr;
        at = next;
        start = slash + 1;
    }
    return at;
}

// Returns the first component of the type, or null when there is none or the object has no
// component list. The pointer is into object.
const nlohmann::json* ComponentOf(const nlohmann::json& object, const std::string& type)
{
    if (object.contains("components"))
        for (const auto& c : object["components"])
            if (c["type"] == type)
                return &c;
    return nullptr;
}

// Throws for an unknown name, so callers get a plain reference and GoogleTest reports the
// exception as a failure. The reference is good only while the imported model lives.
const Engine::Mesh& MeshNamed(const KWPack::ImportedModel& m, const std::string& name)
{
    for (const auto& mesh : m.meshes)
        if (mesh.name == name)
            return *mesh.mesh;
    throw std::runtime_error("no mesh " + name);
}

TEST_F(ModelImportTest, DebianSimpleSkinKeepsJointOrderBindPosesAndKeys)
{
    const fs::path file = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
    if (!fs::exists(file))
        GTEST_SKIP() << file << " is missing (scripts/setup.sh installs assimp-testmodels)";
    const auto model = KWPack::ImportModel(file, "skin");
    const auto root = nlohmann::json::parse(model.templateJson);
    // Node 0 (the skinned mesh) holds joints 1 and 2 below it, unnamed.
    const auto* meshObject = ObjectAt(root, "node0");
    ASSERT_TRUE(meshObject);
    const auto* smr = ComponentOf(*meshObject, "SkinnedMeshRenderer");
    ASSERT_TRUE(smr) << model.templateJson;
    // Bones are stored as paths from the template's root, in the order of the skin's joint list.
    // That order matters because the vertices' bone indices and the mesh's bind poses count by it.
    EXPECT_EQ((*smr)["fields"]["bones"], nlohmann::json({"node0/node1", "node0/node1/node2"}));
    EXPECT_EQ((*smr)["fields"]["rootBone"], "node0/node1");
    EXPECT_EQ(ObjectAt(root, "node0/node1")->at("position"), nlohmann::json({0.0, 1.0, 0.0}));

    // The renderer refers to its mesh by name, so this lookup also shows that the template and the
    // mesh list agree.
    const Engine::Mesh& mesh = MeshNamed(model, (*smr)["fields"]["sharedMesh"]);
    // One bind pose per bone. The comparison below can be exact, since 0.5 and 1 have no rounding
    // as floats and mirroring only changes a sign.
    ASSERT_EQ(mesh.bindposes.size(), 2u);
    // The file's inverse bind matrices translate by (-0.5, -1, 0); mirrored, x turns.
    for (const auto& m : mesh.bindposes)
        EXPECT_EQ(m, glm::translate(Engine::Matrix4x4(1.0f), Engine::Vector3(0.5f, -1.0f, 0.0f)));
    ASSERT_EQ(mesh.boneWeights.size(), mesh.vertices.size());
    for (const auto& w : mesh.boneWeights)
        EXPECT_NEAR(w.weights[0] + w.weights[1] + w.weights[2] + w.weights[3], 1.0f, 1e-6f);

    // One clip of one rotation curve on the upper joint, 12 keys over 5.5 s.
    ASSERT_EQ(model.clips.size(), 1u);
    const auto& clip = *model.clips[0];
    ASSERT_EQ(clip.curves.size(), 1u);
    EXPECT_EQ(clip.curves[0].path, "node0/node1/node2");
    EXPECT_EQ(clip.curves[0].keyCount, 12u);
    EXPECT_FLOAT_EQ(clip.length, 5.5f);
    const auto* animation = ComponentOf(root, "Animation");
    ASSERT_TRUE(animation);
    // The template's root plays the clip, which it names by the clip's own Name().
    EXPECT_EQ((*animation)["fields"]["clip"], clip.Name());
    // Its keys about z (mirrored: z turns the other way): at a key, halfway
    // between two, and between two equal keys.
    const Engine::Quaternion k0(1, 0, 0, 0), k1(0.924f, 0, 0, -0.383f), k2(0.707f, 0, 0, -0.707f);
    const struct {
        float t;
        Engine::Quaternion expected;
    } keys[] = {{0.5f, k1}, {0.25f, glm::slerp(k0, k1, 0.5f)}, {1.25f, k2}, {5.5f, k0}};
    for (const auto& k : keys) {
        const Engine::Quaternion q = Engine::SampleRotation(clip, clip.curves[0], k.t);
        // q and -q are the same rotation, so the sign of the dot product is dropped; a magnitude
        // of 1 means the two rotations agree.
        EXPECT_NEAR(std::abs(glm::dot(q, glm::normalize(k.expected))), 1.0f, 1e-4f) << k.t;
    }
}

TEST_F(ModelImportTest, GeneratedPartKeepsItsBonesInJointOrderAndNormalisesWeights)
{
    TestModels::Model part;
    part.name = "Skirt";
    part.skinBones = {"Hips", "SkirtBack"};
    // The extra bone hangs from Hips at an offset of (0, -0.1, -0.1). With its world place at (0,
    // 0.9, -0.1), as the bind pose check below has it, Hips stands at height 1.
    part.extraBones = {{"SkirtBack", "Hips", 0, -0.1f, -0.1f}};
    part.unnormalisedWeights = true;
    const auto model = KWPack::ImportModel(TestModels::Write(folder, part), "skirt");
    const auto root = nlohmann::json::parse(model.templateJson);
    const auto* smr = ComponentOf(*ObjectAt(root, "SkirtMesh"), "SkinnedMeshRenderer");
    ASSERT_TRUE(smr);
    // The extra bone comes last although its parent is first: the list follows the skin's joints,
    // not a walk of the tree. SkirtBack is therefore bone 7 and Hips bone 0, the indices used
    // below.
    nlohmann::json bones = nlohmann::json::array();
    for (const char* b : {"Hips", "Hips/Spine", "Hips/Spine/Chest", "Hips/Spine/Chest/Neck",
                          "Hips/Spine/Chest/Neck/Head", "Hips/Spine/Chest/LeftArm", "Hips/Spine/Chest/RightArm",
                          "Hips/SkirtBack"})
        bones.push_back(std::string("Armature/") + b);
    EXPECT_EQ((*smr)["fields"]["bones"], bones);
    EXPECT_EQ((*smr)["fields"]["rootBone"], "Armature/Hips");
    const Engine::Mesh& mesh = MeshNamed(model, (*smr)["fields"]["sharedMesh"]);
    // 0.5 and 0.25 made to sum to one; the extra bone's box leans on it and on Hips.
    ASSERT_EQ(mesh.boneWeights.size(), 16u);
    // Vertex 8 belongs to the extra bone's box. Its weights sum to 0.75, so they become 0.5 / 0.75
    // = 2/3 on bone 7 and 0.25 / 0.75 = 1/3 on bone 0.
    const auto& w = mesh.boneWeights[8];
    EXPECT_NEAR(w.weights[0], 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(w.weights[1], 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(w.indices[0], 7);
    EXPECT_EQ(w.indices[1], 0);
    // SkirtBack's bind pose undoes its world place (0, 0.9, -0.1), x mirrored.
    const Engine::Matrix4x4 skirt = glm::translate(Engine::Matrix4x4(1.0f), Engine::Vector3(0, -0.9f, 0.1f));
    // glm matrices are indexed by column, then row. The elements are compared with a tolerance
    // because 0.9 and 0.1 are not exact as floats.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(mesh.bindposes[7][c][r], skirt[c][r], 1e-6f);

    // The clip's three channels keep their interpolation; the spline at 0.25
    // is the Hermite of its keys (x mirrored): x from 0 to 0.1 with slopes
    // 0.4 and 0 over half a second.
    ASSERT_EQ(model.clips.size(), 1u);
    const auto& clip = *model.clips[0];
    EXPECT_EQ(clip.name, "wave");
    ASSERT_EQ(clip.curves.size(), 3u);
    EXPECT_EQ(clip.curves[0].interpolation, Engine::Interpolation::Linear);
    EXPECT_EQ(clip.curves[1].interpolation, Engine::Interpolation::Step);
    EXPECT_EQ(clip.curves[2].interpolation, Engine::Interpolation::CubicSpline);
    // s is the time within the segment, 0.25 / 0.5. The first term is 0.125 x 0.5 x 0.4 = 0.025
    // and the second 0.5 x 0.1 = 0.05, so x is 0.075, and -0.075 once mirrored. The other two
    // Hermite terms drop out, as the start value and the end slope are 0.
    const float s = 0.5f, dt = 0.5f;
    const float expected = (s * s * s - 2 * s * s + s) * dt * 0.4f + (-2 * s * s * s + 3 * s * s) * 0.1f;
    EXPECT_NEAR(Engine::SampleVector3(clip, clip.curves[2], 0.25f).x, -expected, 1e-6f);
    // A step curve gives back a key's value without blending, so it can be compared exactly.
    EXPECT_EQ(Engine::SampleVector3(clip, clip.curves[1], 0.99f), Engine::Vector3(-0.2f, 0.3f, 0));
}

TEST_F(ModelImportTest, BadRigsAreRefusedNamingTheModel)
{
    using nlohmann::json;
    const json body = json::parse(TestModels::Gltf(TestModels::Model{}));
    // Each case gets its own copy of the working body with one change made to it, so a refusal is
    // due to that change and no case affects the next.
    auto with = [&](auto change) {
        json j = body;
        change(j);
        return j.dump();
    };
    std::string manyJoints;
    // The case with the joint list cut to two also drops the inverse bind matrices, which leaves
    // the vertices' joint indices as what is out of step. The cycle expects the same message as a
    // shared child: closing the loop gives a node a second way in.
    const struct {
        const char* what;
        std::string gltf;
        const char* error;
    } cases[] = {
        {"a skin that does not exist", with([](json& j) { j["nodes"][1]["skin"] = 3; }), "skin index is out of range"},
        {"a joint outside the skeleton", with([](json& j) { j["skins"][0]["joints"][2] = 99; }),
         "not a node of the scene's skeleton"},
        {"a vertex naming a joint past the skin's",
         with([](json& j) { j["skins"][0]["joints"] = json::array({2, 3}); j["skins"][0].erase("inverseBindMatrices"); }),
         "names joint"},
        {"more bones than a skinned mesh may have",
         with([](json& j) {
             // The 300 new joints pass the limit of 256 whatever number the body had. Each is also
             // made a child of node 0, since a joint outside the scene would be refused for that
             // instead.
             for (int i = 0; i < 300; ++i) {
                 j["nodes"].push_back({{"name", "extra" + std::to_string(i)}});
                 // Taken after the push, so size - 1 is the index of the node just added.
                 j["nodes"][0]["children"].push_back(int(j["nodes"].size()) - 1);
                 j["skins"][0]["joints"].push_back(int(j["nodes"].size()) - 1);
             }
         }),
         "more than the 256 bones"},
        {"a clip naming a node that does not exist",
         with([](json& j) { j["animations"][0]["channels"][0]["target"]["node"] = 500; }),
         "animates a node that does not exist"},
        {"a cycle", with([](json& j) { j["nodes"][2]["children"].push_back(0); }), "more than one parent"},
        {"a 64,000-deep chain",
         with([](json& j) {
             // Each added node names the one after it: the first has children [first + 1]. The
             // last would name a node past the end, so its children are erased, and the chain is
             // listed as a scene root so that it belongs to the scene. A walk recursing once per
             // level would go 64,000 calls deep.
             const int first = int(j["nodes"].size());
             for (int i = 0; i < 64000; ++i)
                 j["nodes"].push_back({{"name", "n"}, {"children", {first + i + 1}}});
             j["nodes"].back().erase("children");
             j["scenes"][0]["nodes"].push_back(first);
         }),
         "nested deeper than 64"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that one case's error can't stand in for the next. Only
        // runtime_error is caught: an exception of the JSON library's own is not one, so it would
        // escape and fail the test.
        std::string error;
        try {
            KWPack::ImportModel(Write(c.gltf, "hero.gltf"), "hero");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        EXPECT_THAT(error, HasSubstr("hero.gltf")) << c.what;
    }
}

TEST_F(ModelImportTest, MaterialsMapTheirColoursModesSamplersAndTextureSets)
{
    using nlohmann::json;
    // The generated body with two texture sets, (0, 0) and (1, 0) at every
    // vertex, drawn with the material given.
    auto square = [&](const json& material, bool withSampler) {
        TestModels::Model m;
        m.animation = false;
        json j = json::parse(TestModels::Gltf(m));
        j["materials"][0] = material;
        // Every attribute of a glTF primitive must have the same count, so the texture sets take
        // theirs from the body's first accessor.
        const std::size_t vertices = j["accessors"][0]["count"];
        // Two sets of two floats per vertex, one whole set after the other. The zero fill already
        // makes set 0 (0, 0) everywhere.
        std::vector<std::uint8_t> uvs(vertices * 16, 0);
        for (std::size_t v = 0; v < vertices; ++v) {
            const float one = 1.0f;
            // Writes only u of set 1; v stays 0. With 8 vertices set 1 would start at byte 64, and
            // vertex 2 would have its u at byte 80.
            std::memcpy(uvs.data() + vertices * 8 + v * 8, &one, 4);
        }
        // Becomes buffer 1, which the new views name: the generated body has its own data in
        // buffer 0.
        j["buffers"].push_back({{"byteLength", uvs.size()}, {"uri", "data:application/octet-stream;base64," + Base64(uvs)}});
        for (int set = 0; set < 2; ++set) {
            j["bufferViews"].push_back({{"buffer", 1}, {"byteOffset", set * vertices * 8}, {"byteLength", vertices * 8}});
            // The view was pushed just before, so its index is size - 1; the attribute below finds
            // its accessor the same way.
            j["accessors"].push_back({{"bufferView", j["bufferViews"].size() - 1}, {"componentType", 5126},
                                      {"count", vertices}, {"type", "VEC2"}});
            j["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_" + std::to_string(set)] = j["accessors"].size() - 1;
        }
        // The red 1x1 PNG as the texture, with a sampler or without.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00,
            0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01,
            0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
            0x82};
        // From the inside out the braces are a key with its value, an object holding that pair,
        // and an array holding that object. With one pair fewer this would be an object, not a
        // list of images.
        j["images"] = {{{"uri", "data:image/png;base64," +
                                    Base64(std::vector<std::uint8_t>(png, png + sizeof png))}}};
        j["textures"] = {{{"source", 0}}};
        if (withSampler) {
            // These settings are expected to come out below as Clamp, Point and mipmaps on.
            j["samplers"] = {{{"magFilter", 9728}, {"minFilter", 9987}, {"wrapS", 33071}, {"wrapT", 33071}}};
            j["textures"][0]["sampler"] = 0;
        }
        return KWPack::ImportModel(Write(j.dump(), "look.gltf"), "look");
    };
    const auto plain = square({{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.0, 1.0, 0.25}}}},
                               {"emissiveFactor", {0.5, 0.5, 0.5}}},
                              false);
    ASSERT_EQ(plain.materials.size(), 1u);
    const json m = json::parse(plain.materials[0].json);
    EXPECT_EQ(m["shader"], "Model/Lit");
    // Linear 0.5 is 0.7354 once gamma-encoded; alpha stays as it is.
    EXPECT_NEAR(m["properties"]["_Color"][0].get<double>(), 0.7354, 1e-4);
    EXPECT_EQ(m["properties"]["_Color"][1].get<double>(), 0.0);
    EXPECT_EQ(m["properties"]["_Color"][3].get<double>(), 0.25);
    EXPECT_NEAR(m["properties"]["_EmissionColor"][2].get<double>(), 0.7354, 1e-4);

    // The alpha mode picks the shader's base name and doubleSided adds a suffix, so the two
    // combine, as the BLEND case shows.
    const struct {
        json material;
        const char* shader;
    } modes[] = {
        {{{"alphaMode", "MASK"}, {"alphaCutoff", 0.3}}, "Model/Lit Cutout"},
        {{{"alphaMode", "BLEND"}, {"doubleSided", true}}, "Model/Lit Transparent Double-Sided"},
        {{{"doubleSided", true}}, "Model/Lit Double-Sided"},
    };
    for (const auto& mode : modes) {
        const auto imported = square(mode.material, false);
        const json j = json::parse(imported.materials[0].json);
        EXPECT_EQ(j["shader"], mode.shader);
        // Compared exactly as a double: a cutoff that had passed through a float would come back
        // as about 0.30000001.
        if (mode.material.contains("alphaCutoff"))
            EXPECT_EQ(j["properties"]["_Cutoff"], 0.3);
    }

    // The texture reads the second set: that set becomes the mesh's first
    // (v turned over: glTF counts it from the top).
    EXPECT_EQ(plain.meshes[0].mesh->uv[0], Engine::Vector2(0, 1));
    // The sets trade places and neither is lost: (1, 0) becomes the first as (1, 1) and (0, 0) the
    // second as (0, 1).
    const auto textured = square({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"texCoord", 1}}}}}}, true);
    EXPECT_EQ(textured.meshes[0].mesh->uv[0], Engine::Vector2(1, 1));
    EXPECT_EQ(textured.meshes[0].mesh->uv2[0], Engine::Vector2(0, 1));
    ASSERT_EQ(textured.images.size(), 1u);
    EXPECT_EQ(textured.images[0].settings.wrapMode, Engine::WrapMode::Clamp);
    EXPECT_EQ(textured.images[0].settings.filterMode, Engine::FilterMode::Point);
    EXPECT_TRUE(textured.images[0].settings.mipmaps);
    // The material refers to its texture by the name of the imported image, so the two have to
    // match.
    EXPECT_EQ(json::parse(textured.materials[0].json)["properties"]["_MainTex"]["texture"], textured.images[0].name);
}

TEST_F(ModelImportTest, AssetGeneratorPrimitiveModesGiveTheSameSquare)
{
    // Hides the fixture's folder: these models are read where they are installed and nothing is
    // written.
    const fs::path folder = "/usr/share/assimp/models/glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode";
    if (!fs::exists(folder))
        GTEST_SKIP() << folder << " is missing (scripts/setup.sh installs assimp-testmodels)";
    // Strips, fans and triangle lists, with and without indices: two
    // triangles covering the unit square, each facing the glTF front (+z).
    for (const char* n : {"04", "05", "06", "11", "12", "13", "14", "15"}) {
        const auto model = KWPack::ImportModel(folder / (std::string("Mesh_PrimitiveMode_") + n + ".gltf"), "mode");
        ASSERT_EQ(model.meshes.size(), 1u) << n;
        const Engine::Mesh& mesh = *model.meshes[0].mesh;
        ASSERT_EQ(mesh.SubMeshCount(), 1) << n;
        const auto& tris = mesh.subMeshes[0];
        // Strips and fans are unrolled into separate triangles: 4 vertices give 4 - 2 = 2
        // triangles, or 6 indices, the same as a plain list.
        ASSERT_EQ(tris.size(), 6u) << n;
        float area = 0;
        for (std::size_t t = 0; t < tris.size(); t += 3) {
            const auto& a = mesh.vertices[tris[t]];
            // Clockwise fronts in the engine's left-handed world: this cross points out of the front.
            const Engine::Vector3 face = glm::cross(mesh.vertices[tris[t + 1]] - a, mesh.vertices[tris[t + 2]] - a);
            // Checked for each triangle, because every second triangle of a strip has its order
            // reversed and would face away if that were not undone.
            EXPECT_GT(face.z, 0.0f) << n << " triangle " << t / 3;
            // The cross product's length is twice the triangle's area, so two halves of the unit
            // square add up to 0.5 + 0.5 = 1.
            area += glm::length(face) / 2;
        }
        EXPECT_NEAR(area, 1.0f, 1e-5f) << n;
        // No material: the documented default, not the error shader.
        ASSERT_EQ(model.materials.size(), 1u) << n;
        EXPECT_EQ(nlohmann::json::parse(model.materials[0].json)["shader"], "Model/Lit") << n;
    }
    // Points and lines are left out with a warning, not refused.
    const auto points = KWPack::ImportModel(folder / "Mesh_PrimitiveMode_00.gltf", "points");
    EXPECT_THAT(points.warnings, ::testing::Contains(HasSubstr("points and lines are left out")));
}

} // namespace
