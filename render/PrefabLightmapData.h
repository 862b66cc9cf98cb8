#pragma once
// Baked light maps that travel with a template: when an instance starts it
// makes its own light maps the scene's and points each of its renderers at
// its map, scale and offset.
#include "engine/assets/Texture.h"
#include "engine/core/Math.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <memory>
#include <vector>

namespace KWFramework {

struct RendererInfo {
    Engine::Handle<Engine::Renderer> renderer;
    int lightmapIndex = 0;
    Engine::Vector4 lightmapOffsetScale{1.0f, 1.0f, 0.0f, 0.0f};
};

class PrefabLightmapData : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "PrefabLightmapData";
    // Templates give the records as parallel lists ("m_RendererInfo.renderer"
    // naming each renderer's object, ".lightmapIndex", ".lightmapOffsetScale").
    static void Declare(Engine::ComponentDeclaration<PrefabLightmapData>& d);

    std::vector<RendererInfo> m_RendererInfo;
    std::vector<std::shared_ptr<Engine::Texture>> m_Lightmaps;
    static const std::vector<std::shared_ptr<Engine::Texture>> EmptyData;
    bool autoSet = false;

    void SetLightmapping();
    void ClearLightmapping();
    static void ApplyRendererInfo(const std::vector<RendererInfo>& infos, int lightmapOffsetIndex);

protected:
    void Start() override;
    void OnDestroy() override;
};

} // namespace KWFramework
