#pragma once
// Every engine object that code or scripts can hold (scene objects,
// transforms, components, scenes) has an id that is never reused. Holders that
// outlive a frame keep a Handle, which resolves the id through the registry on
// every use: once the object is destroyed its id is gone and the handle gives
// null instead of a dangling pointer. Objects are made, destroyed and looked
// up on the main thread only; the registry has no lock.
#include <cstdint>

namespace Engine {

namespace detail {
struct Lifecycle;
}

using ObjectId = std::uint64_t;
inline constexpr ObjectId NO_OBJECT = 0;

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    ObjectId InstanceId() const { return m_Id; }
    // True from the moment the object's destruction ran its callbacks; the
    // memory itself stays valid until the end of the frame, so code that is
    // still running inside the object may finish.
    bool IsDestroyed() const { return m_Destroyed; }

    // The live object with this id, or null.
    static Object* Find(ObjectId id);

protected:
    Object();

private:
    friend struct detail::Lifecycle;
    // Marks the object destroyed and takes its id out of the registry; from
    // here on handles resolve to null.
    void Retire();

    ObjectId m_Id;
    bool m_Destroyed = false;
};

template <typename T>
class Handle {
public:
    Handle() = default;
    Handle(T* object) : m_Id(object ? object->InstanceId() : NO_OBJECT) {}
    explicit Handle(ObjectId id) : m_Id(id) {}

    // Checked cast: a handle built from a bare id may name an object of
    // another type, which resolves to null like a destroyed one.
    T* Get() const { return m_Id == NO_OBJECT ? nullptr : dynamic_cast<T*>(Object::Find(m_Id)); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    ObjectId Id() const { return m_Id; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.m_Id == b.m_Id; }

private:
    ObjectId m_Id = NO_OBJECT;
};

} // namespace Engine
