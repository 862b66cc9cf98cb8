/*
 * Turns PNG and JPEG bytes into textures with RGBA pixels and controls whether those pixels are
 * held in memory or on the device only. DecodeImage picks a decoder by the leading bytes; the
 * decoder checks the header's size before it takes pixel memory, and Flip then puts the bottom row
 * first. Decode makes a new texture from the result, while LoadImage replaces the content of an
 * existing one. DeviceHoldsPixels frees the pixels and sets m_OnDeviceOnly, which ReloadPixels or
 * LoadImage clears again; GetPixel, SetPixel and EncodeToPNG ask Readable first. SetPixel and
 * LoadImage raise m_Version when they change the content.
 */
#include "engine/assets/Texture.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Images from bundles are outside input, so they are decoded by libraries
// made for it: libspng for PNG, libjpeg-turbo for JPEG. The size is read
// from the header and checked before any pixel memory is taken.
#include <jpeglib.h>
#include <spng.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace Engine {

namespace {

// The length is tested before the bytes are compared, so empty or short input is simply not a PNG.
bool IsPng(std::span<const std::uint8_t> b)
{
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), SIGNATURE, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Fills error if the caller gave one. Callers that return bool use it for that effect alone and
// ignore the null pointer.
std::shared_ptr<Texture> Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return nullptr;
}

// Width and height as the header gives them, against the limits; the
// reason when they are not acceptable.
std::string CheckSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return "an image without pixels";
    // The sides are tested first and the product is taken in 64 bits, so two large sides cannot
    // wrap round to a small pixel count.
    if (width > Texture::MAX_DECODE_SIDE || height > Texture::MAX_DECODE_SIDE ||
        width * height > Texture::MAX_DECODE_PIXELS)
        return "image too large: " + std::to_string(width) + "x" + std::to_string(height) + " (at most " +
               std::to_string(Texture::MAX_DECODE_SIDE) + " a side and " + std::to_string(Texture::MAX_DECODE_PIXELS) +
               " pixels)";
    return {};
}

// Rows top-down as decoded, the texture's bottom-up.
std::vector<Color32> Flip(const std::uint8_t* rgba, int w, int h)
{
    std::vector<Color32> pixels(std::size_t(w) * std::size_t(h));
    const std::size_t row = std::size_t(w) * 4;
    // With w = 2 and h = 3, decoded row 0 is copied to pixels[4], the start of the last row, and
    // row 2 to pixels[0]. Each copy moves w * 4 bytes, which relies on Color32 being 4 bytes;
    // EncodeToPNG asserts that.
    for (int y = 0; y < h; ++y)
        std::memcpy(&pixels[std::size_t(h - 1 - y) * std::size_t(w)], rgba + std::size_t(y) * row, row);
    return pixels;
}

// Decodes to 8-bit RGBA with rows top-down, leaving the flip to DecodeImage. On false, error holds
// the reason and w and h are not set.
bool DecodePng(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& rgba, int& w, int& h,
               std::string& error)
{
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    // Ancillary chunks (text, profiles) are not needed; cap what they may
    // hold so a file of huge ones costs nothing.
    spng_set_chunk_limits(ctx.get(), 1u << 20, 4u << 20);
    // These limits bound each side inside the library; the total pixel count is left to CheckSize
    // below.
    spng_set_image_limits(ctx.get(), Texture::MAX_DECODE_SIDE, Texture::MAX_DECODE_SIDE);
    spng_ihdr ihdr{};
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (rc == 0)
        rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) {
        // A size the library refuses is reported with the limit, any other failure with the
        // library's own text.
        error = rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT
                    ? "image too large (at most " + std::to_string(Texture::MAX_DECODE_SIDE) + " a side)"
                    : std::string("damaged PNG image: ") + spng_strerror(rc);
        return false;
    }
    if (std::string size = CheckSize(ihdr.width, ihdr.height); !size.empty()) {
        error = size;
        return false;
    }
    // The library states how many bytes the chosen output format needs, and the buffer gets
    // exactly that size. CheckSize has already passed, so the length is bounded.
    std::size_t length = 0;
    rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length);
    if (rc == 0) {
        rgba.resize(length);
        // SPNG_DECODE_TRNS applies the transparency a file keeps in a tRNS chunk; without it such
        // images would come out opaque.
        rc = spng_decode_image(ctx.get(), rgba.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if (rc != 0) {
        error = std::string("damaged PNG image: ") + spng_strerror(rc);
        return false;
    }
    w = int(ihdr.width);
    h = int(ihdr.height);
    return true;
}

// libjpeg reports a fatal error through error_exit, which must not return;
// it jumps back to the decode call. Nothing with a destructor lives between
// the setjmp and the jump.
struct JpegErrors {
    // Must stay the first member: the callbacks get a pointer to the manager and cast it to
    // JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void JpegFatal(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->back, 1);
}

// Warnings (data cut short, corrupt data the decoder skipped) mean a
// damaged file too: the first one is kept and the image refused.
void JpegWarning(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    // An empty message marks that nothing has been reported yet, so later warnings do not
    // overwrite the first.
    if (errors->message[0] == '\0')
        (*info->err->format_message)(info, errors->message);
}

// A progressive file may have any number of scans, each a pass over the
// whole image; a real one has about ten.
constexpr int MAX_JPEG_SCANS = 100;

// The library calls this repeatedly while it works. Scan 101 ends the decode through the same jump
// as a fatal error, so a small file cannot demand endless passes.
void JpegProgress(j_common_ptr info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && decompress->input_scan_number > MAX_JPEG_SCANS) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", MAX_JPEG_SCANS);
        std::longjmp(errors->back, 1);
    }
}

