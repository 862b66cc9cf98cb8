// Text effects.
//   local tw = label.gameObject:AddComponent("TypeWriterEffect") ; tw.charsPerSecond = 0.05
//   tw:SetText("Hello <color=#ff0000>hero</color>!") ; if tw:IsActive() then tw:ShowAll() end
//   local box = bubble:GetComponent("MomentBox") ; box.maxCount = 12 ; box:SetContent(text)
#include "ui/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "luart/Binder.h"
#include "engine/core/Colors.h"
#include "ui/TextEffects.h"

namespace KWFramework::bind {

// None of the three classes refers to another, and each has Component as its script base, so their
// blocks can stand in any order once that engine class is bound.
void BindTextEffects(LuaRT::State& state)
{
    // charsPerSecond is a waiting time, so a larger value reveals more slowly: 0.05 means about 20
    // steps a second. After ShowAll the full text is not there at once, but with the next step.
    LuaRT::Class<TypeWriterEffect>(state, "TypeWriterEffect", "Reveals a text unit by unit, keeping colour spans whole.")
        .Base<Engine::Component>()
        .Field("charsPerSecond", "Seconds between two steps (despite the name).", &TypeWriterEffect::charsPerSecond)
        .Method("SetText", "Starts revealing the text.", &TypeWriterEffect::SetText)
        .Method("IsActive", "Whether a reveal is running.", &TypeWriterEffect::IsActive)
        .Method("ShowAll", "Shows everything at the next step.", &TypeWriterEffect::ShowAll);
    // ResetSize returns a routine, which has to be started to do its work; the lambda starts it on
    // the box itself, so the script's call returns at once and the new sizes cannot be read until
    // a frame later. Since writing content does not show it, reading it back may give a message
    // that is not on display.
    LuaRT::Class<MomentBox>(state, "MomentBox", "A speech bubble that wraps its message and fits its background.")
        .Base<Engine::Component>()
        .Property("imgBox", "The background's object.", [](const MomentBox& m) { return m.imgBox.Get(); },
                  [](MomentBox& m, Engine::SceneObject* o) { m.imgBox = o; })
        .Property("text", "The text's object.", [](const MomentBox& m) { return m.text.Get(); },
                  [](MomentBox& m, Engine::SceneObject* o) { m.text = o; })
        .Property("content", "The message last set (SetContent shows one; writing only records it).",
                  [](const MomentBox& m) { return m.content; }, [](MomentBox& m, std::string c) { m.content = std::move(c); })
        .Field("imgSizeX", "Width added to the text for the background.", &MomentBox::imgSizeX)
        .Field("imgSizeY", "Height added to the text for the background.", &MomentBox::imgSizeY)
        .Field("bgSize", "Extra height of the box beyond the background.", &MomentBox::bgSize)
        .Field("maxCount", "Characters per line (0 or less: no wrapping).", &MomentBox::maxCount)
        .Method("SetContent", "Shows the message, wrapped; the sizes follow a frame later.", &MomentBox::SetContent)
        .Method("BuildStr", "The message wrapped into lines of maxCount characters.", &MomentBox::BuildStr)
        .Method("ResetSize", "Fits the background and box to the text a frame later.",
                [](MomentBox& m) { m.StartRoutine(m.ResetSize()); });
    // Scripts work with Color while the component stores the result of ToColor32, so a colour read
    // back may differ slightly from the one written. The getters return a converted copy: changing
    // one channel of it leaves the gradient as it was, and the whole colour must be assigned
    // again.
    LuaRT::Class<Gradient>(state, "Gradient", "Colours its graphic's mesh with a vertical gradient.")
        .Base<Engine::Component>()
        .Property("bottomColor", "Colour at the bottom.", [](const Gradient& g) { return Engine::ToColor(g.bottomColor); },
                  [](Gradient& g, Engine::Color c) { g.bottomColor = Engine::ToColor32(c); })
        .Property("topColor", "Colour at the top.", [](const Gradient& g) { return Engine::ToColor(g.topColor); },
                  [](Gradient& g, Engine::Color c) { g.topColor = Engine::ToColor32(c); });
}

} // namespace KWFramework::bind
