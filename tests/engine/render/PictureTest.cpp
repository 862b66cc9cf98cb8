#include "PictureTest.h"

#include "engine/render/RenderTexture.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace Engine;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One headless device for the whole test program: making a context costs
// more than most picture tests.
std::unique_ptr<GraphicsDevice>* g_Kept = nullptr;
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
        if (std::getenv("KW_REQUIRE_GPU"))
            ADD_FAILURE() << "no EGL device: " << g_Why;
        else
            GTEST_LOG_(WARNING) << "no EGL device, picture test skipped: " << g_Why;
        return false;
    }
    (void)g_Kept;
    Screen::SetResolution(width, height);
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
    ASSERT_TRUE(shot) << "the screen could not be read";
    ExpectPicture(name, *shot);
}

void PictureTest::ExpectPicture(const std::string& name, const Texture& actual)
{
    const fs::path reference = fs::path(KW_SOURCE_DIR) / "tests/engine/data/render" / (name + ".png");
    const fs::path failures = fs::path(KW_BINARY_DIR) / "picture-failures";
    const bool update = std::getenv("KW_UPDATE_PICTURES") != nullptr;
    std::string error;
    auto expected = fs::exists(reference) ? Texture::Decode(name, ReadAll(reference), &error) : nullptr;
    if (!expected) {
        if (update) {
            WriteAll(reference, actual.EncodeToPNG());
            GTEST_LOG_(WARNING) << "wrote the reference " << reference;
            return;
        }
        WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
        ADD_FAILURE() << "no reference picture " << reference << " (" << error << "); the actual one is in "
                      << failures;
        return;
    }
    if (expected->Width() != actual.Width() || expected->Height() != actual.Height()) {
        WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
        ADD_FAILURE() << name << ": the picture is " << actual.Width() << "x" << actual.Height()
                      << ", the reference " << expected->Width() << "x" << expected->Height();
        return;
    }
    Texture diff(name + ".diff", actual.Width(), actual.Height());
    int worst = 0;
    long stray = 0;
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x) {
            const Color32 a = actual.GetPixel(x, y), e = expected->GetPixel(x, y);
            const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
            worst = std::max(worst, d);
            if (d > channelTolerance)
                ++stray;
            // Differences in red on a dimmed copy of the reference.
            const std::uint8_t grey = std::uint8_t((e.r + e.g + e.b) / 12);
            diff.SetPixel(x, y, d > channelTolerance ? Color32(255, grey, grey, 255)
                                                     : Color32(grey, grey, grey, 255));
        }
    const long allowed = long(double(actual.Width()) * actual.Height() * strayPixelFraction);
    if (stray > allowed) {
        if (update) {
            WriteAll(reference, actual.EncodeToPNG());
            GTEST_LOG_(WARNING) << "rewrote the reference " << reference;
            return;
        }
        WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
        WriteAll(failures / (name + ".diff.png"), diff.EncodeToPNG());
        ADD_FAILURE() << name << ": " << stray << " pixels differ by more than " << channelTolerance
                      << " (worst " << worst << ", " << allowed << " allowed); see " << failures;
    }
}
