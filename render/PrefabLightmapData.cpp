/*
 * Keeps baked light map data per renderer and installs it in the scene. Templates fill
 * m_RendererInfo through three list properties joined by index; SetLightmapping copies each record
 * to its renderer and replaces the engine-wide LightmapSettings::lightmaps. With autoSet on, Start
 * does this and OnDestroy empties the list again. The list is global, so the last instance to set
 * it decides what the scene uses.
 */
#include "render/PrefabLightmapData.h"

#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"

namespace KWFramework {

const std::vector<std::shared_ptr<Engine::Texture>> PrefabLightmapData::EmptyData;

// The setters may run in any order: each grows the records to its own list's length and none
// shrinks them. With three renderers and two indices, the third record keeps its default index 0.
void PrefabLightmapData::Declare(Engine::ComponentDeclaration<PrefabLightmapData>& d)
{
    d.Property(
         "m_RendererInfo.renderer",
         [](const PrefabLightmapData& p) {
             std::vector<Engine::ObjectRef> out;
             for (const RendererInfo& r : p.m_RendererInfo) {
                 const Engine::Renderer* renderer = r.renderer.Get();
                 // A missing renderer still adds an empty reference, or later entries would shift
                 // against the other two lists.
                 out.push_back(renderer ? Engine::ObjectRef(&renderer->GetSceneObject()) : Engine::ObjectRef());
             }
             return out;
         },
         [](PrefabLightmapData& p, const std::vector<Engine::ObjectRef>& objects) {
             if (p.m_RendererInfo.size() < objects.size())
                 p.m_RendererInfo.resize(objects.size());
             for (std::size_t i = 0; i < objects.size(); ++i) {
                 Engine::SceneObject* o = objects[i].Get();
                 p.m_RendererInfo[i].renderer = o ? o->GetComponent<Engine::Renderer>() : nullptr;
             }
         })
        .Property(
            "m_RendererInfo.lightmapIndex",
            [](const PrefabLightmapData& p) {
                std::vector<int> out;
                for (const RendererInfo& r : p.m_RendererInfo)
                    out.push_back(r.lightmapIndex);
                return out;
            },
            [](PrefabLightmapData& p, const std::vector<int>& values) {
                if (p.m_RendererInfo.size() < values.size())
                    p.m_RendererInfo.resize(values.size());
                for (std::size_t i = 0; i < values.size(); ++i)
                    p.m_RendererInfo[i].lightmapIndex = values[i];
            })
        .Property(
            "m_RendererInfo.lightmapOffsetScale",
            [](const PrefabLightmapData& p) {
                std::vector<Engine::Vector4> out;
                for (const RendererInfo& r : p.m_RendererInfo)
                    out.push_back(r.lightmapOffsetScale);
                return out;
            },
            [](PrefabLightmapData& p, const std::vector<Engine::Vector4>& values) {
                if (p.m_RendererInfo.size() < values.size())
                    p.m_RendererInfo.resize(values.size());
                for (std::size_t i = 0; i < values.size(); ++i)
                    p.m_RendererInfo[i].lightmapOffsetScale = values[i];
            })
        .Field("m_Lightmaps", &PrefabLightmapData::m_Lightmaps)
        .Field("autoSet", &PrefabLightmapData::autoSet);
}

void PrefabLightmapData::Start()
{
    if (autoSet)
        SetLightmapping();
}

void PrefabLightmapData::OnDestroy()
{
    if (autoSet)
        ClearLightmapping();
}

// Without records it returns before touching the scene's maps, even if m_Lightmaps has entries.
void PrefabLightmapData::SetLightmapping()
{
    if (m_RendererInfo.empty())
        return;
    // The engine's light maps are colour maps alone (non-directional), the
    // mode these are baked in.
    std::vector<std::shared_ptr<Engine::Texture>> lightmaps(m_Lightmaps.begin(), m_Lightmaps.end());
    // The offset is 0 because the scene's list is replaced, not appended to, so a record's index
    // is already its place there.
    ApplyRendererInfo(m_RendererInfo, 0);
    Engine::LightmapSettings::lightmaps = std::move(lightmaps);
}

// The offset serves maps that begin further along the scene's list: offset 2 and record index 1
// give 3. Records whose renderer is gone are skipped.
void PrefabLightmapData::ApplyRendererInfo(const std::vector<RendererInfo>& infos, int lightmapOffsetIndex)
{
    for (const RendererInfo& info : infos)
        if (Engine::Renderer* r = info.renderer.Get()) {
            r->lightmapIndex = lightmapOffsetIndex + info.lightmapIndex;
            r->lightmapScaleOffset = info.lightmapOffsetScale;
        }
}

// Empties the whole scene list; renderers keep the index and scale they were given.
void PrefabLightmapData::ClearLightmapping() { Engine::LightmapSettings::lightmaps = EmptyData; }

} // namespace KWFramework
