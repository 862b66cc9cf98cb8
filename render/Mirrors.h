#pragma once
// Mirrors, two ways. MirrorView gives its camera an off-axis projection
// through a rectangular mirror plane once, when it starts (a camera looking
// through a mirror-shaped window). MirrorReflection renders the main
// camera's view reflected in its surface into a texture each time a camera
// is about to draw the surface, and hands it to the surface's materials as
// "_ReflectionTex".
#include "engine/core/Math.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/SceneObject.h"

#include <map>
#include <memory>

namespace Engine {
class Renderer;
}

namespace KWFramework {

using Engine::Matrix4x4;
using Engine::Vector3;

// The generalised perspective projection through a window (Kooima): the
// corners pa (lower left), pb (lower right), pc (upper left) seen from pe.
struct WindowProjection {
    Matrix4x4 projection{1.0f};    // the engine's camera-space convention
    Matrix4x4 worldToCamera{1.0f};
    float nearClip = 0.0f;         // as used (changed by a near-plane offset)
    Vector3 pa{0.0f}, pb{0.0f}, pc{0.0f}, vu{0.0f}; // after a seen-from-behind flip
    bool flipped = false;
};
// nearOffset: when set, the near plane is put at the window's distance plus
// it (step 5 of the algorithm).
WindowProjection ComputeWindowProjection(Vector3 pa, Vector3 pb, Vector3 pc, Vector3 pe, float n, float f,
                                         const float* nearOffset);

class MirrorView : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "MirrorView";
    static void Declare(Engine::ComponentDeclaration<MirrorView>& d);

    Engine::Handle<Engine::SceneObject> mirrorPlane;
    Engine::Handle<Engine::Camera> mirrorCamera;
    bool estimateViewFrustum = true;
    bool setNearClipPlane = false;
    float nearClipDistanceOffset = -0.01f;

protected:
    void Start() override;
};

class MirrorReflection : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "MirrorReflection";
    static void Declare(Engine::ComponentDeclaration<MirrorReflection>& d);
    static constexpr int EXCLUDED_LAYER = 4;

    int m_TextureSize = 512;
    float m_ClipPlaneOffset = 0.07f;
    int m_ReflectLayers = Engine::ALL_LAYERS;
    std::map<Engine::ObjectId, Engine::Handle<Engine::Camera>> m_ReflectionCameras;
    std::shared_ptr<Engine::RenderTexture> m_ReflectionTexture;
    int m_OldReflectionTextureSize = 0;
    static bool s_InsideRendering;

    // The renderer's callback before a camera draws the mirror (the steps
    // of the reflection).
    void OnWillRenderObject();
    // The reflection camera kept for the source camera, or null.
    Engine::Camera* ReflectionCameraFor(const Engine::Camera& source) const;

    // The world-space mirror plane (normal, distance) with the clip offset.
    Engine::Vector4 MirrorPlane() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Engine::Camera* CreateMirrorObjects(const Engine::Camera& source);

    int m_WillRender = 0;
    Engine::Handle<Engine::Renderer> m_Renderer;
};

} // namespace KWFramework
