#include "engine/scene/Object.h"

#include <unordered_map>

namespace Engine {

namespace {
struct Registry {
    std::unordered_map<ObjectId, Object*> objects;
    ObjectId nextId = 1;
};

// Never destroyed: objects may still unregister while other statics are torn
// down at exit.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}
} // namespace

Object::Object()
{
    auto& r = TheRegistry();
    m_Id = r.nextId++;
    r.objects.emplace(m_Id, this);
}

Object::~Object()
{
    // A retired object has left the registry already.
    if (!m_Destroyed)
        TheRegistry().objects.erase(m_Id);
}

void Object::Retire()
{
    m_Destroyed = true;
    TheRegistry().objects.erase(m_Id);
}

Object* Object::Find(ObjectId id)
{
    auto& objects = TheRegistry().objects;
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
}

} // namespace Engine
