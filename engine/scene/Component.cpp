#include "engine/scene/Component.h"

#include "engine/core/Log.h"
#include "engine/scene/detail/World.h"

#include <exception>

namespace Engine {

Component::~Component() { detail::Lifecycle::ReleaseRecord(*this); }

const ComponentType& Component::Type() const
{
    return ComponentRegistry::At(detail::Lifecycle::RecordOf(*this).type);
}

Transform& Component::GetTransform() const { return m_Object->GetTransform(); }

const std::string& Component::Name() const { return m_Object->Name(); }

bool Component::IsActiveAndEnabled() const { return m_Live; }

void Component::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    if (!m_Object || m_Dying || IsDestroyed())
        return;
    if (enabled) {
        if (m_Object->ActiveInHierarchy() && m_Awoken && !m_Live)
            detail::Lifecycle::Enable(*this);
    } else if (m_Live) {
        detail::Lifecycle::Disable(*this);
    }
}

bool Component::ReceiveMessage(std::string_view method, const std::string& argument)
{
    const MethodInfo* m = Type().FindMethod(method);
    if (!m || !m->call)
        return false;
    try {
        m->call(*this, argument);
    } catch (const std::exception& e) {
        detail::Lifecycle::Report(*this, m->name.c_str(), e.what());
    }
    return true;
}

// Reaching a base step means the component does not use it: it leaves that
// step's list for good.
void Component::FixedUpdate() { detail::Lifecycle::StepUnused(*this, detail::STEP_FIXED); }
void Component::Update() { detail::Lifecycle::StepUnused(*this, detail::STEP_UPDATE); }
void Component::LateUpdate() { detail::Lifecycle::StepUnused(*this, detail::STEP_LATE); }

} // namespace Engine

namespace Engine {
// See the layout note in Component.h; on 64-bit targets a component without
// fields of its own takes one 32-byte pool slot.
static_assert(sizeof(void*) != 8 || sizeof(Component) <= 32, "Component grew past 32 bytes");
} // namespace Engine
