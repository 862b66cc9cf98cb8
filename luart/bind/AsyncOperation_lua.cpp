// AsyncOperation: work that completes on a later frame.
//   while not op.isDone do Yield(0) end   -- or simply Yield(op)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/runtime/AsyncOperation.h"

namespace LuaRT::bind {

void BindAsyncOperation(State& state)
{
    using Engine::AsyncOperation;
    Class<AsyncOperation>(state, "AsyncOperation", "Work that completes on a later frame; a coroutine can Yield(op) on it.")
        .Property("isDone", "The operation has completed.", &AsyncOperation::IsDone)
        .Property("progress", "Progress from 0 to 1.", &AsyncOperation::Progress);
}

} // namespace LuaRT::bind
