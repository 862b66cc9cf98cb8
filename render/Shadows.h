#pragma once
// Projected shadows and blob shadows. ShadowMapCamera renders the casters
// into a texture every frame and hands it, with the matrix from the world to
// that texture, to a projector's material ("_ShadowTex", "ShadowMatrix");
// ProjectCamera does it once for one receiving renderer; KWShadow keeps a
// flat shadow under a character and shrinks it as the character rises.
#include "engine/core/Math.h"
#include "engine/render/Camera.h"
#include "engine/render/Projector.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <memory>

namespace KWFramework {

using Engine::Matrix4x4;
using Engine::Vector3;

inline constexpr const char* SHADOW_TEXTURE_PROPERTY = "_ShadowTex";
inline constexpr const char* SHADOW_MATRIX_PROPERTY = "ShadowMatrix";

// The camera's projection as it draws into a texture on this device, times
// its world-to-camera matrix: world to the shadow texture's clip space.
Matrix4x4 ShadowViewProjection(const Engine::Camera& camera);

class ShadowMapCamera : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "ShadowMapCamera";
    static void Declare(Engine::ComponentDeclaration<ShadowMapCamera>& d);
    static constexpr int TEXTURE_SIZE = 1024;

    std::shared_ptr<Engine::RenderTexture> shadowTexture;
    Engine::Handle<Engine::Camera> cameraShadow;
    Matrix4x4 matVP{1.0f};
    Engine::Handle<Engine::Projector> proj;
    bool isRender = false;

    // With a projector: render the shadow for it; with none: stop.
    void SetProjector(Engine::Projector* p);

protected:
    void Start() override;
    void LateUpdate() override;
};

class ProjectCamera : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "ProjectCamera";
    static void Declare(Engine::ComponentDeclaration<ProjectCamera>& d);

    std::shared_ptr<Engine::RenderTexture> projectTexture;
    Engine::Handle<Engine::Camera> cameraShadow;
    Matrix4x4 matVP{1.0f};
    Engine::Handle<Engine::Renderer> testRender;

protected:
    void Start() override;
};

class KWShadow : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWShadow";
    static void Declare(Engine::ComponentDeclaration<KWShadow>& d);
    static constexpr float MAX_Y = 3.0f;

    Engine::Handle<Engine::Transform> m_Shadow;
    Vector3 m_Scl{1.0f};
    Engine::Handle<Engine::Transform> parent;

    // Puts go under the character's "View" child as its shadow, scl its
    // width on the ground.
    void SetShadow(Engine::SceneObject* go, float scl);

protected:
    void LateUpdate() override;
};

} // namespace KWFramework
