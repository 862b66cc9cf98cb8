/*
 * Builds a small UIDrawList by hand and checks how it groups triangles into runs: rectangles share
 * a run until the clip changes, and a run records its vertex range, clip and canvas-space bounds.
 */
#include "engine/core/Matrix.h"
#include "engine/render/UIDraw.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

using namespace Engine;

namespace {

TEST(UIDrawList, RunsFollowStateAndClipAndCarryCanvasBounds)
{
    UIDrawList list;
    const Color32 white{255, 255, 255, 255};

    list.SetTransform(glm::translate(Matrix4x4(1.0f), Vector3(10, 20, 0)));
    list.AddRect({0, 0, 4, 2}, {0, 0, 1, 1}, white);
    list.AddRect({-4, -2, 4, 2}, {0, 0, 1, 1}, white); // same state: same run
    list.SetClip(Rect{0, 0, 5, 5});
    list.AddRect({0, 0, 1, 1}, {0, 0, 1, 1}, white); // new clip: new run
    UIVertex two[2] = {};
    list.AddTriangles(two); // less than a triangle: ignored

    ASSERT_EQ(list.Runs().size(), 2u);
    const auto& first = list.Runs()[0];
    EXPECT_EQ(first.first, 0u);
    // Two rectangles of two triangles each give 2 x 2 x 3 = 12 vertices.
    EXPECT_EQ(first.count, 12u);
    EXPECT_FALSE(first.clip.has_value());
    // Moved by (10, 20), the rectangles cover x 10..14, y 20..22 and x 6..10, y 18..20; the bounds
    // are their union.
    EXPECT_EQ(first.bounds, Rect::MinMax(6, 18, 14, 22));
    EXPECT_EQ(list.Runs()[1].first, 12u);
    EXPECT_EQ(*list.Runs()[1].clip, (Rect{0, 0, 5, 5}));
    // Vertices are stored in canvas space, corners as two triangles.
    EXPECT_EQ(list.Vertices()[0].position, Vector3(10, 20, 0));
    EXPECT_EQ(list.Vertices()[2].position, Vector3(14, 22, 0));
    EXPECT_EQ(list.Vertices()[2].uv, Vector2(1, 1));

    list.Clear();
    EXPECT_TRUE(list.Runs().empty());
    EXPECT_TRUE(list.Vertices().empty());
}

} // namespace
