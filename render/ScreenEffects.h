#pragma once
// Small rendering components the scenes and the game camera use: full-screen
// effects on a camera (RapidBlurEffect, MotionBlurEffects, OldMoviesEffect),
// the speed-line flicker, the hit flash, texture scrolling, the scene's fog
// and the developers' frame-rate read-out.
#include "engine/core/Math.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/scene/Component.h"

#include <memory>
#include <string>

namespace KWFramework {

using Engine::Color;
using Engine::Vector2;
using Engine::Vector4;

// Whether the device runs full-screen effects and render textures (the null
// device does not).
bool SupportsImageEffects();

// Blurs the image at a working height of 512 rows, whatever the screen's:
// downscaled into a temporary, blurred twice by the two passes of the
// separable blur, upscaled into the destination.
class RapidBlurEffect : public Engine::ImageEffect {
public:
    static constexpr const char* TYPE_NAME = "RapidBlurEffect";
    static void Declare(Engine::ComponentDeclaration<RapidBlurEffect>& d);
    static constexpr float WORKING_HEIGHT = 512.0f;

    std::shared_ptr<Engine::Shader> gaussianBlurShader;
    float BlurSize = 0.5f;
    Engine::RoutineId routineAnimSetBlurSize = 0;
    float rate = 2.0f;

    // Made from the shader on first use, never saved.
    Engine::Material* BlurBoxMaterial();
    // Destroys the material now (also when the component is disabled).
    void ReleaseMaterial();
    // BlurSize from `from` to `target` over `time` seconds of game time; a
    // new call replaces a running one.
    void AnimSetBlurSize(float from, float target, float time);

    // The size of the working images for a source of that size.
    Engine::Vector2 WorkingSize(int sourceWidth, int sourceHeight) const;

    void OnRenderImage(const std::shared_ptr<Engine::RenderTexture>& source,
                       const std::shared_ptr<Engine::RenderTexture>& destination) override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<Engine::Material> m_Material;
};

// A zoom blur towards (OffsetX, OffsetY) while startBlur is on.
class MotionBlurEffects : public Engine::ImageEffect {
public:
    static constexpr const char* TYPE_NAME = "MotionBlurEffects";
    static void Declare(Engine::ComponentDeclaration<MotionBlurEffects>& d);

    std::shared_ptr<Engine::Shader> CurShader;
    float IterationNumber = 15.0f;
    float Intensity = 0.125f;
    float OffsetX = 0.5f;
    float OffsetY = 0.5f;
    bool startBlur = false;

    Engine::Material* CurMaterial();
    void ReleaseMaterial();

    void OnRenderImage(const std::shared_ptr<Engine::RenderTexture>& source,
                       const std::shared_ptr<Engine::RenderTexture>& destination) override;

protected:
    void Awake() override;
    void Start() override;
    void OnDisable() override;

private:
    std::shared_ptr<Engine::Material> m_Material;
};

// The old-film look: its material gets a new random value every physics
// step.
class OldMoviesEffect : public Engine::ImageEffect {
public:
    static constexpr const char* TYPE_NAME = "OldMoviesEffect";
    static void Declare(Engine::ComponentDeclaration<OldMoviesEffect>& d);

    Vector2 range{0.0f, 1.0f};
    std::shared_ptr<Engine::Material> material;
    float randomValue = 1.0f;

    // False, with a warning, on a device without full-screen effects.
    bool CheckSupport();

    void OnRenderImage(const std::shared_ptr<Engine::RenderTexture>& source,
                       const std::shared_ptr<Engine::RenderTexture>& destination) override;

protected:
    void FixedUpdate() override;
    void OnDestroy() override;
};

// Mirrors its sprite every maxDT seconds so the lines flicker.
class SpeedLine : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "SpeedLine";
    static void Declare(Engine::ComponentDeclaration<SpeedLine>& d);
    float curDT = 0.0f;
    float maxDT = 0.1f;

protected:
    void Update() override;
};

// The hit flash: the character's rim colour and width switch to the flash's
// for `delta` seconds per flash.
class KWColorFlash : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWColorFlash";
    static void Declare(Engine::ComponentDeclaration<KWColorFlash>& d);
    static constexpr const char* RIM_COLOR = "_RimColor";
    static constexpr const char* RIM_WIDTH = "_RimWidth";

    float delta = 0.06f;
    int maxCycle = 1;
    float destWidth = 0.7f;
    Color destColor{1, 1, 1, 1};
    std::shared_ptr<Engine::Material> m_materail;
    Color m_srcCol{0, 0, 0, 0};
    Color m_destCol{1, 1, 1, 1};
    float m_srcWidth = 0.0f;
    float m_destWidth = 0.7f;
    int m_oneCycle = 2;
    float m_curTime = 0.0f;
    float m_curCycle = 0.0f;
    bool m_src = false;

    void setFlashColor(Color col) { m_destCol = col; }
    void addFlash();

protected:
    void Start() override;
    void Update() override;
};

// Scrolls a texture of one of its renderer's materials by a fixed step per
// frame.
class UVAnim : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "UVAnim";
    static void Declare(Engine::ComponentDeclaration<UVAnim>& d);
    int matIndex = 0;
    std::string textureName = "_MainTex";
    float xSpeed = 0.0f;
    float ySpeed = 0.0f;
    std::shared_ptr<Engine::Material> mat;
    Vector2 offset{0.0f, 0.0f};

protected:
    void Start() override;
    void Update() override;
};

// The scene's fog while the component exists.
class FogSetting : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "FogSetting";
    static void Declare(Engine::ComponentDeclaration<FogSetting>& d);
    Color fogColor{1, 1, 1, 1};
    Engine::FogMode fogMode = Engine::FogMode::Linear;
    int fogStart = 0;
    int fogEnd = 80;
    float fogDensity = 0.015f;

protected:
    void Start() override;
    void OnDestroy() override;
};

// Frames per second, memory, processor count and type in red at the
// top-left corner of the screen.
class ShowFps : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "ShowFps";
    static void Declare(Engine::ComponentDeclaration<ShowFps>& d);
    float f_UpdateInterval = 0.5f;
    float f_LastInterval = 0.0f;
    int i_Frames = 0;
    float f_Fps = 0.0f;
    // Shown instead of the measured rate when not empty; one for all.
    static std::string str;
    int mem = 0;
    int proCount = 0;
    std::string cpuType;

    // The three lines as drawn.
    std::string FpsLine() const;
    std::string MemLine() const;
    std::string CpuLine() const;

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
};

} // namespace KWFramework
