#pragma once
// The helper library's scene-object lookups, click wiring, transform setters
// and logging (script table "LuaHelper").
//
// Child lookup: an empty path means the transform itself; otherwise the
// descendant at the path ("Bottom/Tips", names below the transform), and
// then its component of the wanted type, or none.
#include "engine/scene/SceneObject.h"
#include "luart/LuaState.h"

#include <optional>
#include <string>
#include <tuple>

namespace Engine {
class Material;
}

namespace KWFramework {

class AssetBundleManager;
class LuaBehaviour;
class SimpleToggle;

class LuaHelper {
public:
    template <typename T>
    static T* GetChild(Engine::Transform* t, const std::optional<std::string>& path)
    {
        if (!t)
            return nullptr;
        if (!path || path->empty())
            return t->GetSceneObject().GetComponent<T>();
        Engine::Transform* child = t->Find(*path);
        return child ? child->GetSceneObject().GetComponent<T>() : nullptr;
    }

    // The name of the component type of that name, or none.
    static std::optional<std::string> GetType(const std::string& className);
    static AssetBundleManager* GetAssetBundleManager();
    // The object's Lua behaviour (added when it has none), bound to table.
    static LuaBehaviour* AddLuaScript(Engine::SceneObject& go, const LuaRT::Table& table);
    static void Log(const std::string& text);
    static void LogWarning(const std::string& text);
    static void LogError(const std::string& text);
    // Each click of the button found by child lookup calls fn; no button is
    // an error.
    static void AddClick(Engine::Transform* t, const std::optional<std::string>& path, LuaRT::Function fn);
    // The toggle found by child lookup reports each change of state to fn
    // (replacing whatever it reported to before); no toggle is an error.
    static SimpleToggle* AddToggleListener(Engine::Transform* t, const std::optional<std::string>& path,
                                           LuaRT::Function fn);
    // Clicks the toggle found by child lookup; no toggle is an error.
    static void TurnOnToggle(Engine::Transform* t, const std::optional<std::string>& path);
    // The screen's height and the display resolution's height.
    static std::tuple<int, int> GetScreenHeight();
    static void SetPosition(Engine::Transform& t, float x, float y, float z);
    static void SetLocalPosition(Engine::Transform& t, float x, float y, float z);
    static void SetLocalScale(Engine::Transform& t, float x, float y, float z);
    static void SetEuler(Engine::Transform& t, float x, float y, float z);
    // The tiling of the material's main texture ("_MainTex").
    static void SetTextureScale(Engine::Material& material, float x, float y);

private:
    // The property id of "_MainTex", looked up on first use (-1 before).
    static int m_Tiling;
};

} // namespace KWFramework
