#pragma once
// A button: Click() invokes its click event while the button is interactable
// and active; headless, clicks come from code (the input layer, a test, a
// script).
#include "engine/scene/Component.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

class Button : public Component {
public:
    static constexpr const char* TYPE_NAME = "Button";
    static void Declare(ComponentDeclaration<Button>& d);

    // Returns whether the click reached the listeners.
    bool Click();

    bool interactable = true;
    UIEvent<> onClick{"Button.onClick"};
};

} // namespace Engine
