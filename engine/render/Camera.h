#pragma once
// Cameras, lights, the scene's render settings and full-screen effects.
//
// Each frame the renderer draws every enabled camera on an active object in
// the order of depth (lower first; equal depths in enable order), each into
// its target texture or the screen, inside its viewport rectangle (fractions
// of the target). A camera clears first as its clear flags say, then draws
// the renderers on the layers of its culling mask: by render queue, then
// opaque queues front to back and the others back to front (ties by sorting
// order).
//
// Full-screen effects are components on the camera's object (ImageEffect):
// when any is enabled the camera draws into a temporary texture, and each
// effect in component order receives the previous image as its source and
// writes its destination; the last destination is copied into the camera's
// viewport.
#include "engine/core/Math.h"
#include "engine/render/Device.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Component.h"

#include <memory>
#include <optional>
#include <vector>

namespace Engine {

class RenderTexture;
class Material;
class Texture;

enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

inline constexpr int ALL_LAYERS = -1;

class Camera : public Component {
public:
    static constexpr const char* TYPE_NAME = "Camera";
    static void Declare(ComponentDeclaration<Camera>& d);

    int clearFlags = int(CameraClearFlags::SolidColor);
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0.0f};
    float depth = 0.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float fieldOfView = 60.0f; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    // The viewport in fractions of the target.
    Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
    int cullingMask = ALL_LAYERS;
    std::shared_ptr<RenderTexture> targetTexture;

    // Width over height of the viewport.
    float Aspect() const;
    // The viewport in the target's pixels.
    PixelRect PixelViewport() const;
    int TargetWidth() const;
    int TargetHeight() const;

    // From the camera's field of view or orthographic size unless a matrix
    // was set; ResetProjectionMatrix goes back to the computed one.
    Matrix4x4 ProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m) { m_Projection = m; }
    void ResetProjectionMatrix() { m_Projection.reset(); }
    // From the transform (position and rotation, never scale) unless set.
    Matrix4x4 WorldToCameraMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4& m) { m_View = m; }
    void ResetWorldToCameraMatrix() { m_View.reset(); }

    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;

    // Draws the camera now, whether enabled or not (a camera rendered on
    // demand is usually disabled).
    void Render();

    // The first enabled camera tagged "MainCamera", or null.
    static Camera* Main();
    static std::vector<Camera*> AllCameras();
    static const Camera* Current(); // the one drawing, or null

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::optional<Matrix4x4> m_Projection;
    std::optional<Matrix4x4> m_View;
};

// A component on a camera that post-processes its image (see above).
class ImageEffect : public Component {
public:
    // Writes destination from source. The default copies.
    virtual void OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                               const std::shared_ptr<RenderTexture>& destination);
};

class Graphics {
public:
    // Draws source (a Texture or RenderTexture) into destination (null: the
    // screen) over a full-screen triangle with the material's pass (all
    // passes for -1), source bound to "_MainTex"; without a material, a
    // plain copy.
    static void Blit(const std::shared_ptr<Object>& source, const std::shared_ptr<RenderTexture>& destination,
                     Material* material = nullptr, int pass = -1);
    // One frame of the screen: the cameras by depth, then the screen-space
    // canvases, then the window shows it. The frame loop's render step.
    static void RenderFrame();
    // The draws of the last RenderFrame.
    static DeviceStats LastFrameStats();
    // Counts rendered frames: each RenderFrame, and each camera rendered
    // outside one, is a frame of its own. What is made once per frame for
    // every camera (bone palettes) is kept for the frame it was made in.
    static std::uint64_t RenderFrameIndex();
};

enum class FogMode : int { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

// The scene-wide settings the built-in shaders read.
class RenderSettings {
public:
    static bool fog;
    static Color fogColor;
    static FogMode fogMode;
    static float fogStartDistance;
    static float fogEndDistance;
    static float fogDensity;
    static Color ambientLight;
    static void Reset();
};

class LightmapSettings {
public:
    // Colour light maps, addressed by Renderer::lightmapIndex.
    static std::vector<std::shared_ptr<Texture>> lightmaps;
};

// A directional light; the brightest enabled one lights the lit shaders.
class Light : public Component {
public:
    static constexpr const char* TYPE_NAME = "Light";
    static void Declare(ComponentDeclaration<Light>& d);

    Color color{1, 1, 1, 1};
    float intensity = 1.0f;

    static Light* Brightest();

protected:
    void OnEnable() override;
    void OnDisable() override;
};


} // namespace Engine
