/*
 * Finds components by type name or child path, wires Lua functions to buttons and toggles, binds
 * Lua tables to scene objects, and passes logging, transform and material calls on to the engine.
 * The click and toggle functions go through GetChild in the header and turn its null result into
 * an exception. The only state kept here is one cached shader property id.
 */
#include "framework/lua/LuaHelper.h"

#include "engine/core/Log.h"
#include "engine/render/Material.h"
#include "engine/runtime/Time.h"
#include "engine/ui/Button.h"
#include "framework/boot/Main.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/LuaBehaviour.h"
#include "ui/KWToggle.h"

#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace KWFramework {

std::optional<std::string> LuaHelper::GetType(const std::string& className)
{
    // A full name is the class's namespace in the client's own code and its
    // name ("KWFramework.KWScrollRect"); a name alone is the component type
    // of that name.
    const std::size_t dot = className.rfind('.');
    // The registry is searched by the part after the last dot, so "KWFramework.KWScrollRect" looks
    // up "KWScrollRect". The namespace is checked separately below.
    const Engine::ComponentType* type =
        Engine::ComponentRegistry::Find(dot == std::string::npos ? className : className.substr(dot + 1));
    if (!type)
        return std::nullopt;
    if (dot != std::string::npos) {
        if (!className.starts_with("KWFramework.") && !className.starts_with("OrrinFramework."))
            return std::nullopt;
        // The class's own full name, from the class itself.
        const std::unique_ptr<Engine::Component> instance = type->Create();
        if (!instance)
            return std::nullopt;
        // typeid on the dereferenced instance gives the derived class, which is why a temporary
        // component is created. "KWFramework::KWScrollRect" has "::" at 11 and becomes
        // "KWFramework.KWScrollRect"; a right class name under the wrong namespace then fails the
        // comparison.
        std::string full = Engine::detail::ReadableTypeName(typeid(*instance));
        for (std::size_t at = full.find("::"); at != std::string::npos; at = full.find("::", at + 1))
            full.replace(at, 2, ".");
        if (full != className)
            return std::nullopt;
    }
    return type->Name();
}

AssetBundleManager* LuaHelper::GetAssetBundleManager() { return Main::assetBundleMgr.Get(); }

LuaBehaviour* LuaHelper::AddLuaScript(Engine::SceneObject& go, const LuaRT::Table& table)
{
    LuaBehaviour* b = go.GetComponent<LuaBehaviour>();
    // An existing behaviour is reused and OnInit runs again: it rebinds the table, replaces the
    // frame entries and, with forwarding on, calls "Awake" once more.
    if (!b)
        b = go.AddComponent<LuaBehaviour>();
    b->OnInit(table);
    return b;
}

void LuaHelper::Log(const std::string& text) { Engine::Log::Info(text); }
void LuaHelper::LogWarning(const std::string& text) { Engine::Log::Warning(text); }
void LuaHelper::LogError(const std::string& text) { Engine::Log::Error(text); }

void LuaHelper::AddClick(Engine::Transform* t, const std::optional<std::string>& path, LuaRT::Function fn)
{
    Engine::Button* button = GetChild<Engine::Button>(t, path);
    // Null covers a null transform, a path that finds no child and a child without a Button, so
    // all three end in this error.
    if (!button)
        throw std::runtime_error("no button at '" + path.value_or("") + "'");
    // The listener owns fn and its id is not kept. A second call for the same button adds another
    // listener beside the first.
    button->onClick.AddListener([fn = std::move(fn)] { fn.Call(); });
}

namespace {
SimpleToggle& ToggleAt(Engine::Transform* t, const std::optional<std::string>& path)
{
    SimpleToggle* toggle = LuaHelper::GetChild<SimpleToggle>(t, path);
    if (!toggle)
        throw std::runtime_error("no toggle at '" + path.value_or("") + "'");
    return *toggle;
}
} // namespace

SimpleToggle* LuaHelper::AddToggleListener(Engine::Transform* t, const std::optional<std::string>& path,
                                           LuaRT::Function fn)
{
    // The lookup comes first, so a missing toggle throws before any handler is replaced.
    SimpleToggle& toggle = ToggleAt(t, path);
    toggle.OnChange = [fn = std::move(fn)](bool isOn) { fn.Call(isOn); };
    return &toggle;
}

void LuaHelper::TurnOnToggle(Engine::Transform* t, const std::optional<std::string>& path) { ToggleAt(t, path).TurnOn(); }

std::tuple<int, int> LuaHelper::GetScreenHeight()
{
    // Headless, the display's resolution is the drawing surface.
    return {Engine::Screen::Height(), Engine::Screen::Height()};
}

void LuaHelper::SetPosition(Engine::Transform& t, float x, float y, float z) { t.SetPosition({x, y, z}); }
void LuaHelper::SetLocalPosition(Engine::Transform& t, float x, float y, float z) { t.SetLocalPosition({x, y, z}); }
void LuaHelper::SetLocalScale(Engine::Transform& t, float x, float y, float z) { t.SetLocalScale({x, y, z}); }
void LuaHelper::SetEuler(Engine::Transform& t, float x, float y, float z) { t.SetEulerAngles({x, y, z}); }

int LuaHelper::m_Tiling = -1;

void LuaHelper::SetTextureScale(Engine::Material& material, float x, float y)
{
    // One id serves all materials, since it is looked up from the property name alone.
    if (m_Tiling < 0)
        m_Tiling = Engine::Shader::PropertyToID("_MainTex");
    material.SetTextureScale(m_Tiling, {x, y});
}

} // namespace KWFramework
