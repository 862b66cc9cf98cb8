#pragma once
// A UI event as scripts hold it: the component it belongs to (by handle, so
// a destroyed owner is an error, not a crash) and which of its events.
//   local id = button.onClick:AddListener(function() end)
//   button.onClick:RemoveListener(id)
#include "engine/scene/Object.h"
#include "engine/ui/UIEvent.h"
#include "luart/Binder.h"

#include <functional>
#include <stdexcept>

namespace LuaRT::bind {

template <class Owner, class... Args>
struct UIEventRef {
    Engine::Handle<Owner> owner;
    Engine::UIEvent<Args...> Owner::*member = nullptr;

    Engine::UIEvent<Args...>& Get() const
    {
        Owner* o = owner.Get();
        if (!o)
            throw std::runtime_error("the event's owner has been destroyed");
        return o->*member;
    }
};

// Binds the event reference type under name; returns it for the owner's
// property.
template <class Owner, class... Args>
void BindUIEventRef(State& state, const char* name, const char* doc)
{
    using Ref = UIEventRef<Owner, Args...>;
    Class<Ref>(state, name, doc)
        .Method("AddListener", "Adds a function; returns its id for RemoveListener.",
                [](const Ref& r, std::function<void(Args...)> f) {
                    if (!f)
                        throw std::invalid_argument("AddListener needs a function");
                    return double(r.Get().AddListener(std::move(f)));
                })
        .Method("RemoveListener", "Removes the function with that id; returns whether there was one.",
                [](const Ref& r, double id) { return r.Get().RemoveListener(Engine::ListenerId(id)); })
        .Method("RemoveAllListeners", "Removes every function.", [](const Ref& r) { r.Get().RemoveAllListeners(); })
        .Method("Invoke", "Calls the functions.", [](const Ref& r, Args... args) { r.Get().Invoke(args...); });
}

} // namespace LuaRT::bind
