#pragma once
// An authoring aid: previews and edits the timing of every tween under its
// object. An editing tool sets the fields and calls OnSettingsEdited, the
// way an editor reacts to an edit; it runs headless too.
#include "engine/tween/UITweener.h"

#include <string>
#include <vector>

namespace KWFramework {

struct DelayAndDuring {
    static constexpr const char* TYPE_NAME = "DelayAndDuring";
    static void Declare(Engine::RecordDeclaration<DelayAndDuring>& d)
    {
        d.Field("name", &DelayAndDuring::name).Field("delay", &DelayAndDuring::delay).Field("during", &DelayAndDuring::during);
    }

    std::string name;
    float delay = 0.0f;
    float during = 0.0f;
};

class UITweenHelper : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "UITweenHelper";
    static void Declare(Engine::ComponentDeclaration<UITweenHelper>& d);

    // The preview position, 0 to 1 of maxTime.
    float step = 0.0f;
    float maxTime = 3.0f;
    bool reset = false;
    bool refresh = true;
    float lastTime = 0.0f;
    float curTime = 0.0f;
    std::vector<Engine::Handle<Engine::UITweener>> tweens;
    std::vector<DelayAndDuring> delayAndDuring;
    // Writes the edited delayAndDuring back into the tweens.
    bool confirm = false;

    void OnSettingsEdited();

protected:
    void OnDestroy() override;

private:
    void Collect();
};

} // namespace KWFramework
