#pragma once
// Resources: engine objects loaded by name and shared by whoever holds them
// (templates, text assets). Like every engine object a resource has an id, so
// a handle to it resolves to null once the last holder let it go.
#include "engine/scene/Object.h"

#include <string>
#include <utility>

namespace Engine {

class Resource : public Object {
public:
    const std::string& Name() const { return m_Name; }

protected:
    explicit Resource(std::string name) : m_Name(std::move(name)) {}

private:
    std::string m_Name;
};

// Text or raw bytes, as a file held them.
class TextAsset : public Resource {
public:
    TextAsset(std::string name, std::string bytes) : Resource(std::move(name)), m_Bytes(std::move(bytes)) {}
    const std::string& Text() const { return m_Bytes; }
    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

} // namespace Engine