// The plain C body: returns 0, or 1 with errors->message set, or 2 when the
// size is refused (w and h then hold the header's size).
int DecodeJpegBody(const std::uint8_t* data, unsigned long size, JpegErrors* errors, jpeg_decompress_struct* info,
                   std::uint8_t* (*allocate)(void*, std::size_t), void* context, int* w, int* h)
{
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JpegFatal;
    errors->manager.output_message = JpegWarning;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    // setjmp returns 0 when first reached and 1 after a longjmp from a callback. It has to come
    // before jpeg_create_decompress, which can already report a fatal error.
    if (setjmp(errors->back)) {
        jpeg_destroy_decompress(info);
        return 1;
    }
    jpeg_create_decompress(info);
    // Set after jpeg_create_decompress, because that call clears the struct apart from the error
    // manager and client data.
    info->progress = &progress;
    jpeg_mem_src(info, data, size);
    jpeg_read_header(info, TRUE);
    *w = int(info->image_width);
    *h = int(info->image_height);
    // The same limits as CheckSize, tested here without building a string. Keep the two in step:
    // DecodeJpeg calls CheckSize for the text when this returns 2.
    if (info->image_width == 0 || info->image_height == 0 || info->image_width > Texture::MAX_DECODE_SIDE ||
        info->image_height > Texture::MAX_DECODE_SIDE ||
        std::uint64_t(info->image_width) * info->image_height > Texture::MAX_DECODE_PIXELS) {
        jpeg_destroy_decompress(info);
        return 2;
    }
    // jpeg_read_header chooses a default output format, so this must follow it and precede
    // jpeg_start_decompress. The libjpeg-turbo extension writes 4 bytes a pixel, as Flip expects.
    info->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    const std::size_t row = std::size_t(info->output_width) * 4;
    std::uint8_t* out = allocate(context, row * info->output_height);
    while (info->output_scanline < info->output_height) {
        // Each row is decoded straight into its place in the output. jpeg_read_scanlines advances
        // output_scanline, which ends the loop.
        JSAMPROW line = out + std::size_t(info->output_scanline) * row;
        jpeg_read_scanlines(info, &line, 1);
    }
    jpeg_finish_decompress(info);
    const bool warned = errors->manager.num_warnings > 0;
    jpeg_destroy_decompress(info);
    return warned ? 1 : 0;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& rgba, int& w, int& h,
                std::string& error)
{
    // Zeroing leaves the message empty, as JpegWarning needs, and the memory manager null, so
    // destroying info is harmless if creation itself fails.
    JpegErrors errors{};
    jpeg_decompress_struct info{};
    const int rc = DecodeJpegBody(
        bytes.data(), static_cast<unsigned long>(bytes.size()), &errors, &info,
        [](void* context, std::size_t size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->assign(size, 0);
            return out->data();
        },
        &rgba, &w, &h);
    if (rc == 1) {
        error = std::string("damaged JPEG image: ") + errors.message;
        return false;
    }
    if (rc == 2) {
        error = CheckSize(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)));
        return false;
    }
    return true;
}

} // namespace

