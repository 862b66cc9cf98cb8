#pragma once
// The client's classes as scripts see them: one binding function per class
// or module, each in its own *_lua.cpp; BindFramework binds them all.
#include <string>

namespace LuaRT {
class State;
}

namespace KWFramework::bind {

void BindFramework(LuaRT::State& state);

void BindAppConst(LuaRT::State& state);
void BindRuntimeEnv(LuaRT::State& state);
void BindGameEvent(LuaRT::State& state);
void BindEventDispatcher(LuaRT::State& state);
void BindByteBuffer(LuaRT::State& state);
void BindEncryptDecrypt(LuaRT::State& state);
void BindTools(LuaRT::State& state);
void BindLuaBehaviour(LuaRT::State& state);
void BindAssetBundleManager(LuaRT::State& state);
void BindNativeBridge(LuaRT::State& state);
void BindLuaHelper(LuaRT::State& state);
void BindUtil(LuaRT::State& state);

} // namespace KWFramework::bind
