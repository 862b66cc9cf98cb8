// The share picture's size, watermark corners and file name, and a folder
// that cannot take it; template light maps.
#include "RenderFixture.h"

#include "engine/io/Application.h"
#include "render/PrefabLightmapData.h"
#include "render/ShareCamera.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Engine;
using namespace KWFramework;
namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own. The static picture folder and the Application settings
// outlive a test, so TearDown resets both before the next one runs.
class ShareCameraTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The process id keeps parallel runs apart, and the test's name keeps the tests of one
        // process apart.
        dir = fs::temp_directory_path() / ("kw-share-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover folder under a reused process id would add to the counts from Files(), so it
        // goes first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        ShareCamera::pictureFolder.clear();
        Application::Reset();
        fs::remove_all(dir);
        RenderTest::TearDown();
    }
    // A watermark: opaque colour with a semi-transparent rim.
    static std::shared_ptr<Texture> Mark(int w, int h, Color32 c)
    {
        std::vector<Color32> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The rim is one texel wide with alpha 128, so a 40x20 mark is opaque only in
                // columns 1 to 38 and rows 1 to 18.
                const bool rim = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                pixels.push_back(Color32(c.r, c.g, c.b, rim ? 128 : 255));
            }
        return std::make_shared<Texture>("mark", w, h, std::move(pixels));
    }
    // Searches subfolders too, so a temporary file or one that lands in the wrong place still
    // counts. The order is unspecified; the tests index the result only when it has one entry.
    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                out.push_back(e.path());
        return out;
    }
    fs::path dir;
};

TEST_F(ShareCameraTest, FileNamesAreWindowsFileTimesAfterQV)
{
    // Nanoseconds since 1970 become 100 ns ticks since 1601. The first number is the gap between
    // the two epochs; one second, 1'000'000'000 ns, adds 10'000'000 ticks.
    EXPECT_EQ(ShareCamera::FileNameAt(0), "QV116444736000000000");
    EXPECT_EQ(ShareCamera::FileNameAt(1'000'000'000), "QV116444736010000000");
    // Within one 100 ns tick two pictures get one name (the second overwrites).
    EXPECT_EQ(ShareCamera::FileNameAt(1'798'000'000'123'456'700), ShareCamera::FileNameAt(1'798'000'000'123'456'799));
}

TEST_F(ShareCameraTest, WatermarksGoToTheirCornersWithoutTheirSemiTransparentTexels)
{
    // Opaque black, so a texel that was left alone can be told from a red or blue one.
    Texture picture("picture", ShareCamera::WIDTH, ShareCamera::HEIGHT,
                    std::vector<Color32>(std::size_t(ShareCamera::WIDTH) * ShareCamera::HEIGHT, Color32(0, 0, 0, 255)));
    auto top = Mark(40, 20, {255, 0, 0, 255});
    auto bottom = Mark(30, 10, {0, 0, 255, 255});
    // The position is where the mark's lower-left texel goes: y is 2048 - 20 = 2028 here, and x is
    // 1152 - 30 = 1122 for the other mark.
    ShareCamera::Stamp(picture, *top, 0, ShareCamera::HEIGHT - top->Height());
    ShareCamera::Stamp(picture, *bottom, ShareCamera::WIDTH - bottom->Width(), 0);
    // Top-left: rows 2028 to 2047 (row 0 is the bottom), columns 0 to 39.
    EXPECT_EQ(picture.GetPixel(1, 2046), Color32(255, 0, 0, 255));
    EXPECT_EQ(picture.GetPixel(38, 2029), Color32(255, 0, 0, 255));
    EXPECT_EQ(picture.GetPixel(0, 2047), Color32(0, 0, 0, 255)); // its rim: not stamped
    // Column 40 and row 2027 are the first ones beyond the mark, which catches a stamp that is one
    // texel off.
    EXPECT_EQ(picture.GetPixel(40, 2040), Color32(0, 0, 0, 255));
    EXPECT_EQ(picture.GetPixel(10, 2027), Color32(0, 0, 0, 255));
    // Bottom-right: columns 1122 to 1151, rows 0 to 9.
    EXPECT_EQ(picture.GetPixel(1123, 1), Color32(0, 0, 255, 255));
    EXPECT_EQ(picture.GetPixel(1150, 8), Color32(0, 0, 255, 255));
    EXPECT_EQ(picture.GetPixel(1151, 0), Color32(0, 0, 0, 255));
    EXPECT_EQ(picture.GetPixel(1121, 5), Color32(0, 0, 0, 255));
}

TEST_F(ShareCameraTest, SharedPictureIsWrittenWholeOrNotAtAll)
{
    Texture picture("p", 4, 4, std::vector<Color32>(16, Color32(10, 20, 30, 255)));
    ShareCamera share;
    // SetUp made only the parent, so Share has to make this folder itself.
    ShareCamera::pictureFolder = (dir / "Pictures").string();
    ASSERT_TRUE(share.Share("QV1", picture));
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u); // no temporary left beside it
    EXPECT_EQ(files[0], dir / "Pictures" / "QV1.png");
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Decoding the file again shows that its contents are complete, not just that the name exists.
    auto back = Texture::Decode("back", bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixel(3, 3), Color32(10, 20, 30, 255));

    // A folder that is a file, a name that climbs out: errors, nothing written.
    std::ofstream(dir / "blocked") << "x";
    ShareCamera::pictureFolder = (dir / "blocked").string();
    EXPECT_FALSE(share.Share("QV2", picture));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "cannot be written"));
    ShareCamera::pictureFolder = (dir / "Pictures").string();
    // This would resolve to QV3.png beside Pictures, where the count below would pick it up.
    EXPECT_FALSE(share.Share("../QV3", picture));
    EXPECT_EQ(Files().size(), 2u); // QV1.png and the blocking file

    // On the phone the camera folder must exist: it is not made.
    ShareCamera::pictureFolder.clear();
    Application::SetPlatform(Platform::AndroidPlayer);
    // Four steps up from Android/data/app/files lead back to dir, so the camera folder is
    // dir/DCIM/Camera.
    Application::SetPersistentDataPath((dir / "Android/data/app/files").string());
    EXPECT_EQ(ShareCamera::PictureFolder(), (dir / "Android/data/app/files").string() + "/../../../../DCIM/Camera/");
    EXPECT_FALSE(share.Share("QV4", picture));
    EXPECT_FALSE(fs::exists(dir / "DCIM"));
    // The path keeps its ".." parts, and the system walks through them, so the folders they climb
    // out of must exist as well.
    fs::create_directories(dir / "Android/data/app/files");
    fs::create_directories(dir / "DCIM/Camera");
    EXPECT_TRUE(share.Share("QV4", picture));
    EXPECT_TRUE(fs::exists(dir / "DCIM/Camera/QV4.png"));
}

