// The game camera, screen effects, mirrors, shadows and capture as scripts
// reach them.
//   local rig = SceneObject.Find("CameraRig"):GetComponent("KWGameCamera")
//   rig.editIndex = rig:FindPreset("near")     -- glides there from the next frame
//   rig:SetShake(0.3, 0.2, KWGameCamera.DIR_ALL)
//   local blur = camera:GetComponent("RapidBlurEffect")
//   blur.enabled = true ; blur:AnimSetBlurSize(0, 2, 0.5)
//   stage:GetComponent("GStageCamera"):StartGyro()
//   character:GetComponent("KWShadow"):SetShadow(blob, 1.2)
//   local path = share:GetComponent("ShareCamera"):SaveImage()
//   ShowFps.str = "debug build"
#include "render/bind/Bindings.h"

#include "engine/render/Projector.h"
#include "luart/Binder.h"
#include "render/EffectShaders.h"
#include "render/GameCamera.h"
#include "render/Mirrors.h"
#include "render/PrefabLightmapData.h"
#include "render/ScreenEffects.h"
#include "render/ShareCamera.h"
#include "render/Shadows.h"

namespace KWFramework::bind {

// Works in two passes. The first makes the component types and the effects' shaders known by name
// and needs no Lua state; the second describes classes to the given state, so what scripts can
// reach is decided there. Members bound with Field are read and written directly, without running
// code of the component, while a Property goes through its lambdas and is read-only when it has
// just a getter.
void BindCameraEffects(LuaRT::State& state)
{
    using Engine::Component;
    using Engine::ComponentRegistry;
    using Engine::Transform;
    using Engine::Vector3;
    // A component needs its line in this list for templates to find it by name, and a Class block
    // further down as well when scripts are to use members of its own.
    ComponentRegistry::Register<RapidBlurEffect>();
    ComponentRegistry::Register<MotionBlurEffects>();
    ComponentRegistry::Register<OldMoviesEffect>();
    // Registered without a Class block, like UVAnim, FogSetting, KWCameraController, MirrorView,
    // MirrorReflection and ProjectCamera: templates can carry these, but this function gives
    // scripts no members of theirs.
    ComponentRegistry::Register<SpeedLine>();
    ComponentRegistry::Register<KWColorFlash>();
    ComponentRegistry::Register<UVAnim>();
    ComponentRegistry::Register<FogSetting>();
    ComponentRegistry::Register<ShowFps>();
    ComponentRegistry::Register<KWGameCamera>();
    ComponentRegistry::Register<GStageCamera>();
    ComponentRegistry::Register<KWCameraController>();
    ComponentRegistry::Register<MirrorView>();
    ComponentRegistry::Register<MirrorReflection>();
    ComponentRegistry::Register<ShadowMapCamera>();
    ComponentRegistry::Register<ProjectCamera>();
    ComponentRegistry::Register<KWShadow>();
    ComponentRegistry::Register<ShareCamera>();
    ComponentRegistry::Register<PrefabLightmapData>();
    // Scripts find the effects' shaders by name, as they find built-in ones.
    EffectShaders::Register();

    // rate has a getter alone, because it follows from the screen height and is no setting: at
    // 1024 rows it is 1024 / 512 = 2.
    LuaRT::Class<RapidBlurEffect>(state, "RapidBlurEffect", "Blurs the camera's image at a working height of 512 rows.")
        .Base<Component>()
        .Field("BlurSize", "Blur spread; 0 shows the image unblurred.", &RapidBlurEffect::BlurSize)
        .Property("rate", "Screen height over 512, set when enabled.", [](const RapidBlurEffect& e) { return e.rate; })
        .Method("AnimSetBlurSize", "Moves BlurSize from `from` to `target` over `time` seconds of game time.",
                &RapidBlurEffect::AnimSetBlurSize)
        .Method("ReleaseMaterial", "Destroys the blur's material now (as disabling the component does).",
                &RapidBlurEffect::ReleaseMaterial);
    // This class has fields and no methods, so a script switches the effect by writing startBlur.
    // The centre is given in fractions of the screen, which puts 0.5, 0.5 in the middle at every
    // resolution.
    LuaRT::Class<MotionBlurEffects>(state, "MotionBlurEffects", "A zoom blur the game camera switches on while it glides.")
        .Base<Component>()
        .Field("CurShader", "The zoom blur's shader.", &MotionBlurEffects::CurShader)
        .Field("IterationNumber", "Samples along each streak.", &MotionBlurEffects::IterationNumber)
        .Field("Intensity", "Length of the streaks, a fraction of the way to the centre.", &MotionBlurEffects::Intensity)
        .Field("OffsetX", "The blur centre's x in screen fractions.", &MotionBlurEffects::OffsetX)
        .Field("OffsetY", "The blur centre's y in screen fractions.", &MotionBlurEffects::OffsetY)
        .Field("startBlur", "The effect is on.", &MotionBlurEffects::startBlur);
    // randomValue belongs to a single physics step, so a script that keeps a copy holds an old
    // value one step later.
    LuaRT::Class<OldMoviesEffect>(state, "OldMoviesEffect", "The old-film look with a flickering random value.")
        .Base<Component>()
        .Field("randomValue", "The value the film's flicker shows this physics step.", &OldMoviesEffect::randomValue)
        .Method("CheckSupport", "False, with a warning, on a device without full-screen effects.",
                &OldMoviesEffect::CheckSupport);
    // maxCycle, the cap that limits addFlash, is not bound, so scripts cannot raise it through
    // this class.
    LuaRT::Class<KWColorFlash>(state, "KWColorFlash", "Flashes the character's rim colour and width (hit flash).")
        .Base<Component>()
        .Method("setFlashColor", "The flash's rim colour from now on.", &KWColorFlash::setFlashColor)
        .Method("addFlash", "Queues one flash, unless maxCycle flashes are pending.", &KWColorFlash::addFlash);
    // str belongs to the type and not to an instance: scripts write ShowFps.str on the class
    // itself, every read-out changes with it, and an empty text brings the rate back.
    LuaRT::Class<ShowFps>(state, "ShowFps", "Frame rate, memory and processor read-out for developers.")
        .Base<Component>()
        .Field("f_UpdateInterval", "Seconds between measurements of the rate.", &ShowFps::f_UpdateInterval)
        .StaticField("str", "Shown after \"FPS:\" instead of the rate when not empty (all instances).", &ShowFps::str);

    // Preset numbers start at 0, unlike Lua's own lists: with a presetCount of 3 the valid ones
    // are 0, 1 and 2. FindPreset's -1 lies outside them, so passing it on to SetIndex changes
    // nothing. target goes through lambdas because the member is a handle while scripts deal in
    // Transform objects. SetShake is bound as two lambdas, one for each argument count, since a
    // member pointer can carry neither a default argument nor a choice between overloads.
    LuaRT::Class<KWGameCamera>(state, "KWGameCamera", "The rig that follows its target through named presets and shakes.")
        .Base<Component>()
        .Constant("DIR_ALL", "Shake along local X and Y.", KWGameCamera::DIR_ALL)
        .Constant("DIR_HORIZON", "Shake along local X.", KWGameCamera::DIR_HORIZON)
        .Constant("DIR_VERTICAL", "Shake along local Y.", KWGameCamera::DIR_VERTICAL)
        .Property(
            "target", "What the rig follows.", [](const KWGameCamera& c) { return c.target.Get(); },
            [](KWGameCamera& c, Transform* t) { c.target = t; })
        .Field("startFollow", "When false the rig does nothing.", &KWGameCamera::startFollow)
        .Field("editIndex", "The preset to apply from the next frame (0-based).", &KWGameCamera::editIndex)
        .Field("refresh", "Apply editIndex again on the next frame.", &KWGameCamera::refresh)
        .Property("presetCount", "Number of presets.", [](const KWGameCamera& c) { return int(c.cameraConfigs.size()); })
        .Method("FindPreset", "The index of the preset of that name, or -1 with a warning.", &KWGameCamera::FindPreset)
        .Method("SetIndex", "Glides to preset idx (0-based); ignored outside the list.", &KWGameCamera::SetIndex)
        .Method("SetOffset", "New offset from the target; glides there.", &KWGameCamera::SetOffset)
        .Method("SetEuler", "New angles in degrees; turns there.", &KWGameCamera::SetEuler)
        .Method("SetT", "New per-frame blend factor.", &KWGameCamera::SetT)
        .Method("SetBlur", "Motion blur towards blurValue for time seconds.", &KWGameCamera::SetBlur)
        .Method("Complete", "Jumps to the current offset and angles and ends the blur.", &KWGameCamera::Complete)
        .Method("SetShake", "Shakes for time seconds by up to intensity, vertically or along dir.",
                [](KWGameCamera& c, float time, float intensity) { c.SetShake(time, intensity); },
                [](KWGameCamera& c, float time, float intensity, int dir) { c.SetShake(time, intensity, dir); });
    // The yaw limits bind the gyroscope but not SetRotation: with minRot -30 and maxRot 30,
    // SetRotation(45) turns to 45, and the clamp comes with the gyroscope's next move. LookLeft
    // and LookRight go to the limits themselves, so changing minRot or maxRot also changes where
    // they lead.
    LuaRT::Class<GStageCamera>(state, "GStageCamera", "Turns the stage camera to fixed yaws or with the gyroscope.")
        .Base<Component>()
        .Field("minRot", "Leftmost yaw in degrees.", &GStageCamera::minRot)
        .Field("maxRot", "Rightmost yaw in degrees.", &GStageCamera::maxRot)
        .Field("centerRot", "Centre yaw in degrees.", &GStageCamera::centerRot)
        .Field("isGyro", "Follow the gyroscope.", &GStageCamera::isGyro)
        .Method("StartGyro", "Follow the gyroscope.", &GStageCamera::StartGyro)
        .Method("StopGyro", "Stop following the gyroscope.", &GStageCamera::StopGyro)
        .Method("LookCenter", "Turn to centerRot.", &GStageCamera::LookCenter)
        .Method("LookLeft", "Turn to minRot.", &GStageCamera::LookLeft)
        .Method("LookRight", "Turn to maxRot.", &GStageCamera::LookRight)
        .Method("SetRotation", "Turn to rot (not clamped until the gyroscope moves it).", &GStageCamera::SetRotation);

    // Scripts choose the projector and nothing else here; the camera, the texture and the matrix
    // are not bound. A nil arrives as a null pointer, which SetProjector takes as the order to
    // stop.
    LuaRT::Class<ShadowMapCamera>(state, "ShadowMapCamera", "Renders the shadow casters for a projector every frame.")
        .Base<Component>()
        .Method("SetProjector", "Renders the shadow for projector p, or stops with nil.",
                [](ShadowMapCamera& s, Engine::Projector* p) { s.SetProjector(p); });
    // scl is the width while the character stands on the ground. With the 1.2 of the example at
    // the top, the blob is 1.2 wide there and narrower during a jump.
    LuaRT::Class<KWShadow>(state, "KWShadow", "Keeps a blob shadow under a character, smaller as it rises.")
        .Base<Component>()
        .Method("SetShadow", "Makes go the character's shadow, scl its width on the ground.",
                [](KWShadow& s, Engine::SceneObject* go, float scl) { s.SetShadow(go, scl); });
    // The camera is handed over as a Camera component here, whereas the property in
    // ShareCamera::Declare takes the scene object that carries it. Share is not bound, so scripts
    // cannot choose the file name. A failed SaveImage returns an empty string, which counts as
    // true in Lua: test path ~= "" and not just path.
    LuaRT::Class<ShareCamera>(state, "ShareCamera", "Saves the capture camera's 1152 x 2048 picture with watermarks.")
        .Base<Component>()
        .Property(
            "camera", "The capture camera.", [](const ShareCamera& s) { return s.camera.Get(); },
            [](ShareCamera& s, Engine::Camera* c) { s.camera = c; })
        .Field("markTexture", "The watermark of the top-left corner.", &ShareCamera::markTexture)
        .Field("markTexture2", "The watermark of the bottom-right corner.", &ShareCamera::markTexture2)
        .Method("SaveImage", "Takes and saves the picture; its path, or an empty text when it was not saved.",
                &ShareCamera::SaveImage);
    // Both methods act on the light maps of the whole scene. ClearLightmapping on one template
    // therefore also takes away what another one has set.
    LuaRT::Class<PrefabLightmapData>(state, "PrefabLightmapData", "Light maps that travel with a template.")
        .Base<Component>()
        .Field("autoSet", "Apply when started, clear when destroyed.", &PrefabLightmapData::autoSet)
        .Method("SetLightmapping", "Makes this template's light maps the scene's.", &PrefabLightmapData::SetLightmapping)
        .Method("ClearLightmapping", "Clears the scene's light maps.", &PrefabLightmapData::ClearLightmapping);
}

} // namespace KWFramework::bind
