#include "framework/lua/bind/Bindings.h"

#include "cutscene/bind/Bindings.h"
#include "ui/bind/Bindings.h"

namespace KWFramework::bind {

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
    BindWidgets(state); // after the engine's tweens and the curves
    BindNativeBridge(state);
    BindLuaHelper(state); // after the widgets it finds
    BindUtil(state);
}

} // namespace KWFramework::bind