TEST_F(ShareCameraTest, SaveImageWithoutACaptureCameraSavesNothing)
{
    ShareCamera::pictureFolder = dir.string();
    auto* share = SceneObject::Create("Share")->AddComponent<ShareCamera>();
    Frames(1);
    EXPECT_EQ(share->SaveImage(), "");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "there is no capture camera"));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ShareCameraTest, TemplateLightMapsReplaceTheScenesAndClearWithTheTemplate)
{
    auto a = std::make_shared<Texture>("lm0", 2, 2), b = std::make_shared<Texture>("lm1", 2, 2);
    // A light map already in place. The count of 2 below shows that it is replaced, as appending
    // would give 3.
    LightmapSettings::lightmaps = {std::make_shared<Texture>("old", 2, 2)};
    SceneObject* root = SceneObject::Create("Piece");
    SceneObject* wall = Cube("Wall", {0, 0, 0}, {1, 1, 1, 1});
    wall->GetTransform().SetParent(&root->GetTransform(), false);
    auto* data = root->AddComponent<PrefabLightmapData>();
    data->m_Lightmaps = {a, b};
    data->m_RendererInfo = {{wall->GetComponent<MeshRenderer>(), 1, {0.5f, 0.5f, 0.25f, 0.0f}}};
    // Set before the first frame, which then applies the maps without a call to SetLightmapping.
    data->autoSet = true;
    Frames(1);
    ASSERT_EQ(LightmapSettings::lightmaps.size(), 2u);
    EXPECT_EQ(LightmapSettings::lightmaps[1], b);
    EXPECT_EQ(wall->GetComponent<MeshRenderer>()->lightmapIndex, 1);
    EXPECT_EQ(wall->GetComponent<MeshRenderer>()->lightmapScaleOffset, Vector4(0.5f, 0.5f, 0.25f, 0.0f));
    // The second argument is added to the recorded index: 1 + 3 = 4.
    PrefabLightmapData::ApplyRendererInfo(data->m_RendererInfo, 3);
    EXPECT_EQ(wall->GetComponent<MeshRenderer>()->lightmapIndex, 4);
    // With no records nothing changes; destroying an auto-set piece clears.
    auto* empty = SceneObject::Create("Empty")->AddComponent<PrefabLightmapData>();
    empty->SetLightmapping();
    EXPECT_EQ(LightmapSettings::lightmaps.size(), 2u);
    DestroyImmediate(root);
    EXPECT_TRUE(LightmapSettings::lightmaps.empty());
}

} // namespace
