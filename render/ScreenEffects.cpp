/*
 * Runs the camera effects and small visual components by pushing changing values into materials,
 * transforms, the fog settings or on-screen text. An image effect receives a source and a
 * destination and has to fill the destination, so each falls back to a plain copy when it has no
 * material or is switched off. The two shader-based blurs cache their material through
 * MaterialFor, drop it on disable and rebuild it at the next draw that needs it. KWColorFlash and
 * UVAnim look their material up once in Start, so a material put on the renderer later goes
 * unseen. The fog settings and ShowFps::str are global, shared by all instances.
 */
#include "render/ScreenEffects.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/io/SystemInfo.h"
#include "engine/render/Device.h"
#include "engine/render/Renderer.h"
#include "engine/render/ScreenText.h"
#include "engine/runtime/Routine.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "render/EffectShaders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace KWFramework {

using Engine::Material;
using Engine::RenderTexture;
using Engine::Shader;

bool SupportsImageEffects() { return !Engine::GraphicsDevice::Current().IsNull(); }

namespace {

// Shader fields read and write the shader's name: templates and scripts
// name a shader the way materials do.
std::string ShaderName(const std::shared_ptr<Shader>& s) { return s ? s->Name() : std::string(); }
// An empty name silently means no shader, while an unknown one is logged; both give null, which
// the blurs' Awake methods replace with their default shader.
std::shared_ptr<Shader> ShaderNamed(const std::string& name)
{
    if (name.empty())
        return nullptr;
    auto s = EffectShaders::Find(name);
    if (!s)
        Engine::Log::Warningf("There is no shader named {}", name);
    return s;
}

// The caller's member is passed as kept and serves as the cache. The material is rebuilt only when
// it is missing or the shader was swapped, so values set on it survive between frames. Callers
// hand out the raw pointer, which is valid only while kept holds that material.
std::shared_ptr<Material> MaterialFor(std::shared_ptr<Material>& kept, const std::shared_ptr<Shader>& shader)
{
    if (!shader)
        return nullptr;
    if (!kept || kept->GetShader() != shader) {
        kept = std::make_shared<Material>(shader);
        kept->name = shader->Name();
    }
    return kept;
}

} // namespace

// ---- RapidBlurEffect ------------------------------------------------------------

void RapidBlurEffect::Declare(Engine::ComponentDeclaration<RapidBlurEffect>& d)
{
    d.Property(
         "gaussianBlurShader", [](const RapidBlurEffect& e) { return ShaderName(e.gaussianBlurShader); },
         [](RapidBlurEffect& e, const std::string& name) { e.gaussianBlurShader = ShaderNamed(name); })
        .Field("BlurSize", &RapidBlurEffect::BlurSize)
        .Field("rate", &RapidBlurEffect::rate);
}

void RapidBlurEffect::Awake()
{
    if (!gaussianBlurShader)
        gaussianBlurShader = EffectShaders::Find("Hidden/RapidBlur");
}

void RapidBlurEffect::OnEnable()
{
    // The factor is 1/512, so rate is what brings the screen's height to 512 rows: 1080 gives
    // 2.109375. It overwrites a rate read from the template and is taken again only at the next
    // enable.
    rate = float(Engine::Screen::Height()) * 0.001953125f;
    if (!SupportsImageEffects() || !gaussianBlurShader || !gaussianBlurShader->IsSupported())
        SetEnabled(false);
}

void RapidBlurEffect::OnDisable() { ReleaseMaterial(); }

Material* RapidBlurEffect::BlurBoxMaterial() { return MaterialFor(m_Material, gaussianBlurShader).get(); }

void RapidBlurEffect::ReleaseMaterial() { m_Material.reset(); }

// Divides both sides by rate, drops the fraction and keeps at least one pixel. At 2.109375 a
// 1920x1080 source becomes 910x512; on a 480-row screen rate is 0.9375 and 480 rows grow to 512. A
// rate of zero or less counts as 1, which avoids dividing by zero.
Engine::Vector2 RapidBlurEffect::WorkingSize(int sourceWidth, int sourceHeight) const
{
    const float r = rate > 0.0f ? rate : 1.0f;
    return {std::max(1.0f, std::trunc(float(sourceWidth) / r)), std::max(1.0f, std::trunc(float(sourceHeight) / r))};
}

