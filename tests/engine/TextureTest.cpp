// Textures decode PNG and JPEG into pixels counted from the bottom-left
// corner, and encode PNG that decodes to the same pixels.
#include "engine/assets/Texture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Engine;
using ::testing::HasSubstr;

namespace {

std::vector<std::uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::filesystem::path(KW_SOURCE_DIR) / "tests/engine/data" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Near(Color32 a, Color32 b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           a.a == b.a;
}

} // namespace

TEST(Texture, PngRoundTripKeepsEveryPixelAndTheBottomRowFirst)
{
    // 3 x 2 with a colour of its own per pixel, translucent ones too.
    Texture original("tiles", 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            original.SetPixel(x, y, Color32(std::uint8_t(40 * x), std::uint8_t(100 * y), 7, std::uint8_t(255 - 60 * x)));
    const auto png = original.EncodeToPNG();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');

    std::string error;
    auto decoded = Texture::Decode("tiles", png, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->Width(), 3);
    EXPECT_EQ(decoded->Height(), 2);
    EXPECT_EQ(decoded->Pixels(), original.Pixels());
    EXPECT_EQ(decoded->GetPixel(2, 1), Color32(80, 100, 7, 135));
    EXPECT_EQ(decoded->GetPixel(9, -4), decoded->GetPixel(2, 0)) << "coordinates clamp to the texture";
}

TEST(Texture, DecodesJpegWithTheFilesTopRowAtTheTop)
{
    // 8 x 16: the upper 8 x 8 block red, the lower one blue.
    std::string error;
    auto jpeg = Texture::Decode("two_blocks", ReadFixture("two_blocks.jpg"), &error);
    ASSERT_TRUE(jpeg) << error;
    EXPECT_EQ(jpeg->Width(), 8);
    EXPECT_EQ(jpeg->Height(), 16);
    EXPECT_TRUE(Near(jpeg->GetPixel(3, 12), Color32(220, 30, 30), 12));
    EXPECT_TRUE(Near(jpeg->GetPixel(3, 3), Color32(30, 30, 220), 12));
}

TEST(Texture, RefusesBytesThatAreNotAWholeImage)
{
    const auto png = Texture("t", 4, 4).EncodeToPNG();
    const auto jpeg = ReadFixture("two_blocks.jpg");
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{}, "not a PNG or JPEG image"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "not a PNG or JPEG image"},
        {std::vector<std::uint8_t>(png.begin(), png.begin() + 20), "damaged PNG image"},
        {std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 40), "damaged JPEG image"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Texture::Decode("x", c.bytes, &error)) << c.error;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    EXPECT_THROW(Texture("x", 2, 2, std::vector<Color32>(3)), std::invalid_argument);
}
