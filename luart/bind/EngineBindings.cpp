#include "luart/EngineBindings.h"

#include "luart/bind/Bindings.h"

namespace LuaRT {

void BindEngine(State& state)
{
    // Bases before the classes deriving from them.
    bind::BindObject(state);
    bind::BindTransform(state);
    bind::BindSceneObject(state);
    bind::BindComponent(state);
    bind::BindAsyncOperation(state);
    bind::BindSceneManager(state);
    bind::BindWebRequest(state);
    bind::BindTime(state);
    bind::BindApplication(state);
    bind::BindResources(state);
    bind::BindCurves(state);
    bind::BindPrint(state);
    bind::BindTween(state); // after Component, its base
    bind::BindPhysics(state);
    bind::BindInput(state);
    bind::BindUIRect(state); // the UI after Component, their base
    bind::BindGraphic(state);
    bind::BindSelectable(state);
    bind::BindEventSystem(state);
    bind::BindRender(state);
    bind::BindAnimation(state);
    bind::BindAudio(state);
    bind::BindValueTypeReference(state);
    bind::BindModuleReference(state);
}

} // namespace LuaRT