void RapidBlurEffect::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                    const std::shared_ptr<RenderTexture>& destination)
{
    // BlurSize is tested first so that an idle blur does not create its material.
    Material* material = BlurSize != 0.0f ? BlurBoxMaterial() : nullptr;
    if (!material) {
        Engine::Graphics::Blit(source, destination);
        return;
    }
    const Engine::Vector2 size = WorkingSize(source->Width(), source->Height());
    const int w = int(size.x), h = int(size.y);
    auto a = RenderTexture::GetTemporary(w, h, 0, source->Format());
    a->filterMode = Engine::FilterMode::Bilinear;
    Engine::Graphics::Blit(source, a);
    // Two rounds, each running pass 0 from a into b and pass 1 from b into a new a. A pass cannot
    // read the texture it writes, hence the pair. Each image is released as soon as it has been
    // read, so at most two are held at once.
    for (int i = 0; i < 2; ++i) {
        material->SetFloat("_blurSize", BlurSize);
        auto b = RenderTexture::GetTemporary(w, h, 0, source->Format());
        b->filterMode = Engine::FilterMode::Bilinear;
        Engine::Graphics::Blit(a, b, material, 0);
        RenderTexture::ReleaseTemporary(a);
        a = RenderTexture::GetTemporary(w, h, 0, source->Format());
        a->filterMode = Engine::FilterMode::Bilinear;
        Engine::Graphics::Blit(b, a, material, 1);
        RenderTexture::ReleaseTemporary(b);
    }
    Engine::Graphics::Blit(a, destination);
    RenderTexture::ReleaseTemporary(a);
}

namespace {
// The value is set before each wait, so the first step gives exactly from and the last exactly
// target. Going from 0 to 2 over 0.5 s, a clock of 0.125 gives 0.5. A time of zero or less sets
// target at once and never reaches the division. The routine keeps a plain reference, so the
// effect must outlive it.
Engine::Routine AnimateBlurSize(RapidBlurEffect& effect, float from, float target, float time)
{
    // The clock starts at 0 on the first frame and moves by each frame's
    // delta time after it.
    float clock = 0.0f;
    for (;;) {
        if (clock >= time) {
            effect.BlurSize = target;
            co_return;
        }
        effect.BlurSize = from + (target - from) * (clock / time);
        co_await Engine::NextFrame{};
        clock += Engine::Time::DeltaTime();
    }
}
}

// Stopping the running routine first keeps two of them from writing BlurSize in turn. The id is
// not cleared when an animation ends by itself, so StopRoutine may be handed a finished one.
void RapidBlurEffect::AnimSetBlurSize(float from, float target, float time)
{
    if (routineAnimSetBlurSize)
        StopRoutine(routineAnimSetBlurSize);
    routineAnimSetBlurSize = 0;
    routineAnimSetBlurSize = StartRoutine(AnimateBlurSize(*this, from, target, time));
}

// ---- MotionBlurEffects ------------------------------------------------------------

void MotionBlurEffects::Declare(Engine::ComponentDeclaration<MotionBlurEffects>& d)
{
    d.Property(
         "CurShader", [](const MotionBlurEffects& e) { return ShaderName(e.CurShader); },
         [](MotionBlurEffects& e, const std::string& name) { e.CurShader = ShaderNamed(name); })
        .Field("IterationNumber", &MotionBlurEffects::IterationNumber)
        .Field("Intensity", &MotionBlurEffects::Intensity)
        .Field("OffsetX", &MotionBlurEffects::OffsetX)
        .Field("OffsetY", &MotionBlurEffects::OffsetY)
        .Field("startBlur", &MotionBlurEffects::startBlur);
}

void MotionBlurEffects::Awake()
{
    if (!CurShader)
        CurShader = EffectShaders::Find("Hidden/MotionBlurZoom");
}

void MotionBlurEffects::Start()
{
    // The blur begins switched off whatever the template says; turn startBlur on after Start.
    startBlur = false;
    if (!SupportsImageEffects())
        SetEnabled(false);
}

void MotionBlurEffects::OnDisable() { ReleaseMaterial(); }

Material* MotionBlurEffects::CurMaterial() { return MaterialFor(m_Material, CurShader).get(); }

void MotionBlurEffects::ReleaseMaterial() { m_Material.reset(); }

void MotionBlurEffects::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                      const std::shared_ptr<RenderTexture>& destination)
{
    Material* material = startBlur ? CurMaterial() : nullptr;
    if (!material) {
        Engine::Graphics::Blit(source, destination);
        return;
    }
    material->SetFloat("_IterationNumber", IterationNumber);
    material->SetFloat("_Value", Intensity);
    material->SetFloat("_Value2", OffsetX);
    material->SetFloat("_Value3", OffsetY);
    material->SetVector("_ScreenResolution", Vector4(float(source->Width()), float(source->Height()), 0.0f, 0.0f));
    Engine::Graphics::Blit(source, destination, material);
}

// ---- OldMoviesEffect -------------------------------------------------------------

