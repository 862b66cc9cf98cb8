#pragma once
// The loading view: listens for the loading events and shows, fills and
// removes the loading panel, the built-in template "PanelLoading".
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextLabel.h"
#include "framework/boot/EventDispatcher.h"

#include <string>

namespace KWFramework {

class AppView : public Engine::Component, public IEventListener {
public:
    static constexpr const char* TYPE_NAME = "AppView";
    static constexpr const char* PANEL_NAME = "PanelLoading";
    static constexpr const char* TIPS_PATH = "Bottom/Tips";
    static constexpr const char* PROGRESS_NAME = "Progress";

    std::string message;
    Engine::Handle<Engine::SceneObject> panel;
    Engine::Handle<Engine::TextLabel> text;
    Engine::Handle<Engine::Slider> progress;

    void LoadingStart(const EventData& data);
    void LoadingProgress(const EventData& msg);
    void UpdateProgress(const EventData& msg);
    void LoadingEnd(const EventData& data);

protected:
    void Awake() override;
    void OnDestroy() override;
};

} // namespace KWFramework