// A negative size counts as 0. m_Pixels is sized from m_Width and m_Height, so both must be
// declared before it in the class.
Texture::Texture(std::string name, int width, int height)
    : Resource(std::move(name)), m_Width(std::max(width, 0)), m_Height(std::max(height, 0)),
      m_Pixels(std::size_t(m_Width) * std::size_t(m_Height), Color32(0, 0, 0, 0))
{
}

// Takes pixels in the texture's order, bottom row first. A 4x4 texture needs exactly 16, and any
// other count throws.
Texture::Texture(std::string name, int width, int height, std::vector<Color32> pixels)
    : Resource(std::move(name)), m_Width(std::max(width, 0)), m_Height(std::max(height, 0)),
      m_Pixels(std::move(pixels))
{
    if (m_Pixels.size() != std::size_t(m_Width) * std::size_t(m_Height))
        throw std::invalid_argument("a " + std::to_string(m_Width) + "x" + std::to_string(m_Height) +
                                    " texture needs that many pixels, got " + std::to_string(m_Pixels.size()));
}

// image is written only after the decode has succeeded, so a failure leaves the caller's value as
// it was.
bool Texture::DecodeImage(std::span<const std::uint8_t> bytes, Image& image, std::string* error)
{
    const bool png = IsPng(bytes);
    if (!png && !IsJpeg(bytes)) {
        Fail(error, "not a PNG or JPEG image");
        return false;
    }
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    std::string reason;
    if (!(png ? DecodePng(bytes, rgba, w, h, reason) : DecodeJpeg(bytes, rgba, w, h, reason))) {
        Fail(error, reason);
        return false;
    }
    image.width = w;
    image.height = h;
    image.pixels = Flip(rgba.data(), w, h);
    return true;
}

// Reads the size from the header without decoding, so true does not mean that the rest of the
// image is intact. After false, width and height may have been changed and should not be used.
bool Texture::PeekSize(std::span<const std::uint8_t> b, int& width, int& height)
{
    const auto be16 = [&](std::size_t at) { return int(b[at]) << 8 | int(b[at + 1]); };
    if (IsPng(b)) {
        // The signature, then the IHDR chunk: length, type, width, height.
        if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
            return false;
        // Joins two big-endian halves: bytes 00 00 01 00 give 0 << 16 | 256 = 256. A value with
        // the top bit set turns negative and is refused below.
        width = be16(16) << 16 | be16(18);
        height = be16(20) << 16 | be16(22);
        return width > 0 && height > 0;
    }
    if (!IsJpeg(b))
        return false;
    // Markers up to the first start of frame, which holds the size.
    for (std::size_t i = 2; i + 4 <= b.size();) {
        if (b[i] != 0xFF)
            return false;
        const std::uint8_t marker = b[i + 1];
        // Extra FF bytes may pad the space before a marker; step over one and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        // C4, C8 and CC lie in the start-of-frame range but do not begin a frame. In a frame
        // header the height is at offset 5 and the width at 7, after marker, length and precision,
        // hence the 9 bytes required.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (i + 9 > b.size())
                return false;
            height = be16(i + 5);
            width = be16(i + 7);
            return width > 0 && height > 0;
        }
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // leads to 20; even a length of 0 moves on by 2, so the loop ends.
        i += 2 + std::size_t(be16(i + 2));
    }
    return false;
}

std::shared_ptr<Texture> Texture::Decode(std::string name, std::span<const std::uint8_t> bytes, std::string* error)
{
    Image image;
    if (!DecodeImage(bytes, image, error))
        return nullptr;
    return std::make_shared<Texture>(std::move(name), image.width, image.height, std::move(image.pixels));
}

// Decodes into a local image first, so bad input leaves the current content untouched.
bool Texture::LoadImage(std::span<const std::uint8_t> bytes, std::string* error)
{
    if (IsUnloaded()) {
        Fail(error, "the texture '" + Name() + "' is unloaded");
        return false;
    }
    Image image;
    if (!DecodeImage(bytes, image, error))
        return false;
    m_Width = image.width;
    m_Height = image.height;
    m_Pixels = std::move(image.pixels);
    std::vector<Image>().swap(m_MipLevels);
    // The old reload function would bring back the pixels of the replaced image.
    m_Reload = nullptr;
    m_OnDeviceOnly = false;
    m_UnreadableLogged = false;
    // The device's copy has the old size: a new one is made at the next draw.
    DropDeviceCopy();
    ++m_Version;
    return true;
}