void OldMoviesEffect::Declare(Engine::ComponentDeclaration<OldMoviesEffect>& d)
{
    d.Field("range", &OldMoviesEffect::range)
        .Field("material", &OldMoviesEffect::material)
        .Field("randomValue", &OldMoviesEffect::randomValue);
}

bool OldMoviesEffect::CheckSupport()
{
    if (!SupportsImageEffects()) {
        Engine::Log::Warning("This platform does not support image effects or render textures.");
        return false;
    }
    return true;
}

// Images drawn between two physics steps share one value, so the flicker follows the physics rate,
// not the frame rate.
void OldMoviesEffect::FixedUpdate() { randomValue = Engine::Random::Range(range.x, range.y); }

void OldMoviesEffect::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                    const std::shared_ptr<RenderTexture>& destination)
{
    if (!material) {
        Engine::Graphics::Blit(source, destination);
        return;
    }
    material->SetFloat("_RandomValue", randomValue);
    Engine::Graphics::Blit(source, destination, material.get());
}

void OldMoviesEffect::OnDestroy()
{
    // The material is a shared asset: left neutral for whoever uses it next.
    if (material)
        material->SetFloat("_RandomValue", 0.0f);
}

// ---- SpeedLine ----------------------------------------------------------------------

void SpeedLine::Declare(Engine::ComponentDeclaration<SpeedLine>& d)
{
    d.Field("curDT", &SpeedLine::curDT).Field("maxDT", &SpeedLine::maxDT);
}

// A flip negates the x scale, so the next one restores it. The timer restarts from zero and drops
// the excess: with maxDT 0.1 and frames of 0.04 s, the flip comes on the third frame, at 0.12 s.
void SpeedLine::Update()
{
    curDT += Engine::Time::DeltaTime();
    if (curDT > maxDT) {
        curDT = 0.0f;
        Engine::Transform& t = GetTransform();
        Engine::Vector3 s = t.LocalScale();
        s.x = -s.x;
        t.SetLocalScale(s);
    }
}

// ---- KWColorFlash ------------------------------------------------------------------

void KWColorFlash::Declare(Engine::ComponentDeclaration<KWColorFlash>& d)
{
    d.Field("delta", &KWColorFlash::delta)
        .Field("maxCycle", &KWColorFlash::maxCycle)
        .Field("destWidth", &KWColorFlash::destWidth)
        .Field("destColor", &KWColorFlash::destColor);
}

// Each test relies on the one before it, and the second also stores the material. A failure drops
// the material and disables the component. Otherwise the current rim values are saved as the look
// to return to. The flash values are copied from destWidth and destColor last, so a setFlashColor
// call made before Start is lost.
void KWColorFlash::Start()
{
    auto* renderer = GetComponent<Engine::SkinnedMeshRenderer>();
    std::string failure;
    if (!renderer)
        failure = "KWColorFlash on " + Name() + ": there is no skinned mesh renderer";
    else if (!(m_materail = renderer->GetMaterial()))
        failure = "KWColorFlash on " + Name() + ": the renderer has no material";
    else if (!m_materail->HasProperty(RIM_COLOR) || !m_materail->HasProperty(RIM_WIDTH))
        failure = "KWColorFlash on " + Name() + ": the material " + m_materail->name + " has no " + RIM_COLOR +
            " or " + RIM_WIDTH;
    if (!failure.empty()) {
        m_materail.reset();
        SetEnabled(false);
        Engine::Log::Warning(failure);
        return;
    }
    // A property the material leaves to its shader reads as the shader's
    // default.
    auto read = [&](const char* name) {
        const int id = Shader::PropertyToID(name);
        if (const Vector4* v = m_materail->FindValue(id))
            return *v;
        const Engine::ShaderProperty* p = m_materail->GetShader() ? m_materail->GetShader()->FindProperty(id) : nullptr;
        return p ? p->defaultValue : Vector4(0.0f);
    };
    const Vector4 c = read(RIM_COLOR);
    m_srcCol = Color(c.x, c.y, c.z, c.w);
    m_srcWidth = read(RIM_WIDTH).x;
    m_destWidth = destWidth;
    m_destCol = destColor;
}

// One flash is two steps, to the flash look and back. The limit is checked before adding, so with
// maxCycle 1 a count of 1 still becomes 3. Adding an even number keeps the final step a return to
// the saved look.
void KWColorFlash::addFlash()
{
    if (m_curCycle < float(maxCycle * 2))
        m_curCycle += float(m_oneCycle);
}

