#pragma once
// The base of the UI system's components: what the UI rectangle tells the
// components beside it, and a shared idea of being active.
#include "engine/scene/Component.h"

namespace Engine {

class UIRect;

class UIBehaviour : public Component {
public:
    // Enabled on an active object; widgets add their own conditions.
    virtual bool IsActive() const { return IsActiveAndEnabled(); }
    // The UI rectangle of the object, or null.
    UIRect* GetUIRect() const;

protected:
    friend class UIRect;
    // The object's rectangle changed its size.
    virtual void OnRectTransformDimensionsChange() {}
};

} // namespace Engine
