// LuaHelper: lookups on named children, click wiring, transform setters and
// logging.
//   local label = LuaHelper.GetChildText(panel.transform, "Title")    -- "" or nil: the panel itself
//   LuaHelper.AddClick(panel.transform, "Bottom/Ok", function() print("ok") end)
//   LuaHelper.SetLocalPosition(icon.transform, 0, 40, 0)
//   local screen, display = LuaHelper.GetScreenHeight()
//   LuaHelper.AddToggleListener(panel.transform, "Sound", function(on) print(on) end)
//   LuaHelper.SetTextureScale(renderer.material, 2, 1)
#include "framework/lua/bind/Bindings.h"

#include "cutscene/Curve.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/UITweens.h"
#include "engine/ui/Graphic.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaHelper.h"
#include "luart/Binder.h"
#include "engine/render/Material.h"
#include "ui/KWScrollRect.h"
#include "ui/KWToggle.h"
#include "ui/KWTweens.h"
#include "ui/SmallWidgets.h"

namespace KWFramework::bind {

namespace {
// Scripts cannot name a C++ type as an argument, so each component type needs a lookup function of
// its own. This template makes one per T: Child<Engine::Image>() becomes GetChildImage and
// Child<KWScrollRect>() becomes GetChildScrollRect, both with the same two parameters. T has to be
// a complete type here, so a new lookup also needs the header that defines its component.
template <typename T>
auto Child()
{
    // The lambda captures nothing, since T is fixed at compile time, so it can be kept and called
    // long after Child() has returned. The path stays optional so that a script may leave it out
    // or pass nil; it is handed on unchanged, and GetChild alone decides what an absent or empty
    // path means.
    return [](Engine::Transform* t, std::optional<std::string> path) { return LuaHelper::GetChild<T>(t, path); };
}
} // namespace

// Keeps no data per state: the entries are plain function addresses or lambdas without captures,
// so nothing has to be withdrawn when the state closes, unlike the event bus bindings.
// AddLuaScript hands back a LuaBehaviour and the lookups hand back widgets and tweens, which is
// why BindFramework calls this late.
void BindLuaHelper(LuaRT::State& state)
{
    // The names are what scripts call, so renaming one breaks its callers. A lookup that finds
    // nothing gives nil, so a script can test for an optional child, while AddClick,
    // AddToggleListener and TurnOnToggle raise an error when their widget is absent. Entries given
    // as &LuaHelper::Name rely on that name having a single overload; a second one would make the
    // address ambiguous, and the entry would then need a lambda or a cast. GetChildUITweener asks
    // for the tweens' base class, so it suits callers that do not care which kind they get.
    LuaRT::Library(state, "LuaHelper", "Lookups on named children, click wiring, transform setters and logging.")
        .Function("GetType",
                  "The name of the client's component type of that full name (\"KWFramework.KWScrollRect\") or "
                  "type name, or nil.",
                  &LuaHelper::GetType)
        .Function("GetAssetBundleManager", "The root component's asset bundle manager.", &LuaHelper::GetAssetBundleManager)
        .Function("AddLuaScript", "The object's LuaBehaviour (added if missing), bound to the table.",
                  &LuaHelper::AddLuaScript)
        .Function("Log", "Writes an information line to the engine log.", &LuaHelper::Log)
        .Function("LogWarning", "Writes a warning to the engine log.", &LuaHelper::LogWarning)
        .Function("LogError", "Writes an error to the engine log.", &LuaHelper::LogError)
        .Function("GetChildText", "The text label at the child path (empty: the transform itself), or nil.",
                  Child<Engine::TextLabel>())
        .Function("GetChildImage", "The UI image at the child path, or nil.", Child<Engine::Image>())
        .Function("GetChildSpriteSwitcher", "The SpriteSwitcher at the child path, or nil.", Child<SpriteSwitcher>())
        .Function("GetChildTweenPosition", "The position tween at the child path, or nil.", Child<Engine::TweenPosition>())
        .Function("GetChildTweenScale", "The scale tween at the child path, or nil.", Child<Engine::TweenScale>())
        .Function("GetChildTweenAlpha", "The alpha tween at the child path, or nil.", Child<Engine::TweenAlpha>())
        .Function("GetChildTweenRotation", "The rotation tween at the child path, or nil.", Child<Engine::TweenRotation>())
        .Function("GetChildTweenNumber", "The TweenNumber at the child path, or nil.", Child<TweenNumber>())
        .Function("GetChildTweenFillAmount", "The TweenFillAmount at the child path, or nil.", Child<TweenFillAmount>())
        .Function("GetChildTweenCurve", "The TweenCurve at the child path, or nil.", Child<TweenCurve>())
        .Function("GetChildTweenGroup", "The TweenGroup at the child path, or nil.", Child<TweenGroup>())
        .Function("GetChildUITweener", "Any tween at the child path, or nil.", Child<Engine::UITweener>())
        .Function("GetChildScrollRect", "The KWScrollRect at the child path, or nil.", Child<KWScrollRect>())
        .Function("AddClick", "Each click of the button at the child path calls the function; no button is an error.",
                  &LuaHelper::AddClick)
        .Function("AddToggleListener",
                  "The SimpleToggle at the child path, now calling the function with its new state on each change "
                  "(replacing any earlier one); no toggle is an error.",
                  &LuaHelper::AddToggleListener)
        .Function("TurnOnToggle", "Clicks the SimpleToggle at the child path; no toggle is an error.",
                  &LuaHelper::TurnOnToggle)
        .Function("GetScreenHeight", "The screen's height and the display resolution's height, in pixels.",
                  &LuaHelper::GetScreenHeight)
        .Function("SetPosition", "Sets the world position.", &LuaHelper::SetPosition)
        .Function("SetLocalPosition", "Sets the position relative to the parent.", &LuaHelper::SetLocalPosition)
        .Function("SetLocalScale", "Sets the local scale.", &LuaHelper::SetLocalScale)
        .Function("SetEuler", "Sets the world rotation from Euler angles in degrees.", &LuaHelper::SetEuler)
        .Function("SetTextureScale", "Sets the tiling of the material's \"_MainTex\" texture.",
                  &LuaHelper::SetTextureScale);
}

} // namespace KWFramework::bind
