/*
 * Turns loading events from the bus into a panel on screen. Awake subscribes the handlers;
 * LoadingStart builds the panel and keeps handles to its label and slider, and the progress
 * handlers write through those handles, doing nothing while they are empty. LoadingEnd destroys
 * the panel and empties the handles, which lets a later start event build a new one.
 */
#include "framework/boot/AppView.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/assets/Template.h"
#include "framework/boot/GameEvent.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace KWFramework {

namespace {

// Depth first, inactive objects included: the panel may keep its slider
// hidden until it has something to show.
Engine::Transform* FindDescendantNamed(Engine::Transform& root, const std::string& name)
{
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
        Engine::Transform* child = root.GetChild(i);
        if (child->GetSceneObject().Name() == name)
            return child;
        if (auto* found = FindDescendantNamed(*child, name))
            return found;
    }
    return nullptr;
}

// from_chars takes neither leading blanks nor a plus sign, so both are stripped first: " +0.5 "
// gives 0.5. Empty text or leftovers, as in "0.5x", raise; the dispatcher logs the error and ends
// that dispatch.
float ParseDecimal(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    float value = 0.0f;
    auto [stop, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    if (begin == end || ec != std::errc() || stop != text.data() + end)
        throw std::invalid_argument("UpdateProgress: \"" + text + "\" is not a decimal number");
    return value;
}

} // namespace

void AppView::Awake()
{
    auto bind = [this](void (AppView::*handler)(const EventData&)) {
        // A registration can outlive the view, so the closure holds a handle and skips the call
        // once the view is gone.
        return [self = Engine::Handle<AppView>(this), handler](const EventData& data) {
            if (auto* view = self.Get())
                (view->*handler)(data);
        };
    };
    EventDispatcher::RegisterEvent(GameEvent::LOADING_START, this, bind(&AppView::LoadingStart));
    EventDispatcher::RegisterEvent(GameEvent::LOADING_PROGRESS, this, bind(&AppView::LoadingProgress));
    EventDispatcher::RegisterEvent(GameEvent::LOADING_END, this, bind(&AppView::LoadingEnd));
    EventDispatcher::RegisterEvent(GameEvent::UPDATE_MESSAGE, this, bind(&AppView::LoadingProgress));
    EventDispatcher::RegisterEvent(GameEvent::UPDATE_PROGRESS, this, bind(&AppView::UpdateProgress));
}

// One RemoveEvent withdraws one registration per id, which is enough because Awake registers a
// single handler under each id.
void AppView::OnDestroy() { EventDispatcher::RemoveEvent(this); }

void AppView::LoadingStart(const EventData& data)
{
    // A start event while a panel is held is ignored, its text included.
    if (panel)
        return;
    auto resource = Engine::BuiltinResources::Load(PANEL_NAME);
    auto panelTemplate = std::dynamic_pointer_cast<Engine::Template>(resource);
    if (!panelTemplate)
        throw std::runtime_error(resource ? "AppView: the resource \"PanelLoading\" is not a scene object template"
                                          : "AppView: there is no resource \"PanelLoading\"");
    Engine::SceneObject* instance = panelTemplate->Instantiate();
    if (!instance)
        throw std::runtime_error("AppView: the template \"PanelLoading\" made no scene object");
    // Stored before the lookups below, so LoadingEnd can still remove the panel if one of them
    // raises.
    panel = instance;

    if (auto* canvas = Engine::SceneObject::FindWithTag("Canvas"))
        instance->GetTransform().SetParent(&canvas->GetTransform(), false);
    instance->SetName(PANEL_NAME);

    if (auto* tips = instance->GetTransform().Find(TIPS_PATH)) {
        if (auto* label = tips->GetSceneObject().GetComponent<Engine::TextLabel>()) {
            text = label;
            label->SetText(data.ToString());
        }
    }
    if (auto* slider = FindDescendantNamed(instance->GetTransform(), PROGRESS_NAME))
        progress = slider->GetSceneObject().GetComponent<Engine::Slider>();
}

void AppView::LoadingProgress(const EventData& msg)
{
    if (auto* label = text.Get())
        label->SetText(msg.ToString());
}

void AppView::UpdateProgress(const EventData& msg)
{
    // The text is parsed only when there is a slider to move, so a malformed number raises nothing
    // without one.
    if (auto* slider = progress.Get())
        slider->SetValue(ParseDecimal(msg.ToString()));
}

void AppView::LoadingEnd(const EventData&)
{
    if (auto* shown = panel.Get())
        Engine::Destroy(shown);
    panel = {};
    text = {};
    progress = {};
}

} // namespace KWFramework
