// The scene-object and material operations of Tools.
#include "util/Tools.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <vector>

namespace KWFramework {

namespace {

// Logged by both colour methods. A null transform gets the same message as a subtree without a
// renderer.
constexpr const char* NO_RENDERER = "can't find render in transform.";

// Components of type T in the subtree, depth first, on active objects only.
template <typename T>
void CollectActive(Engine::SceneObject& object, std::vector<T*>& out)
{
    // An object below an inactive one is itself inactive in the hierarchy, so skipping the branch
    // loses no component that the active test would have let through.
    Engine::WalkSubtree(object, [&](Engine::SceneObject& o) {
        if (!o.ActiveInHierarchy())
            return Engine::WalkStep::Skip;
        for (T* c : o.GetComponents<T>())
            out.push_back(c);
        return Engine::WalkStep::Descend;
    });
}

// The walk finishes and its result is held in a vector before a caller touches any renderer, so
// changes to renderers do not happen in the middle of the traversal.
template <typename T>
std::vector<T*> InSubtree(Engine::SceneObject& object)
{
    std::vector<T*> found;
    CollectActive(object, found);
    return found;
}

// Works on a local copy of the material list and hands the list back once each entry has its new
// shader. Null entries stay in their slots, because resetMat ignores them, so the slot order of
// the renderer is kept.
void ReshadeOwnMaterials(Engine::Renderer& renderer, const std::shared_ptr<Engine::Shader>& shader)
{
    std::vector<std::shared_ptr<Engine::Material>> materials = renderer.Materials();
    for (auto& material : materials)
        Tools::resetMat(material.get(), shader);
    renderer.SetMaterials(std::move(materials));
}

} // namespace

// Runs one pass for skinned renderers and one for plain mesh renderers; renderers of other kinds
// keep their shaders. Without a transform or a shader nothing changes.
void Tools::setShaderInChildren(Engine::Transform* tr, const std::shared_ptr<Engine::Shader>& defaultShader)
{
    if (!tr || !defaultShader)
        return;
    for (auto* renderer : InSubtree<Engine::SkinnedMeshRenderer>(tr->GetSceneObject()))
        ReshadeOwnMaterials(*renderer, defaultShader);
    for (auto* renderer : InSubtree<Engine::MeshRenderer>(tr->GetSceneObject()))
        ReshadeOwnMaterials(*renderer, defaultShader);
}

void Tools::resetMat(Engine::Material* mat, const std::shared_ptr<Engine::Shader>& defaultShader)
{
    if (mat && defaultShader)
        mat->SetShader(defaultShader);
}

// Each skinned renderer found is handed the same material pointer. Plain mesh renderers in the
// subtree are not touched.
void Tools::setSkinnedMeshRendererMatieralInChildren(Engine::SceneObject* obj,
                                                      const std::shared_ptr<Engine::Material>& mat)
{
    if (!obj || !mat)
        return;
    for (auto* renderer : InSubtree<Engine::SkinnedMeshRenderer>(*obj))
        renderer->SetSharedMaterial(mat);
}

void Tools::setLayerInChildren(Engine::Transform* transform, int layer)
{
    if (!transform)
        return;
    // There is no active test here, unlike in CollectActive, so inactive objects and what lies
    // below them get the layer too.
    Engine::WalkSubtree(transform->GetSceneObject(), [&](Engine::SceneObject& o) {
        o.SetLayer(layer);
        return Engine::WalkStep::Descend;
    });
}

// Yields nothing for a null asset, one that is not text, or one not loaded yet. A loaded text
// asset with no characters still gives an engaged, empty string, so test the optional and not the
// string.
std::optional<std::string> Tools::getStringFromAsset(const Engine::BundleAsset* obj)
{
    if (!obj || obj->Kind() != Engine::AssetKind::Text || !obj->IsLoaded())
        return std::nullopt;
    return obj->Text();
}

void Tools::DrawLine(Engine::Vector3, Engine::Vector3) {}

void Tools::DrawRay(Engine::Vector3, Engine::Vector3) {}

// Returns -1 when the animator, its controller or the clip is missing. Callers must check for a
// negative result before using it as a duration.
float Tools::GetAnimClipLenght(const Engine::Animator* anim, std::string_view name)
{
    if (!anim || !anim->runtimeAnimatorController)
        return -1.0f;
    const Engine::AnimationClip* clip = anim->runtimeAnimatorController->FindClip(name);
    return clip ? clip->length : -1.0f;
}

float Tools::GetAnimClipLenght(const Engine::Animation* anim, std::string_view name)
{
    if (!anim)
        return -1.0f;
    for (const auto& state : anim->States())
        if (state->Clip() && state->Clip()->name == name)
            return state->Clip()->length;
    return -1.0f;
}

void Tools::SetLocalPosition(Engine::SceneObject* go, float x, float y, float z)
{
    if (go)
        go->GetTransform().SetLocalPosition({x, y, z});
}

void Tools::GetLocalPosition(Engine::SceneObject* go, float& x, float& y, float& z)
{
    // The outputs are written in either case: a null object reads as (0, 0, 0), which a caller
    // cannot tell from an object at the origin.
    Engine::Vector3 p = go ? go->GetTransform().LocalPosition() : Engine::Vector3(0.0f);
    x = p.x;
    y = p.y;
    z = p.z;
}

void Tools::SetPosition(Engine::SceneObject* go, float x, float y, float z)
{
    if (go)
        go->GetTransform().SetPosition({x, y, z});
}

void Tools::GetPosition(Engine::SceneObject* go, float& x, float& y, float& z)
{
    Engine::Vector3 p = go ? go->GetTransform().Position() : Engine::Vector3(0.0f);
    x = p.x;
    y = p.y;
    z = p.z;
}

void Tools::SetLocalScale(Engine::SceneObject* go, float x, float y, float z)
{
    if (go)
        go->GetTransform().SetLocalScale({x, y, z});
}

void Tools::ChangeMaterialColor(Engine::Transform* t, int nameId, float r, float g, float b, float a)
{
    // One renderer is recoloured, the one GetComponentInChildren returns; any others in the
    // subtree keep their colour.
    Engine::Renderer* renderer = t ? t->GetSceneObject().GetComponentInChildren<Engine::Renderer>() : nullptr;
    if (!renderer) {
        Engine::Log::Warning(NO_RENDERER);
        return;
    }
    std::shared_ptr<Engine::Material> material = renderer->GetMaterial();
    if (!material) {
        Engine::Log::Warning("ChangeMaterialColor: the renderer has no material.");
        return;
    }
    material->SetColor(nameId, Engine::Color(r, g, b, a));
}

void Tools::GetMaterialColor(Engine::Transform* t, int nameId, float& r, float& g, float& b, float& a)
{
    // Cleared first so that each early exit leaves defined values. A renderer without a material
    // also yields four zeros, and does so without the warning ChangeMaterialColor logs.
    r = g = b = a = 0.0f;
    Engine::Renderer* renderer = t ? t->GetSceneObject().GetComponentInChildren<Engine::Renderer>() : nullptr;
    if (!renderer) {
        Engine::Log::Warning(NO_RENDERER);
        return;
    }
    if (std::shared_ptr<Engine::Material> material = renderer->SharedMaterial()) {
        Engine::Color c = material->GetColor(nameId);
        r = c.r;
        g = c.g;
        b = c.b;
        a = c.a;
    }
}

} // namespace KWFramework
