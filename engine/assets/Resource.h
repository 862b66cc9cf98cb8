#pragma once
// Resources: engine objects loaded by name and shared by whoever holds them
// (templates, text assets, textures, sprites, bundle manifests). Like every
// engine object a resource has an id, so a handle to it resolves to null once
// the last holder let it go.
//
// A resource loaded from an asset bundle is unloaded when the bundle is
// released together with its assets: it keeps its name and id but gives up
// its content, so holders see an empty husk rather than stale data.
#include "engine/scene/Object.h"

#include <string>
#include <utility>

namespace Engine {

class Resource : public Object {
public:
    const std::string& Name() const { return m_Name; }

    bool IsUnloaded() const { return m_Unloaded; }
    void Unload()
    {
        if (m_Unloaded)
            return;
        m_Unloaded = true;
        ReleaseContent();
    }

protected:
    explicit Resource(std::string name) : m_Name(std::move(name)) {}
    // Frees what the resource holds; runs once, from Unload.
    virtual void ReleaseContent() {}

private:
    std::string m_Name;
    bool m_Unloaded = false;
};

// Text or raw bytes, as a file held them.
class TextAsset : public Resource {
public:
    TextAsset(std::string name, std::string bytes) : Resource(std::move(name)), m_Bytes(std::move(bytes)) {}
    const std::string& Text() const { return m_Bytes; }
    const std::string& Bytes() const { return m_Bytes; }

protected:
    void ReleaseContent() override { std::string().swap(m_Bytes); }

private:
    std::string m_Bytes;
};

} // namespace Engine
