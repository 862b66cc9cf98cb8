/*
 * Moves three kinds of camera by writing their transforms each frame. The rig's setters only store
 * goals, flags and timers; LateUpdate then spends them, closing part of the remaining gap per
 * frame, so a setter's effect shows over the following frames. Complete is the shortcut that jumps
 * to the goals at once. The stage camera eases towards a single yaw that its setters or the
 * gyroscope change, and the fly camera applies keys and mouse drags directly.
 */
#include "render/GameCamera.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Rotation.h"
#include "engine/input/Input.h"
#include "engine/io/Application.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "render/ScreenEffects.h"

#include <glm/glm.hpp>

#include <algorithm>

namespace KWFramework {

using Engine::Transform;

namespace {

// One list property per preset field (see KWGameCamera::Declare).
template <typename V>
void PresetField(Engine::ComponentDeclaration<KWGameCamera>& d, const char* name, V CameraPosCfg::*member)
{
    // The captured member pointer lets one template serve all six lists. The setter grows the
    // presets but never shrinks them, so the lists may arrive in any order: three names and one t
    // give three presets, the last two keeping the default 0.3.
    d.Property(
        std::string("cameraConfigs.") + name,
        [member](const KWGameCamera& c) {
            std::vector<V> out;
            for (const CameraPosCfg& p : c.cameraConfigs)
                out.push_back(p.*member);
            return out;
        },
        [member](KWGameCamera& c, const std::vector<V>& values) {
            if (c.cameraConfigs.size() < values.size())
                c.cameraConfigs.resize(values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                c.cameraConfigs[i].*member = values[i];
        });
}

Engine::ObjectRef ObjectOf(const Transform* t) { return t ? Engine::ObjectRef(&t->GetSceneObject()) : Engine::ObjectRef(); }

} // namespace

// ---- KWGameCamera --------------------------------------------------------------------

void KWGameCamera::Declare(Engine::ComponentDeclaration<KWGameCamera>& d)
{
    PresetField(d, "name", &CameraPosCfg::name);
    PresetField(d, "offset", &CameraPosCfg::offset);
    PresetField(d, "euler", &CameraPosCfg::euler);
    PresetField(d, "t", &CameraPosCfg::t);
    PresetField(d, "blurValue", &CameraPosCfg::blurValue);
    PresetField(d, "blurTime", &CameraPosCfg::blurTime);
    d.Property(
         "target", [](const KWGameCamera& c) { return ObjectOf(c.target.Get()); },
         [](KWGameCamera& c, Engine::ObjectRef o) { c.target = o.Get() ? &o.Get()->GetTransform() : nullptr; })
        .Field("startFollow", &KWGameCamera::startFollow)
        .Field("_editIndex", &KWGameCamera::_editIndex)
        .Field("editIndex", &KWGameCamera::editIndex)
        .Field("refresh", &KWGameCamera::refresh);
}

MotionBlurEffects* KWGameCamera::Blur() const { return m_motionBlur.Get(); }

void KWGameCamera::Start()
{
    // The handles have to be filled before SetIndex, which reaches the blur component through
    // SetBlur. The camera's transform is kept apart from the rig's own because the shake moves
    // only that one.
    m_motionBlur = GetComponentInChildren<MotionBlurEffects>();
    Engine::Camera* camera = GetComponentInChildren<Engine::Camera>();
    m_camera = camera;
    m_cameraObj = camera ? &camera->GetTransform() : nullptr;
    SetIndex(0);
}

void KWGameCamera::SetIndex(int idx)
{
    // An index outside the list changes nothing, so FindPreset's -1 can be passed straight in, and
    // Start works with an empty list.
    if (idx < 0 || std::size_t(idx) >= cameraConfigs.size())
        return;
    const CameraPosCfg& p = cameraConfigs[std::size_t(idx)];
    SetOffset(p.offset);
    SetEuler(p.euler);
    m_t = p.t;
    SetBlur(p.blurValue, p.blurTime);
}

int KWGameCamera::FindPreset(const std::string& name) const
{
    for (std::size_t i = 0; i < cameraConfigs.size(); ++i)
        if (cameraConfigs[i].name == name)
            return int(i);
    Engine::Log::Warningf("KWGameCamera on {}: there is no camera preset named \"{}\"", Name(), name);
    return -1;
}

void KWGameCamera::SetOffset(Vector3 offset)
{
    m_offset = offset;
    m_bTranslate = true;
}

void KWGameCamera::SetEuler(Vector3 euler)
{
    m_euler = euler;
    m_bRotating = true;
}

void KWGameCamera::SetBlur(float blurValue, float time)
{
    // The intensity restarts at 0 and LateUpdate raises it towards blurValue while the time lasts.
    // A time of 0 switches the blur off at once, and LateUpdate then leaves it alone.
    m_curBlurTime = time;
    m_intensity = blurValue;
    if (MotionBlurEffects* blur = Blur()) {
        blur->startBlur = time > 0.0f;
        blur->Intensity = 0.0f;
    }
}

void KWGameCamera::Complete()
{
    // Ends the glide, turn and blur in one step, for a cut instead of a movement. Without a target
    // the position stays where it is, but the glide still counts as done. A running shake is not
    // touched.
    Transform& rig = GetTransform();
    if (const Transform* t = target.Get())
        rig.SetPosition(t->Position() + m_offset);
    m_bTranslate = false;
    rig.SetLocalRotation(Engine::Euler(m_euler));
    m_bRotating = false;
    m_curBlurTime = 0.0f;
    if (MotionBlurEffects* blur = Blur())
        blur->startBlur = false;
}

void KWGameCamera::SetShake(float time, float intensity, int dir)
{
    m_shakeTime = time;
    m_shakeIntensity = intensity;
    m_shakeDir = dir;
}

void KWGameCamera::LateUpdate()
{
    // Nothing below runs without a target or with startFollow off: glides, turns, blur and shake
    // all stand still and their timers keep their values until following resumes.
    const Transform* followed = target.Get();
    if (!startFollow || !followed)
        return;
    // Lets a preset be chosen by writing the fields alone. A changed editIndex is applied once and
    // remembered in _editIndex; refresh applies the same index again, for instance after its
    // preset was edited.
    if (refresh || editIndex != _editIndex) {
        SetIndex(editIndex);
        refresh = false;
        _editIndex = editIndex;
    }
    // A share of the remaining gap per frame, not a speed: with m_t 0.3 and time scale 1, a gap of
    // 10 shrinks to 7, then 4.9. At time scale 0 the glide, the turn and the rise of the blur
    // stop.
    const float a = m_t * Engine::Time::TimeScale();
    const float dt = Engine::Time::DeltaTime();
    Transform& rig = GetTransform();

    // The offset is added along the world's axes, so a target that turns does not swing the rig
    // around itself.
    const Vector3 goal = followed->Position() + m_offset;
    const Vector3 from = rig.Position();
    // The preset's pace applies only until the rig is within 0.05 of the goal. After that it
    // trails the target by a fixed tenth of the gap per frame, whatever m_t and the time scale
    // are.
    if (m_bTranslate) {
        if (glm::distance(from, goal) < 0.05f)
            m_bTranslate = false;
        rig.SetPosition(glm::mix(from, goal, std::clamp(a, 0.0f, 1.0f)));
    } else {
        rig.SetPosition(glm::mix(from, goal, 0.1f));
    }

    if (m_bRotating) {
        const Vector3 now = rig.LocalEulerAngles();
        // A blend by shares never quite arrives, so the last 0.05 is set exactly and the turn
        // ends.
        if (glm::distance(now, m_euler) < 0.05f) {
            m_bRotating = false;
            rig.SetLocalRotation(Engine::Euler(m_euler));
        } else {
            rig.SetLocalRotation(Engine::Euler(glm::mix(now, m_euler, std::clamp(a, 0.0f, 1.0f))));
        }
    }

    if (m_curBlurTime > 0.0f) {
        m_curBlurTime -= dt;
        if (MotionBlurEffects* blur = Blur()) {
            if (m_curBlurTime < 0.0f)
                blur->startBlur = false;
            else
                blur->Intensity = blur->Intensity + (m_intensity - blur->Intensity) * std::clamp(a, 0.0f, 1.0f);
        }
    }

    // Each frame draws a fresh offset rather than adding to the last, so the shake cannot drift:
    // intensity 0.2 and a draw of 50 give 0.1. The frame in which the time runs out puts the
    // camera back at its local origin, which is therefore its rest position.
    if (m_shakeTime > 0.0f) {
        m_shakeTime -= dt;
        Transform* shaken = m_cameraObj.Get();
        if (m_shakeTime > 0.0f) {
            float h = 0.0f, v = 0.0f;
            if (m_shakeDir == DIR_ALL || m_shakeDir == DIR_HORIZON)
                h = m_shakeIntensity * float(Engine::Random::Range(-100, 100)) * 0.01f;
            if (m_shakeDir == DIR_ALL || m_shakeDir == DIR_VERTICAL)
                v = m_shakeIntensity * float(Engine::Random::Range(-100, 100)) * 0.01f;
            if (shaken)
                shaken->SetLocalPosition({h, v, 0.0f});
        } else if (shaken) {
            shaken->SetLocalPosition(Vector3(0.0f));
        }
    }
}

// ---- GStageCamera ------------------------------------------------------------------------

void GStageCamera::Declare(Engine::ComponentDeclaration<GStageCamera>& d)
{
    d.Field("minRot", &GStageCamera::minRot)
        .Field("maxRot", &GStageCamera::maxRot)
        .Field("centerRot", &GStageCamera::centerRot)
        .Field("isGyro", &GStageCamera::isGyro)
        .Field("curRot", &GStageCamera::curRot)
        .Field("x", &GStageCamera::x)
        .Field("z", &GStageCamera::z);
}

void GStageCamera::Awake()
{
    // The x and z fields are overwritten with the object's own pose here, so Update changes only
    // the yaw and keeps the tilt the object was placed with.
    curRot = centerRot;
    if (!Engine::Application::IsEditor())
        Engine::Input::SetGyroEnabled(true);
    const Vector3 e = GetTransform().LocalEulerAngles();
    x = e.x;
    z = e.z;
}

void GStageCamera::Update()
{
    // The limits apply only while the gyroscope steers; a value from SetRotation is otherwise used
    // as given. minRot must not exceed maxRot, which std::clamp requires.
    if (Engine::Input::GyroEnabled() && isGyro) {
        curRot += Engine::Input::GyroRotationRate().y * -0.1f;
        curRot = std::clamp(curRot, minRot, maxRot);
    }
    Transform& t = GetTransform();
    t.SetLocalRotation(Engine::Slerp(t.LocalRotation(), Engine::Euler(x, curRot, z), Engine::Time::DeltaTime() * 3.0f));
}

// ---- KWCameraController ----------------------------------------------------------------------

void KWCameraController::Declare(Engine::ComponentDeclaration<KWCameraController>& d)
{
    d.Field("speed", &KWCameraController::speed);
}

void KWCameraController::Update()
{
    using Engine::Input;
    Transform& t = GetTransform();
    const Vector3 step(Input::GetAxis("Horizontal") * speed, 0.0f, Input::GetAxis("Vertical") * speed);
    t.SetPosition(t.Position() + t.TransformDirection(step));
    // The yaw is worked out from the pose and pointer position at the press, not added up frame by
    // frame. Dragging 50 units to the left gives d.x = 50 and a yaw 5 degrees above the starting
    // one.
    if (Input::GetMouseButtonDown(0)) {
        m_ClickPos = Input::MousePosition();
        m_Rot = t.EulerAngles();
    }
    if (Input::GetMouseButton(0)) {
        const Vector3 d = m_ClickPos - Input::MousePosition();
        t.SetEulerAngles(m_Rot + Vector3(0.0f, d.x * 0.1f, 0.0f));
    }
}

} // namespace KWFramework
