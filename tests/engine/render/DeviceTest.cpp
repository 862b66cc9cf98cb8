// The device's handles and state: checked on the null device, which every
// machine has, and on the GL device where there is one.
#include "PictureTest.h"

#include "engine/render/Device.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Engine;

namespace {

static_assert(!std::is_convertible_v<TextureHandle, BufferHandle>, "a texture handle is no buffer handle");
static_assert(!std::is_constructible_v<BufferHandle, TextureHandle>, "a texture handle is no buffer handle");
static_assert(!std::is_convertible_v<int, TextureHandle>, "a number is no handle");

// Every kind of handle: made, destroyed, its slot reused by another object
// of the kind. The old handle must resolve to nothing, and destroying it
// again must leave the new object alone.
void ExpectStaleHandlesRefused(GraphicsDevice& device)
{
    const Color32 white[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    TextureHandle t1 = device.CreateTexture(2, 2, white, false);
    ASSERT_TRUE(t1);
    device.DestroyTexture(t1);
    TextureHandle t2 = device.CreateTexture(2, 2, white, false);
    ASSERT_TRUE(t2);
    EXPECT_EQ(t1.index, t2.index) << "the freed slot is reused";
    EXPECT_FALSE(device.IsLive(t1));
    device.DestroyTexture(t1);
    EXPECT_TRUE(device.IsLive(t2));

    const float data[9] = {};
    BufferHandle b1 = device.CreateBuffer(BufferKind::Vertex, sizeof data, data, false);
    device.DestroyBuffer(b1);
    BufferHandle b2 = device.CreateBuffer(BufferKind::Vertex, sizeof data, data, false);
    EXPECT_FALSE(device.IsLive(b1));
    device.DestroyBuffer(b1);
    EXPECT_TRUE(device.IsLive(b2));

    VertexLayout layout;
    layout.Set(VertexAttribute::Position, 0, 12);
    VertexArrayHandle v1 = device.CreateVertexArray(b2, layout, {});
    ASSERT_TRUE(v1);
    device.DestroyVertexArray(v1);
    VertexArrayHandle v2 = device.CreateVertexArray(b2, layout, {});
    EXPECT_FALSE(device.IsLive(v1));
    EXPECT_TRUE(device.IsLive(v2));
    // A vertex array wants a vertex buffer, and no stale one.
    EXPECT_FALSE(device.CreateVertexArray(b1, layout, {}));

    TargetHandle r1 = device.CreateTarget(t2, {});
    ASSERT_TRUE(r1);
    device.DestroyTarget(r1);
    TargetHandle r2 = device.CreateTarget(t2, {});
    EXPECT_FALSE(device.IsLive(r1));
    EXPECT_TRUE(device.IsLive(r2));
    // A target of a destroyed texture is refused.
    EXPECT_FALSE(device.CreateTarget(t1, {}));

    device.DestroyTarget(r2);
    device.DestroyVertexArray(v2);
    device.DestroyBuffer(b2);
    device.DestroyTexture(t2);
    EXPECT_FALSE(device.IsLive(t2));
}

TEST(DeviceHandles, StaleHandlesAreRefusedOnTheNullDevice)
{
    auto device = GraphicsDevice::CreateNull(16, 16);
    ExpectStaleHandlesRefused(*device);
}

TEST(DeviceHandles, AHandleOfAnotherDeviceIsForeign)
{
    auto a = GraphicsDevice::CreateNull(16, 16);
    auto b = GraphicsDevice::CreateNull(16, 16);
    const Color32 red(255, 0, 0, 255);
    const TextureHandle onA = a->CreateTexture(1, 1, &red, false);
    const TextureHandle onB = b->CreateTexture(1, 1, &red, false);
    // Both devices' first texture: the same slot, not the same object.
    ASSERT_EQ(onA.index, onB.index);
    EXPECT_FALSE(b->IsLive(onA));
    b->DestroyTexture(onA);
    EXPECT_TRUE(b->IsLive(onB));
    EXPECT_FALSE(b->CreateTarget(onA, {}));
}

class DevicePicture : public PictureTest {};

TEST_F(DevicePicture, StaleAndForeignHandlesAreRefusedOnTheGlDevice)
{
    if (!UseScreen(16, 16))
        return;
    GraphicsDevice& gl = GraphicsDevice::Current();
    ExpectStaleHandlesRefused(gl);
    auto other = GraphicsDevice::CreateNull(16, 16);
    const Color32 red(255, 0, 0, 255);
    const TextureHandle foreign = other->CreateTexture(1, 1, &red, false);
    const TextureHandle own = gl.CreateTexture(1, 1, &red, false);
    EXPECT_FALSE(gl.IsLive(foreign));
    gl.DestroyTexture(foreign);
    EXPECT_TRUE(gl.IsLive(own));
    gl.DestroyTexture(own);
    gl.MakeCurrent();
}

TEST_F(DevicePicture, RedundantStateChangesAreFiltered)
{
    if (!UseScreen(16, 16))
        return;
    GraphicsDevice& device = GraphicsDevice::Current();
    RenderState alpha;
    alpha.blend = true;
    alpha.srcBlend = BlendFactor::SrcAlpha;
    alpha.dstBlend = BlendFactor::OneMinusSrcAlpha;
    alpha.zWrite = false;
    device.SetRenderState(RenderState{});
    const auto changes = [&](const RenderState& s) {
        const std::uint64_t before = device.Stats().stateChanges;
        device.SetRenderState(s);
        return device.Stats().stateChanges - before;
    };
    EXPECT_EQ(changes(RenderState{}), 0u);
    // Blend on, its factors, the depth mask: three calls, then none again.
    EXPECT_EQ(changes(alpha), 3u);
    EXPECT_EQ(changes(alpha), 0u);
    RenderState culled = alpha;
    culled.cull = CullMode::Front;
    EXPECT_EQ(changes(culled), 1u);
    RenderState flipped = culled;
    flipped.frontFace = FrontFace::CounterClockwise;
    EXPECT_EQ(changes(flipped), 1u);
    RenderState masked = flipped;
    masked.colorMask = COLOR_MASK_A;
    masked.stencil.enabled = true;
    masked.stencil.compare = CompareFunction::Equal;
    masked.stencil.reference = 1;
    // Stencil on, its function (its ops and mask are the context's), the
    // colour mask.
    EXPECT_EQ(changes(masked), 3u);
    EXPECT_EQ(changes(masked), 0u);
    device.SetRenderState(RenderState{});
}

} // namespace
