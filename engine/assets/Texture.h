#pragma once
// Textures and sprites.
//
// A texture is an image of RGBA pixels, decoded from PNG or JPEG bytes and
// encodable to PNG. Pixel coordinates start at the bottom-left corner and
// grow right and up, as the UI's do; Pixels() holds the bottom row first.
//
// A sprite is a rectangle of a texture (in those pixel coordinates) with a
// pivot given as a fraction of the rectangle: (0, 0) is its bottom-left
// corner, (0.5, 0.5) its centre. A bundle stores sprites as sub-assets of
// their texture (docs/formats.md, "Asset bundle").
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/render/Device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {

class Texture : public Resource {
public:
    // Transparent black pixels; sizes below zero count as zero.
    Texture(std::string name, int width, int height);
    // Throws std::invalid_argument unless pixels holds width * height pixels.
    Texture(std::string name, int width, int height, std::vector<Color32> pixels);

    // Images larger than this are refused from their header, before any
    // pixel memory is taken.
    static constexpr std::uint32_t MAX_DECODE_SIDE = 8192;
    static constexpr std::uint64_t MAX_DECODE_PIXELS = std::uint64_t(32) << 20;

    // PNG or JPEG bytes, decoded to 8-bit RGBA. Returns null for anything
    // else, a damaged image or one over the size limit, with the reason in
    // error if given.
    static std::shared_ptr<Texture> Decode(std::string name, std::span<const std::uint8_t> bytes,
                                           std::string* error = nullptr);
    // The pixels Decode gives a texture, bottom row first, without making
    // one: safe on any thread (the file worker decodes a bundle's images, the
    // texture is made on the main thread). False with the reason in error as
    // for Decode.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<Color32> pixels;
    };
    static bool DecodeImage(std::span<const std::uint8_t> bytes, Image& image, std::string* error = nullptr);
    // The size a PNG or JPEG image says it has, from its header alone; false
    // when the bytes do not start like one (Decode then says why).
    static bool PeekSize(std::span<const std::uint8_t> bytes, int& width, int& height);

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Empty once unloaded, and once a texture that is not readable is on the
    // device.
    const std::vector<Color32>& Pixels() const { return m_Pixels; }
    // Coordinates are clamped to the texture; an unloaded texture, or one
    // whose pixels are on the device only, gives transparent black (the
    // second logs an error once).
    Color32 GetPixel(int x, int y) const;
    // Outside the texture, unloaded or on the device only: nothing happens.
    void SetPixel(int x, int y, Color32 color);

    // Replaces the pixels and the size with a PNG or JPEG image (limits as
    // for Decode). Bytes that do not decode, or an unloaded texture, leave the
    // texture as it was: false with the reason in error if given. The device
    // copy is made again at the next draw; the packer's mipmap levels and a
    // bundle's reloader, which belong to the old image, are dropped.
    bool LoadImage(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    // 8-bit RGBA PNG; empty for an unloaded or empty texture, or one whose
    // pixels are on the device only.
    std::vector<std::uint8_t> EncodeToPNG() const;

    // How the renderer samples the texture; changes apply at the next draw.
    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Repeat;
    // A mipmap chain is made on the device when this is set before the
    // texture is first drawn, unless the texture carries its lower levels
    // (MipLevels, made by the packer).
    bool mipmaps = false;
    // Whether the pixels stay in memory for reading and writing. A texture
    // that is not readable gives them up once they are on the device: a
    // texture then costs its pixels once, not twice. Textures made in code
    // are readable; a bundle's are as their import settings say.
    bool isReadable = true;
    // True once the pixels have been given up for the device's copy.
    bool PixelsOnDeviceOnly() const { return m_OnDeviceOnly; }
    // For a texture that is not readable: how to get the pixels back when
    // the device loses its copy (a new context). A bundle decodes its asset
    // again.
    using Reloader = std::function<bool(Image& image)>;
    void SetReloader(Reloader reload) { m_Reload = std::move(reload); }

    // The levels below the full image, each half the size of the one above
    // (at least 1), when the packer made them; uploaded with the texture.
    const std::vector<Image>& MipLevels() const { return m_MipLevels; }
    void SetMipLevels(std::vector<Image> levels) { m_MipLevels = std::move(levels); }
    // Counts changes of the pixels (SetPixel counts itself; code that edits
    // many pixels another way calls Apply), so the device copy refreshes.
    std::uint64_t Version() const { return m_Version; }
    void Apply() { ++m_Version; }

    // The device's copy, kept by the renderer (engine/render).
    struct DeviceCopy {
        TextureHandle handle;
        std::uint64_t generation = 0;
        std::uint64_t version = 0;
        SamplerState sampler;
    };
    DeviceCopy& GetDeviceCopy() const { return m_DeviceCopy; }
    // The renderer, once the device holds the pixels: a texture that is not
    // readable frees its own.
    void DeviceHoldsPixels();
    // The renderer, when the device lost its copy of a texture whose pixels
    // went: false when they cannot be had again.
    bool ReloadPixels();
    ~Texture() override;

protected:
    void ReleaseContent() override;

private:
    bool Readable(const char* what) const;
    // Frees the device's copy of the pixels (engine/render keeps it).
    void DropDeviceCopy();

    int m_Width;
    int m_Height;
    std::vector<Color32> m_Pixels;
    std::vector<Image> m_MipLevels;
    std::uint64_t m_Version = 1;
    mutable DeviceCopy m_DeviceCopy;
    bool m_OnDeviceOnly = false;
    mutable bool m_UnreadableLogged = false;
    Reloader m_Reload;
};

class Sprite : public Resource {
public:
    Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot);
    // A sprite named after its texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot);

    // Null once unloaded.
    const std::shared_ptr<Texture>& GetTexture() const { return m_Texture; }
    const Rect& GetRect() const { return m_Rect; }
    Vector2 GetPivot() const { return m_Pivot; }

protected:
    void ReleaseContent() override { m_Texture.reset(); }

private:
    std::shared_ptr<Texture> m_Texture;
    Rect m_Rect;
    Vector2 m_Pivot;
};

} // namespace Engine
