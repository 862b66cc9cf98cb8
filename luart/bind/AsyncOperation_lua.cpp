// AsyncOperation: work that completes on a later frame.
//   while not op.isDone do Yield(0) end   -- or simply Yield(op)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/runtime/AsyncOperation.h"

namespace LuaRT::bind {

void BindAsyncOperation(State& state)
{
    using Engine::AsyncOperation;
    Class<AsyncOperation>(state, "AsyncOperation")
        .Property("isDone", &AsyncOperation::IsDone)
        .Property("progress", &AsyncOperation::Progress);
}

} // namespace LuaRT::bind
