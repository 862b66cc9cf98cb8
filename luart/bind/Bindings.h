#pragma once
// One binding function per engine class, each in its own *_lua.cpp.
namespace LuaRT {
class State;
namespace bind {
void BindObject(State& state);
void BindTransform(State& state);
void BindSceneObject(State& state);
void BindComponent(State& state);
void BindAsyncOperation(State& state);
void BindSceneManager(State& state);
void BindWebRequest(State& state);
void BindTime(State& state);
void BindApplication(State& state);
void BindResources(State& state);
void BindCurves(State& state);
void BindPrint(State& state);
void BindTween(State& state);
void BindPhysics(State& state);
void BindInput(State& state);
void BindUIRect(State& state);
void BindGraphic(State& state);
void BindSelectable(State& state);
void BindEventSystem(State& state);
void BindRender(State& state);
void BindAnimation(State& state);
void BindAudio(State& state);
// Reference entries read from the live tables: the value types, the native modules.
void BindValueTypeReference(State& state);
void BindModuleReference(State& state);
} // namespace bind
} // namespace LuaRT