// Tells whether the pixels are in memory. The error is logged once, naming the first operation
// refused, and can appear again only after LoadImage resets the flag.
bool Texture::Readable(const char* what) const
{
    if (!m_OnDeviceOnly)
        return true;
    if (!m_UnreadableLogged)
        Log::Errorf("Texture '{}' is not readable: {} needs its pixels, which are on the device only (set "
                    "\"readable\": true in its import settings)",
                    Name(), what);
    m_UnreadableLogged = true;
    return false;
}

// Frees the memory copy unless isReadable asks to keep it. Swapping with an empty vector releases
// the storage, which clear() would keep.
void Texture::DeviceHoldsPixels()
{
    if (isReadable || m_Pixels.empty())
        return;
    std::vector<Color32>().swap(m_Pixels);
    std::vector<Image>().swap(m_MipLevels);
    m_OnDeviceOnly = true;
}

// Brings back pixels that DeviceHoldsPixels freed. An image of another size is refused, since
// m_Width and m_Height stay as they are and index m_Pixels.
bool Texture::ReloadPixels()
{
    if (!m_OnDeviceOnly || !m_Reload)
        return false;
    Image image;
    if (!m_Reload(image) || image.width != m_Width || image.height != m_Height)
        return false;
    m_Pixels = std::move(image.pixels);
    m_OnDeviceOnly = false;
    return true;
}

// Coordinates outside are clamped to the edge: on a 4x3 texture (-5, 99) reads (0, 2), index 2 * 4
// + 0 = 8. Row 0 is the bottom one. Without pixels the result is transparent black.
Color32 Texture::GetPixel(int x, int y) const
{
    if (!Readable("GetPixel"))
        return Color32(0, 0, 0, 0);
    if (m_Pixels.empty())
        return Color32(0, 0, 0, 0);
    x = std::clamp(x, 0, m_Width - 1);
    y = std::clamp(y, 0, m_Height - 1);
    return m_Pixels[std::size_t(y) * std::size_t(m_Width) + std::size_t(x)];
}

// Unlike GetPixel, this ignores coordinates outside the texture instead of clamping them, so a
// stray write cannot alter an edge pixel.
void Texture::SetPixel(int x, int y, Color32 color)
{
    if (!Readable("SetPixel"))
        return;
    if (m_Pixels.empty() || x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    m_Pixels[std::size_t(y) * std::size_t(m_Width) + std::size_t(x)] = color;
    ++m_Version;
}

// Returns an empty vector on failure, be it unreadable or missing pixels or an encoder error.
std::vector<std::uint8_t> Texture::EncodeToPNG() const
{
    std::vector<std::uint8_t> out;
    if (!Readable("EncodeToPNG") || m_Pixels.empty())
        return out;
    static_assert(sizeof(Color32) == 4, "pixels are written as 4 bytes each");
    // The file's rows run top to bottom.
    const std::size_t row = std::size_t(m_Width) * 4;
    std::vector<std::uint8_t> topDown(row * std::size_t(m_Height));
    for (int y = 0; y < m_Height; ++y)
        std::memcpy(&topDown[std::size_t(m_Height - 1 - y) * row], &m_Pixels[std::size_t(y) * std::size_t(m_Width)], row);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx)
        return out;
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(m_Width);
    ihdr.height = std::uint32_t(m_Height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG means the input already has the layout the header declares, here 8-bit RGBA.
    // Finalizing writes the end of the file too, so the buffer is complete.
    if (spng_encode_image(ctx.get(), topDown.data(), topDown.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return out;
    std::size_t length = 0;
    int rc = 0;
    void* png = spng_get_png_buffer(ctx.get(), &length, &rc);
    if (png && rc == 0)
        out.assign(static_cast<const std::uint8_t*>(png), static_cast<const std::uint8_t*>(png) + length);
    // spng_get_png_buffer hands the buffer over to the caller, so it is freed here once copied;
    // free accepts null.
    std::free(png);
    return out;
}


Sprite::Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot)
    : Resource(std::move(name)), m_Texture(std::move(texture)), m_Rect(rect), m_Pivot(pivot)
{
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot)
{
    // The name is copied before the texture pointer is moved away in the next statement. A null
    // texture gives a sprite with an empty name.
    std::string name = texture ? texture->Name() : std::string();
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, pivot);
}

} // namespace Engine
