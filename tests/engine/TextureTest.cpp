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

// A file that cannot be opened yields an empty vector, not an error here, so a missing fixture
// shows up only in the checks of the test that uses it.
std::vector<std::uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::filesystem::path(KW_SOURCE_DIR) / "tests/engine/data" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Colour channels may each differ by the tolerance, because JPEG is lossy, but alpha must match
// exactly.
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
    // Each channel encodes the position, so a swapped axis or flipped row order changes the
    // values. Pixel (2, 1) becomes red 80, green 100, blue 7 and alpha 255 - 120 = 135, the colour
    // checked after decoding.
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
    // x = 9 clamps to the last column, 2, and y = -4 to the bottom row, 0.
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
    // y counts from the bottom, so of the 16 rows 8 to 15 are the upper, red block. Both samples
    // lie inside a block, away from the edge between the colours.
    EXPECT_TRUE(Near(jpeg->GetPixel(3, 12), Color32(220, 30, 30), 12));
    EXPECT_TRUE(Near(jpeg->GetPixel(3, 3), Color32(30, 30, 220), 12));
}

// The CRC-32 of PNG chunks, so a test can forge a header that still checks.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    // The register starts as all ones and is inverted at the end, as PNG's CRC requires. In the
    // inner loop, 0 minus the low bit gives a mask of all ones or zero, so the polynomial is
    // applied only when the bit shifted out is 1.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the most significant byte first, the order PNG and JPEG headers use: 60000 in two bytes
// is EA, then 60. It overwrites and never grows the vector, so at + size must stay within it.
void PutBig(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * (size - 1 - i)));
}

// The offset of the first marker FF kind in a JPEG file.
std::size_t Marker(const std::vector<std::uint8_t>& jpeg, std::uint8_t kind)
{
    // Comparing i + 1 with the size keeps the second byte in range and lets an empty vector skip
    // the loop.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == kind)
            return i;
    ADD_FAILURE() << "no marker " << int(kind);
    return 0;
}

TEST(Texture, CraftedHeadersAreRefusedBeforeDecoding)
{
    // Sizes past the limit come from the header alone, before any pixel
    // memory is taken; a Huffman table whose code counts add up to 4080
    // (at most 256 codes exist) made the earlier decoder write out of bounds.
    auto png = Texture("t", 4, 4).EncodeToPNG();
    // After the 8-byte signature and the 4-byte chunk length, the chunk type starts at 12, the
    // width at 16 and the height at 20. The CRC covers type and data, 4 + 13 = 17 bytes from 12,
    // and is stored at 29. It must be recomputed last, or the forged size could be refused for a
    // bad checksum instead.
    PutBig(png, 16, 100000, 4);
    PutBig(png, 20, 100000, 4);
    PutBig(png, 29, Crc32(png.data() + 12, 17), 4);

    auto bigJpeg = ReadFixture("two_blocks.jpg");
    const std::size_t sof = Marker(bigJpeg, 0xC0);
    // Marker, segment length and sample precision take 2 + 2 + 1 bytes, so the height is at 5 and
    // the width at 7.
    PutBig(bigJpeg, sof + 5, 60000, 2);
    PutBig(bigJpeg, sof + 7, 60000, 2);

    auto huffman = ReadFixture("two_blocks.jpg");
    const std::size_t dht = Marker(huffman, 0xC4);
    // The 16 code counts, one per code length, follow the marker, the segment length and the table
    // id byte.
    for (std::size_t i = 0; i < 16; ++i)
        huffman[dht + 5 + i] = 0xFF;

    auto cut = ReadFixture("two_blocks.jpg");
    // The headers stay whole, so the damage is met only while the pixel data is being read.
    cut.resize(cut.size() - 20);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"png 100000 a side", png, "image too large"},
        {"jpeg 60000 a side", bigJpeg, "image too large: 60000x60000"},
        {"jpeg huffman counts", huffman, "damaged JPEG image"},
        {"jpeg cut in its scan", cut, "damaged JPEG image"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Texture::Decode("x", c.bytes, &error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
    }
}

TEST(Texture, RefusesBytesThatAreNotAWholeImage)
{
    // The 20 bytes kept of the PNG end right after the width, inside the header chunk. The
    // signature is intact, so the error must name a damaged PNG, not an unknown format.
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
    // A 2 x 2 texture needs 4 pixels. A wrong count passed to the constructor throws, while
    // unreadable bytes given to Decode return a false result with a message.
    EXPECT_THROW(Texture("x", 2, 2, std::vector<Color32>(3)), std::invalid_argument);
}

TEST(Texture, LoadImageReplacesPixelsOrKeepsTheOldImage)
{
    Texture tex("ad", 3, 2);
    tex.SetPixel(1, 1, Color32(10, 20, 30, 255));
    const auto before = tex.Pixels();
    auto tooBig = Texture("t", 4, 4).EncodeToPNG();
    // Only the width is forged: 9000 x 4 is just 36,000 pixels, so the refusal comes from the
    // limit on a side, not from the total size.
    PutBig(tooBig, 16, 9000, 4);
    PutBig(tooBig, 29, Crc32(tooBig.data() + 12, 17), 4);
    auto cut = ReadFixture("two_blocks.jpg");
    cut.resize(cut.size() - 20);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } bad[] = {
        {"text", {'h', 'i'}, "not a PNG or JPEG image"},
        {"over the side limit", tooBig, "image too large"},
        {"jpeg cut in its scan", cut, "damaged JPEG image"},
    };
    for (const auto& c : bad) {
        // Taken anew for each case, so a failed load that bumps the version is reported under its
        // own name.
        const std::uint64_t version = tex.Version();
        std::string error;
        EXPECT_FALSE(tex.LoadImage(c.bytes, &error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
        EXPECT_EQ(tex.Width(), 3) << c.name;
        EXPECT_EQ(tex.Height(), 2) << c.name;
        EXPECT_EQ(tex.Pixels(), before) << c.name;
        EXPECT_EQ(tex.Version(), version) << c.name << ": nothing to upload again";
    }

    const std::uint64_t version = tex.Version();
    std::string error;
    ASSERT_TRUE(tex.LoadImage(ReadFixture("two_blocks.jpg"), &error)) << error;
    EXPECT_EQ(tex.Width(), 8);
    EXPECT_EQ(tex.Height(), 16);
    EXPECT_EQ(tex.Pixels().size(), 8u * 16u);
    EXPECT_TRUE(Near(tex.GetPixel(3, 12), Color32(220, 30, 30), 12));
    EXPECT_GT(tex.Version(), version);

    // Comes last because an unloaded texture refuses even a valid image and stays empty.
    tex.Unload();
    EXPECT_FALSE(tex.LoadImage(Texture("t", 1, 1).EncodeToPNG(), &error));
    EXPECT_THAT(error, HasSubstr("unloaded"));
    EXPECT_TRUE(tex.Pixels().empty());
}
