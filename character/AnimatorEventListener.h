#pragma once
// Passes an animated object's "OnFrameEvent" animation events on to the
// Lua scripts as the message "MSG_FRAME_EVENT" (for objects that are not
// game characters: those hand the event to their own Lua table).
#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"

#include <functional>
#include <string>

namespace KWFramework {

class AnimatorEventListener : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "AnimatorEventListener";
    static constexpr const char* MESSAGE = "MSG_FRAME_EVENT";
    static void Declare(Engine::ComponentDeclaration<AnimatorEventListener>& d)
    {
        d.Method("OnFrameEvent", [](AnimatorEventListener& l, const std::string& s) { l.OnFrameEvent(s); });
    }

    // Sends MESSAGE with str to the scripts' "_G.sendMsg".
    void OnFrameEvent(const std::string& str)
    {
        if (messageRoute)
            messageRoute(MESSAGE, str);
    }

    // How the message reaches the scripts, set by the layer that runs them:
    // called with the message name and the text; while unset (no Lua manager
    // yet) nothing is sent.
    static inline std::function<void(const char*, const std::string&)> messageRoute;
};

} // namespace KWFramework
