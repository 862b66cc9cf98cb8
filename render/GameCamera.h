#pragma once
// The game's cameras: the rig that follows the player through named presets
// and shakes (KWGameCamera), the stage camera turned by fixed positions or
// the gyroscope (GStageCamera), and the developers' fly camera
// (KWCameraController).
#include "engine/core/Math.h"
#include "engine/render/Camera.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <string>
#include <vector>

namespace KWFramework {

class MotionBlurEffects;
using Engine::Vector3;

// A preset of the rig: where it stands from its target, how it is turned,
// how fast it glides there and how much motion blur the glide shows.
struct CameraPosCfg {
    std::string name;
    Vector3 offset{0.0f};
    Vector3 euler{0.0f};
    float t = 0.3f;
    float blurValue = 0.03f;
    float blurTime = 0.0f;
};

class KWGameCamera : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWGameCamera";
    // Templates set the presets as parallel lists, one entry a preset:
    // "cameraConfigs.name", ".offset", ".euler", ".t", ".blurValue",
    // ".blurTime" (a shorter list leaves the other presets' values as they
    // are, a longer one adds presets).
    static void Declare(Engine::ComponentDeclaration<KWGameCamera>& d);

    static constexpr int DIR_ALL = 0;
    static constexpr int DIR_HORIZON = 1;
    static constexpr int DIR_VERTICAL = 2;

    std::vector<CameraPosCfg> cameraConfigs;
    Engine::Handle<Engine::Transform> target;
    bool startFollow = true;
    int _editIndex = 0;
    int editIndex = 0;
    bool refresh = false;
    Engine::Handle<MotionBlurEffects> m_motionBlur;
    Engine::Handle<Engine::Camera> m_camera;
    Engine::Handle<Engine::Transform> m_cameraObj;
    Vector3 m_offset{0.0f};
    bool m_bTranslate = false;
    Vector3 m_euler{0.0f};
    bool m_bRotating = false;
    float m_t = 0.3f;
    float m_curBlurTime = 0.0f;
    float m_intensity = 0.0f;
    int m_shakeDir = DIR_VERTICAL;
    float m_shakeTime = 0.0f;
    float m_shakeIntensity = 0.0f;

    void SetIndex(int idx);
    // The preset of that name's index, or -1 (with a warning) when there is
    // none.
    int FindPreset(const std::string& name) const;
    void SetOffset(Vector3 offset);
    void SetEuler(Vector3 euler);
    void SetT(float t) { m_t = t; }
    void SetBlur(float blurValue, float time);
    void Complete();
    void SetShake(float time, float intensity, int dir = DIR_VERTICAL);

protected:
    void Start() override;
    void LateUpdate() override;

private:
    MotionBlurEffects* Blur() const;
};

class GStageCamera : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "GStageCamera";
    static void Declare(Engine::ComponentDeclaration<GStageCamera>& d);

    float minRot = -10.0f;
    float maxRot = 10.0f;
    float centerRot = 0.0f;
    bool isGyro = false;
    float curRot = 0.0f;
    float x = 0.0f;
    float z = 0.0f;

    void StartGyro() { isGyro = true; }
    void StopGyro() { isGyro = false; }
    void LookCenter() { curRot = centerRot; }
    void LookLeft() { curRot = minRot; }
    void LookRight() { curRot = maxRot; }
    void SetRotation(float rot) { curRot = rot; }

protected:
    void Awake() override;
    void Update() override;
};

class KWCameraController : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWCameraController";
    static void Declare(Engine::ComponentDeclaration<KWCameraController>& d);
    float speed = 0.1f;
    Vector3 m_ClickPos{0.0f};
    Vector3 m_Rot{0.0f};

protected:
    void Update() override;
};

} // namespace KWFramework
