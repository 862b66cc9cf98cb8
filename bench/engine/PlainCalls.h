#pragma once
// The baseline of the frame benchmark: objects reached only through an
// abstract base whose implementations live in another source file, so the
// compiler sees no possible target and every call is a real virtual call.
#include <memory>

namespace kwbench_frame {

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};

std::unique_ptr<PlainBase> MakeEmpty();
// The calls the empty objects counted.
extern long calls;

} // namespace kwbench_frame
