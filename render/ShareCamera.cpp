/*
 * Takes a still picture with a dedicated camera and stores it as a PNG. Start makes the render
 * texture and gives it to the camera; SaveImage then builds a name from the clock, lets ShotCamera
 * render, read back and stamp the picture, and passes the result to Share, which encodes and
 * writes it. Start has to run first, because ShotCamera gives up without the texture. A failed
 * step is logged and comes back as null, false or an empty path.
 */
#include "render/ShareCamera.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/render/Device.h"
#include "engine/scene/SceneObject.h"
#include "util/SafeFile.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace KWFramework {

using Engine::Texture;

std::string ShareCamera::pictureFolder;

void ShareCamera::Declare(Engine::ComponentDeclaration<ShareCamera>& d)
{
    // Saved data refers to the scene object that carries the camera, so the setter looks its
    // Camera component up again; a null object clears the handle.
    d.Property(
         "camera",
         [](const ShareCamera& s) {
             const Engine::Camera* c = s.camera.Get();
             return c ? Engine::ObjectRef(&c->GetSceneObject()) : Engine::ObjectRef();
         },
         [](ShareCamera& s, Engine::ObjectRef o) { s.camera = o.Get() ? o.Get()->GetComponent<Engine::Camera>() : nullptr; })
        .Field("markTexture", &ShareCamera::markTexture)
        .Field("markTexture2", &ShareCamera::markTexture2);
}

void ShareCamera::Start()
{
    rt = std::make_shared<Engine::RenderTexture>(WIDTH, HEIGHT, 24, "rt" + std::to_string(InstanceId()));
    rt->SetFormat(Engine::TextureFormat::RGBA8);
    if (Engine::Camera* c = camera.Get())
        c->targetTexture = rt;
    else
        Engine::Log::Warningf("ShareCamera on {}: no capture camera is set", Name());
}

void ShareCamera::Stamp(Texture& picture, const Texture& mark, int dx, int dy)
{
    // The copy below needs the texels in main memory. A mark without them is skipped, and the
    // picture still goes out unmarked.
    if (mark.PixelsOnDeviceOnly() || mark.Pixels().empty()) {
        Engine::Log::Errorf("ShareCamera: the watermark {} is not readable", mark.Name());
        return;
    }
    const auto& texels = mark.Pixels();
    for (int j = 0; j < mark.Height(); ++j)
        for (int i = 0; i < mark.Width(); ++i) {
            // Texels lie row by row: in a mark 100 wide, texel (3, 2) is at 2 * 100 + 3 = 203.
            Engine::Color32 c = texels[std::size_t(j) * std::size_t(mark.Width()) + std::size_t(i)];
            // There is no blending: a texel with alpha 254 is left out whole.
            if (c.a != 255)
                continue;
            picture.SetPixel(i + dx, j + dy, c);
        }
}

std::shared_ptr<Texture> ShareCamera::ShotCamera()
{
    Engine::Camera* c = camera.Get();
    if (!c || !rt) {
        Engine::Log::Errorf("ShareCamera on {}: there is no capture camera to take a picture with", Name());
        return nullptr;
    }
    // Set again for each shot, so a camera assigned or retargeted after Start still draws into rt.
    c->targetTexture = rt;
    c->Render();
    auto picture = rt->ReadPixels("SharePicture");
    if (!picture) {
        Engine::Log::Errorf("ShareCamera on {}: the picture could not be read back", Name());
        return nullptr;
    }
    picture->mipmaps = false;
    // Row 0 is the bottom of the picture.
    if (markTexture)
        Stamp(*picture, *markTexture, 0, HEIGHT - markTexture->Height());
    // A mark 200 wide starts at column 1152 - 200 = 952.
    if (markTexture2)
        Stamp(*picture, *markTexture2, WIDTH - markTexture2->Width(), 0);
    return picture;
}

std::string ShareCamera::PictureFolder()
{
    if (!pictureFolder.empty())
        return pictureFolder;
    if (Engine::Application::GetPlatform() == Engine::Platform::AndroidPlayer)
        return Engine::Application::PersistentDataPath() + "/../../../../DCIM/Camera/";
    return Engine::Application::PersistentDataPath() + "/Pictures/";
}

bool ShareCamera::Share(const std::string& fileName, const Texture& t)
{
    // The name is one file's: nothing that climbs or leaves the folder.
    if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos || fileName == "." || fileName == "..") {
        Engine::Log::Errorf("ShareCamera: \"{}\" is not a picture file name", fileName);
        return false;
    }
    const std::vector<std::uint8_t> png = t.EncodeToPNG();
    if (png.empty()) {
        Engine::Log::Errorf("ShareCamera: the picture {} could not be encoded", fileName);
        return false;
    }
    const std::filesystem::path folder = PictureFolder();
    std::error_code ec;
    // The phone's own folder is not created, but an override is, on Android too. A failure shows
    // in the is_directory check below.
    if (!pictureFolder.empty() || Engine::Application::GetPlatform() != Engine::Platform::AndroidPlayer)
        std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / (fileName + ".png");
    try {
        if (!std::filesystem::is_directory(folder, ec))
            throw std::runtime_error("the folder does not exist");
        SafeFile::WriteAtomically(file, png);
    } catch (const std::exception& e) {
        Engine::Log::Errorf("ShareCamera: the picture {} cannot be written: {}", file.string(), e.what());
        return false;
    }
    return true;
}

std::string ShareCamera::FileNameAt(std::int64_t unixNanoseconds)
{
    // 1601-01-01 to 1970-01-01 in 100 ns ticks.
    constexpr std::int64_t EPOCH_TICKS = 116444736000000000LL;
    // One second after 1970 is 10000000 ticks, which gives "QV116444736010000000"; a remainder
    // under 100 ns is dropped.
    return "QV" + std::to_string(unixNanoseconds / 100 + EPOCH_TICKS);
}

std::string ShareCamera::SaveImage()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string name = FileNameAt(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    auto picture = ShotCamera();
    // The null test comes first, so Share gets a real picture.
    if (!picture || !Share(name, *picture))
        return {};
    return (std::filesystem::path(PictureFolder()) / (name + ".png")).string();
}

} // namespace KWFramework
