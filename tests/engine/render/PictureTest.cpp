/*
 * Runs picture tests on one headless graphics device, made at the first UseScreen call and shared
 * by later tests. A test calls UseScreen first and returns when it gives false. ExpectPicture then
 * renders, captures the screen and passes the picture to the comparison, whose text, if not empty,
 * becomes the failure.
 */
#include "PictureTest.h"

#include "engine/render/RenderTexture.h"

#include "PictureCompare.h"

#include <cstdlib>

namespace fs = std::filesystem;
using namespace Engine;

namespace {

// One headless device for the whole test program: making a context costs
// more than most picture tests.
std::unique_ptr<GraphicsDevice>* g_Kept = nullptr;
// Set before the attempt, so a machine without a device is asked only once; g_Why keeps the reason
// for later tests.
bool g_Tried = false;
std::string g_Why;

} // namespace

void PictureTest::SetUp()
{
    EngineTest::SetUp();
    RenderSettings::Reset();
}

void PictureTest::TearDown()
{
    EngineTest::TearDown();
    RenderSettings::Reset();
}

bool PictureTest::UseScreen(int width, int height)
{
    if (!g_Tried) {
        g_Tried = true;
        auto device = GraphicsDevice::CreateHeadless(width, height, g_Why);
        if (device)
            GraphicsDevice::SetCurrent(std::move(device));
    }
    if (GraphicsDevice::Current().IsNull()) {
        // With this variable set, a missing device fails the test instead of passing with a
        // warning.
        if (std::getenv("KW_REQUIRE_GPU"))
            ADD_FAILURE() << "no EGL device: " << g_Why;
        else
            GTEST_LOG_(WARNING) << "no EGL device, picture test skipped: " << g_Why;
        return false;
    }
    (void)g_Kept;
    Screen::SetResolution(width, height);
    // The device keeps the size of an earlier test unless it is told the new one.
    GraphicsDevice::Current().SetScreenSize(width, height);
    return true;
}

Color32 PictureTest::ScreenPixel(int x, int y)
{
    auto shot = Screen::Capture();
    return shot ? shot->GetPixel(x, y) : Color32(0, 0, 0, 0);
}

void PictureTest::ExpectPicture(const std::string& name)
{
    Graphics::RenderFrame();
    auto shot = Screen::Capture();
    // Returns from this function on failure, so the empty capture is not dereferenced below.
    ASSERT_TRUE(shot) << "the screen could not be read";
    ExpectPicture(name, *shot);
}

void PictureTest::ExpectPicture(const std::string& name, const Texture& actual)
{
    const std::string why =
        KWTest::ComparePicture(name, actual, fs::path(KW_SOURCE_DIR) / "tests/engine/data/render" / (name + ".png"),
                               fs::path(KW_BINARY_DIR) / "picture-failures", {channelTolerance, strayPixelFraction});
    if (!why.empty())
        ADD_FAILURE() << why;
}
