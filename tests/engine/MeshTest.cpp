// The mesh format's reader and the checks every mesh passes before it is
// drawn or packed.
#include "engine/render/Mesh.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

using namespace Engine;
using ::testing::HasSubstr;

namespace {

// Gives each case a new mesh, so the damage done by one can't reach the next. It is whole as it
// stands: three finite vertices, indices 0 to 2 that stay below the vertex count, and neither
// weights nor bind poses.
std::shared_ptr<Mesh> Triangle()
{
    auto mesh = std::make_shared<Mesh>("tri");
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->subMeshes = {{0, 1, 2}};
    return mesh;
}

TEST(MeshTest, BrokenMeshesAreRefusedAsTheyAreReadAndBeforeTheyAreDrawn)
{
    const std::pair<const char*, std::function<void(Mesh&)>> cases[] = {
        {"bone weights without bind poses", [](Mesh& m) { m.boneWeights.resize(3); }},
        {"the bone index 2 is past the 1 bind poses",
         [](Mesh& m) {
             m.boneWeights.resize(3);
             // One bind pose makes 0 the only legal bone index, so 2 is out of range. The three
             // weight entries match the three vertices, which leaves the index as the fault to
             // report.
             m.boneWeights[1].indices = {0, 2, 0, 0};
             m.bindposes = {Matrix4x4(1.0f)};
         }},
        {"not a finite number", [](Mesh& m) { m.normals.assign(3, Vector3(0, 0, std::nanf(""))); }},
        {"not a finite number", [](Mesh& m) { m.vertices[2].y = INFINITY; }},
    };
    for (const auto& [why, damage] : cases) {
        auto mesh = Triangle();
        damage(*mesh);
        std::string error;
        EXPECT_FALSE(mesh->Validate(&error)) << why;
        EXPECT_THAT(error, HasSubstr(why));
        // The file written from it is refused by the reader.
        EXPECT_FALSE(Mesh::Parse(mesh->Serialize(), "tri", &error)) << why;
    }
    // A whole skinned mesh reads back.
    auto skinned = Triangle();
    skinned->boneWeights.resize(3);
    skinned->boneWeights[2].indices = {1, 0, 0, 0};
    // With two bind poses the highest legal bone index is 1, the one used here.
    skinned->boneWeights[2].weights = {1, 0, 0, 0};
    skinned->bindposes = {Matrix4x4(1.0f), Matrix4x4(2.0f)};
    std::string error;
    auto back = Mesh::Parse(skinned->Serialize(), "tri", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->boneWeights[2].indices[0], 1);
}

} // namespace
