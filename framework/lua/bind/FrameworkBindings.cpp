#include "framework/lua/bind/Bindings.h"

#include "character/AnimatorEventListener.h"
#include "character/GCharacter.h"
#include "character/bind/Bindings.h"
#include "cutscene/bind/Bindings.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"
#include "render/bind/Bindings.h"
#include "ui/bind/Bindings.h"

namespace KWFramework::bind {

namespace {

// A character's frame events reach its Lua table as onFrameEvent(self, str),
// once the Lua manager exists and the character has a Lua behaviour; other
// animated objects' reach "_G.sendMsg" as MSG_FRAME_EVENT.
void RouteFrameEvents()
{
    AnimatorEventListener::messageRoute = [](const char* message, const std::string& str) {
        if (LuaManager* lua = Main::luaMgr.Get())
            lua->CallFunction("_G.sendMsg", std::string(message), str);
    };
    GCharacter::frameEventRoute = [](Engine::SceneObject& character, const std::string& str) {
        if (!Main::luaMgr.Get())
            return;
        const LuaBehaviour* behaviour = character.GetComponent<LuaBehaviour>();
        if (!behaviour || !behaviour->getLuaScript())
            return;
        const LuaRT::Table& table = behaviour->getLuaScript();
        if (LuaRT::Function f = table.GetFunction("onFrameEvent"))
            f.Call(table, str);
    };
}

} // namespace

void BindFramework(LuaRT::State& state)
{
    BindAppConst(state);
    BindRuntimeEnv(state);
    BindGameEvent(state);
    BindEventDispatcher(state);
    BindByteBuffer(state);
    BindEncryptDecrypt(state);
    BindTools(state);
    BindLuaBehaviour(state); // after the engine's Component, its base
    BindAssetBundleManager(state);
    BindUi(state); // the widgets, on the engine's UI classes
    BindCurve(state);
    BindCharacter(state); // after the engine's renderers
    BindCameraEffects(state);
    RouteFrameEvents();
    BindWidgets(state); // after the engine's tweens and the curves
    BindNativeBridge(state);
    BindLuaHelper(state); // after the widgets it finds
    BindUtil(state);
}

} // namespace KWFramework::bind
