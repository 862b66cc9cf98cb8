#pragma once
// The share picture: a dedicated camera rendered into a 1152 x 2048 image,
// two watermarks stamped into its top-left and bottom-right corners, saved as
// a PNG in the phone's camera folder.
#include "engine/assets/Texture.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KWFramework {

class ShareCamera : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "ShareCamera";
    static void Declare(Engine::ComponentDeclaration<ShareCamera>& d);
    static constexpr int WIDTH = 1152;
    static constexpr int HEIGHT = 2048;

    Engine::Handle<Engine::Camera> camera;
    // Watermarks; only their fully opaque texels are stamped. They must be
    // readable.
    std::shared_ptr<Engine::Texture> markTexture;
    std::shared_ptr<Engine::Texture> markTexture2;
    std::shared_ptr<Engine::RenderTexture> rt;

    // The capture camera's picture with the watermarks; null (with an error)
    // without a camera or device.
    std::shared_ptr<Engine::Texture> ShotCamera();
    // Writes t as FOLDER/fileName.png in the camera folder, whole or not at
    // all: false, with the error in the log, when it cannot be written.
    bool Share(const std::string& fileName, const Engine::Texture& t);
    // Share(a name from the time, ShotCamera()); the file's path, or empty
    // when nothing was saved.
    std::string SaveImage();

    // "QV" and the time as a Windows file time (100 ns ticks since 1601 in
    // UTC).
    static std::string FileNameAt(std::int64_t unixNanoseconds);
    // Where the pictures go: on Android the shared camera folder beside the
    // app's data (persistent folder + "/../../../../DCIM/Camera/"), which
    // must exist; elsewhere persistent folder + "/Pictures/", made as needed.
    // A folder set here replaces both (tests, other platforms).
    static std::string PictureFolder();
    static std::string pictureFolder;

    // Stamps a watermark's opaque texels into picture, its texel (i, j) at
    // (i + dx, j + dy).
    static void Stamp(Engine::Texture& picture, const Engine::Texture& mark, int dx, int dy);

protected:
    void Start() override;
};

} // namespace KWFramework
