// The packer's glTF import on crafted models: counts whose byte sizes wrap,
// node graphs that share children, external buffers past the size limit,
// zero normals and values past the float range.
#include "engine/render/Mesh.h"
#include "tools/kwpack/ModelImport.h"
#include "util/Tools.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string Base64(const std::vector<std::uint8_t>& bytes)
{
    return KWFramework::Tools::Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One triangle in the xy plane (positions, then normals), drawn by the nodes
// given.
struct Model {
    std::string positionCount = "3";
    float normal[3] = {0, 0, 1};
    std::string nodes = R"([{"mesh":0}])";
    std::string sceneNodes = "[0]";
    std::string bufferUri; // empty: the buffer inline

    std::string Json() const
    {
        std::vector<std::uint8_t> buffer(72);
        const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        float normals[9];
        for (int v = 0; v < 3; ++v)
            std::memcpy(normals + 3 * v, normal, sizeof normal);
        std::memcpy(buffer.data(), positions, 36);
        std::memcpy(buffer.data() + 36, normals, 36);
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

class ModelImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // The import's error, or "" when it succeeded.
    std::string ImportError(const Model& model)
    {
        try {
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
        const std::string error = ImportError(c.model);
        EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        EXPECT_THAT(error, HasSubstr("m.gltf")) << c.what;
    }
}

TEST_F(ModelImportTest, ExternalBuffersAreMeasuredBeforeTheyAreRead)
{
    // A sparse file far past the limit: refused by its size, never read.
    const fs::path big = folder / "big.bin";
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, std::uintmax_t(KWPack::MAX_MODEL_BYTES) + 1);
    Model huge;
    huge.bufferUri = "big.bin";
    const std::string error = ImportError(huge);
    EXPECT_THAT(error, HasSubstr("big.bin"));
    EXPECT_THAT(error, HasSubstr("larger than"));

    // A buffer file within the limit is read.
    Model small;
    small.bufferUri = "small.bin";
    std::vector<char> bytes(72);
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
    ASSERT_EQ(imported.mesh->normals.size(), 3u);
    for (const auto& n : imported.mesh->normals) {
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
        // The glTF front (+z) stays +z after the mirror of x.
        EXPECT_NEAR(n.z, 1.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(n.x, n.y), 0.0f, 1e-5f);
    }
    // What the packer wrote, the client reads back.
    std::string why;
    EXPECT_TRUE(Engine::Mesh::Parse(imported.mesh->Serialize(), "m", &why)) << why;
}

} // namespace
