#include "engine/assets/Texture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// The one place stb's implementation is compiled. Static linkage keeps its
// symbols out of the engine library's interface, and only the two formats a
// bundle may hold are decoded.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Engine {

namespace {

bool IsPng(std::span<const std::uint8_t> b)
{
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), SIGNATURE, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

std::shared_ptr<Texture> Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return nullptr;
}

} // namespace

Texture::Texture(std::string name, int width, int height)
    : Resource(std::move(name)), m_Width(std::max(width, 0)), m_Height(std::max(height, 0)),
      m_Pixels(std::size_t(m_Width) * std::size_t(m_Height), Color32(0, 0, 0, 0))
{
}

Texture::Texture(std::string name, int width, int height, std::vector<Color32> pixels)
    : Resource(std::move(name)), m_Width(std::max(width, 0)), m_Height(std::max(height, 0)),
      m_Pixels(std::move(pixels))
{
    if (m_Pixels.size() != std::size_t(m_Width) * std::size_t(m_Height))
        throw std::invalid_argument("a " + std::to_string(m_Width) + "x" + std::to_string(m_Height) +
                                    " texture needs that many pixels, got " + std::to_string(m_Pixels.size()));
}

std::shared_ptr<Texture> Texture::Decode(std::string name, std::span<const std::uint8_t> bytes, std::string* error)
{
    const bool png = IsPng(bytes);
    if (!png && !IsJpeg(bytes))
        return Fail(error, "not a PNG or JPEG image");
    if (bytes.size() > std::size_t(INT32_MAX))
        return Fail(error, "image too large");
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!data)
        return Fail(error, std::string(png ? "damaged PNG image: " : "damaged JPEG image: ") + stbi_failure_reason());
    // The file's rows run top to bottom; the texture's bottom to top.
    std::vector<Color32> pixels(std::size_t(w) * std::size_t(h));
    const std::size_t row = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(&pixels[std::size_t(h - 1 - y) * std::size_t(w)], data + std::size_t(y) * row, row);
    stbi_image_free(data);
    return std::make_shared<Texture>(std::move(name), w, h, std::move(pixels));
}

Color32 Texture::GetPixel(int x, int y) const
{
    if (m_Pixels.empty())
        return Color32(0, 0, 0, 0);
    x = std::clamp(x, 0, m_Width - 1);
    y = std::clamp(y, 0, m_Height - 1);
    return m_Pixels[std::size_t(y) * std::size_t(m_Width) + std::size_t(x)];
}

void Texture::SetPixel(int x, int y, Color32 color)
{
    if (m_Pixels.empty() || x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    m_Pixels[std::size_t(y) * std::size_t(m_Width) + std::size_t(x)] = color;
}

std::vector<std::uint8_t> Texture::EncodeToPNG() const
{
    std::vector<std::uint8_t> out;
    if (m_Pixels.empty())
        return out;
    static_assert(sizeof(Color32) == 4, "pixels are written as 4 bytes each");
    // The file's rows run top to bottom.
    const std::size_t row = std::size_t(m_Width) * 4;
    std::vector<std::uint8_t> topDown(row * std::size_t(m_Height));
    for (int y = 0; y < m_Height; ++y)
        std::memcpy(&topDown[std::size_t(m_Height - 1 - y) * row], &m_Pixels[std::size_t(y) * std::size_t(m_Width)], row);
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            auto* first = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), first, first + size);
        },
        &out, m_Width, m_Height, 4, topDown.data(), int(row));
    return out;
}

void Texture::ReleaseContent() { std::vector<Color32>().swap(m_Pixels); }

Sprite::Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot)
    : Resource(std::move(name)), m_Texture(std::move(texture)), m_Rect(rect), m_Pivot(pivot)
{
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot)
{
    std::string name = texture ? texture->Name() : std::string();
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, pivot);
}

} // namespace Engine
