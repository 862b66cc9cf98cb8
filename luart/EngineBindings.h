#pragma once
// The engine's classes as scripts see them: "SceneObject", "Transform",
// "Component", "AsyncOperation" and the libraries "Time" and "Application".
// Scene objects, transforms and components cross as handles; using one after
// it was destroyed raises "Class.Method: the Class has been destroyed".
#include "luart/LuaState.h"

namespace LuaRT {

void BindEngine(State& state);

} // namespace LuaRT