// Takes one step whenever the timer runs out. From a fresh start with delta 0.06 and a count of 2,
// the first step writes the flash values and leaves 1; at least 0.06 s later the second writes the
// saved values and leaves 0. The timer only counts down while steps remain.
void KWColorFlash::Update()
{
    if (m_curCycle <= 0.0f)
        return;
    m_curTime -= Engine::Time::DeltaTime();
    if (m_curTime > 0.0f)
        return;
    m_curCycle -= 1.0f;
    m_curTime = delta;
    if (m_materail) {
        m_materail->SetColor(RIM_COLOR, m_src ? m_srcCol : m_destCol);
        m_materail->SetFloat(RIM_WIDTH, m_src ? m_srcWidth : m_destWidth);
    }
    m_src = !m_src;
}

// ---- UVAnim -------------------------------------------------------------------------

void UVAnim::Declare(Engine::ComponentDeclaration<UVAnim>& d)
{
    d.Field("matIndex", &UVAnim::matIndex)
        .Field("textureName", &UVAnim::textureName)
        .Field("xSpeed", &UVAnim::xSpeed)
        .Field("ySpeed", &UVAnim::ySpeed)
        .Field("offset", &UVAnim::offset);
}

// Without a renderer, or with an index outside its materials, mat stays null and Update does
// nothing.
void UVAnim::Start()
{
    auto* renderer = GetComponent<Engine::Renderer>();
    if (!renderer || matIndex < 0)
        return;
    const auto& materials = renderer->Materials();
    if (std::size_t(matIndex) < materials.size())
        mat = materials[std::size_t(matIndex)];
}

void UVAnim::Update()
{
    if (!mat || (xSpeed == 0.0f && ySpeed == 0.0f))
        return;
    // No delta time enters here: an xSpeed of 0.01 moves the texture by 0.6 in 60 frames, however
    // long they take.
    offset += Vector2(xSpeed, ySpeed);
    mat->SetTextureOffset(textureName, offset);
}

// ---- FogSetting ---------------------------------------------------------------------

void FogSetting::Declare(Engine::ComponentDeclaration<FogSetting>& d)
{
    d.Field("fogColor", &FogSetting::fogColor)
        .Enum("fogMode", &FogSetting::fogMode,
              {{"Linear", int(Engine::FogMode::Linear)},
               {"Exponential", int(Engine::FogMode::Exponential)},
               {"ExponentialSquared", int(Engine::FogMode::ExponentialSquared)}})
        .Field("fogStart", &FogSetting::fogStart)
        .Field("fogEnd", &FogSetting::fogEnd)
        .Field("fogDensity", &FogSetting::fogDensity);
}

void FogSetting::Start()
{
    using Engine::RenderSettings;
    RenderSettings::fog = true;
    RenderSettings::fogColor = fogColor;
    RenderSettings::fogMode = fogMode;
    RenderSettings::fogStartDistance = float(fogStart);
    RenderSettings::fogEndDistance = float(fogEnd);
    RenderSettings::fogDensity = fogDensity;
}

// Only the switch is cleared; colour, mode, distances and density stay in RenderSettings.
void FogSetting::OnDestroy() { Engine::RenderSettings::fog = false; }

// ---- ShowFps --------------------------------------------------------------------------

std::string ShowFps::str;

void ShowFps::Declare(Engine::ComponentDeclaration<ShowFps>& d)
{
    d.Field("f_UpdateInterval", &ShowFps::f_UpdateInterval);
}

// Memory and processor data are read once here; the line methods only format them.
void ShowFps::Start()
{
    f_LastInterval = float(Engine::Time::RealtimeSinceStartup());
    i_Frames = 0;
    mem = Engine::SystemInfo::SystemMemorySize();
    proCount = Engine::SystemInfo::ProcessorCount();
    cpuType = Engine::SystemInfo::ProcessorType();
}

// Averages over an interval instead of timing one frame: 31 frames in 0.51 s give about 60.78. The
// rate reads 0.00 until the first interval has passed.
void ShowFps::Update()
{
    ++i_Frames;
    const float now = float(Engine::Time::RealtimeSinceStartup());
    if (now > f_LastInterval + f_UpdateInterval) {
        f_Fps = float(i_Frames) / (now - f_LastInterval);
        i_Frames = 0;
        f_LastInterval = now;
    }
}

std::string ShowFps::FpsLine() const { return "FPS:" + (str.empty() ? fmt::format("{:.2f}", f_Fps) : str); }
std::string ShowFps::MemLine() const { return fmt::format("mem:{} pro:{}", mem, proCount); }
std::string ShowFps::CpuLine() const { return "cpu:" + cpuType; }

void ShowFps::LateUpdate()
{
    const Color red(1, 0, 0, 1);
    Engine::ScreenText::Label({0, 0, 400, 100}, FpsLine(), red, 20);
    Engine::ScreenText::Label({0, 50, 400, 100}, MemLine(), red, 20);
    Engine::ScreenText::Label({0, 100, 400, 100}, CpuLine(), red, 20);
}

} // namespace KWFramework
