/*
 * Loads the stored reference, compares sizes, then walks the pixels once, counting those out of
 * tolerance and painting the difference picture in the same pass. The verdict falls after the
 * loop, from the count alone. Each failing exit saves the actual picture before returning its
 * message, while a difference picture exists only when the sizes agree.
 */
#include "PictureCompare.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace KWTest {

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    // A file that cannot be opened yields an empty vector here, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

std::string ComparePicture(const std::string& name, const Engine::Texture& actual, const fs::path& reference,
                           const fs::path& failures, PictureTolerance tolerance)
{
    using Engine::Color32;
    // Only the variable's presence counts, so a value of 0 switches updating on too.
    const bool update = std::getenv("KW_UPDATE_PICTURES") != nullptr;
    std::ostringstream why;
    std::string error;
    auto expected = fs::exists(reference) ? Engine::Texture::Decode(name, ReadAll(reference), &error) : nullptr;
    if (!expected) {
        if (update) {
            WriteAll(reference, actual.EncodeToPNG());
            return {};
        }
        WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
        why << "no reference picture " << reference.string() << " (" << (error.empty() ? "missing" : error)
            << "); the actual one is in " << failures.string();
        return why.str();
    }
    if (expected->Width() != actual.Width() || expected->Height() != actual.Height()) {
        WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
        why << name << ": the picture is " << actual.Width() << "x" << actual.Height() << ", the reference "
            << expected->Width() << "x" << expected->Height();
        return why.str();
    }
    Engine::Texture diff(name + ".diff", actual.Width(), actual.Height());
    int worst = 0;
    long stray = 0;
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x) {
            const Color32 a = actual.GetPixel(x, y), e = expected->GetPixel(x, y);
            // The largest of the four channel differences stands for the pixel, so it counts as
            // stray once however many channels are off.
            const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
            worst = std::max(worst, d);
            if (d > tolerance.channel)
                ++stray;
            // Dividing the sum by 12 gives a quarter of the mean: white becomes 765 / 12 = 63.
            const std::uint8_t grey = std::uint8_t((e.r + e.g + e.b) / 12);
            diff.SetPixel(x, y, d > tolerance.channel ? Color32(255, grey, grey, 255) : Color32(grey, grey, grey, 255));
        }
    // The fraction is cut down to whole pixels: by default 640x480 allows 614, and a picture under
    // 500 pixels allows none.
    const long allowed = long(double(actual.Width()) * actual.Height() * tolerance.strayPixelFraction);
    // Tested before the update branch, so a reference that still matches within tolerance is not
    // rewritten.
    if (stray <= allowed)
        return {};
    if (update) {
        WriteAll(reference, actual.EncodeToPNG());
        return {};
    }
    WriteAll(failures / (name + ".actual.png"), actual.EncodeToPNG());
    WriteAll(failures / (name + ".diff.png"), diff.EncodeToPNG());
    why << name << ": " << stray << " pixels differ by more than " << tolerance.channel << " (worst " << worst
        << ", " << allowed << " allowed); see " << failures.string();
    return why.str();
}

} // namespace KWTest
