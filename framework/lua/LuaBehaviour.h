#pragma once

namespace KWFramework {

class LuaBehaviour {
public:
    // Off until the boot has loaded the manifest and is about to start Lua:
    // scene objects made before then forward nothing to the scripts.
    static inline bool initialize = false;
};

} // namespace KWFramework
