#pragma once
// A small rigged character built in code: a skeleton Root > Hips > Spine >
// Head (plus Hand under Spine), a body renderer bound to Hips, Spine and
// Head, and parts rigged to their own copy of the skeleton with bones and
// effect markers of their own.
#include "../engine/EngineFixture.h"

#include "character/CharacterComponents.h"
#include "character/GCharacter.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/scene/SceneObject.h"

#include <map>
#include <string>
#include <vector>

namespace CharacterFixture {

using namespace Engine;

struct BoneDef {
    const char* name;
    const char* parent; // null: under the root object
    Vector3 local;
};

inline const std::vector<BoneDef>& Skeleton()
{
    static const std::vector<BoneDef> bones = {{"Root", nullptr, {0, 0, 0}},  {"Hips", "Root", {0, 1, 0}},
                                                {"Spine", "Hips", {0, 0.5f, 0}}, {"Head", "Spine", {0, 0.6f, 0}},
                                                {"Hand", "Spine", {0.6f, 0.1f, 0}}};
    return bones;
}

// Builds the bones under parent; returns them by name.
inline std::map<std::string, Transform*> BuildBones(Transform& parent, const std::vector<BoneDef>& defs)
{
    std::map<std::string, Transform*> made;
    for (const BoneDef& b : defs) {
        SceneObject* o = SceneObject::Create(b.name);
        o->GetTransform().SetParent(b.parent ? made.at(b.parent) : &parent, false);
        o->GetTransform().SetLocalPosition(b.local);
        made[b.name] = &o->GetTransform();
    }
    return made;
}

// A box of half size h around each listed bone, each box's vertices
// weighted wholly to its bone; one sub-mesh.
inline std::shared_ptr<Mesh> BoxesOn(const std::string& name, const std::vector<Transform*>& bones, Transform& space,
                                     float h, Vector3 offset = Vector3(0.0f))
{
    auto m = std::make_shared<Mesh>(name);
    m->subMeshes.emplace_back();
    for (std::size_t b = 0; b < bones.size(); ++b) {
        const Vector3 c = space.InverseTransformPoint(bones[b]->Position()) + offset;
        const auto base = std::uint32_t(m->vertices.size());
        static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (int f = 0; f < 6; ++f) {
            const auto fb = std::uint32_t(m->vertices.size());
            for (int k = 0; k < 4; ++k) {
                const int i = faces[f][k];
                const Vector3 corner((i & 4) ? h : -h, (i & 2) ? h : -h, (i & 1) ? h : -h);
                m->vertices.push_back(c + corner);
                BoneWeight w;
                w.indices = {int(b), 0, 0, 0};
                w.weights = {1, 0, 0, 0};
                m->boneWeights.push_back(w);
            }
            // Corner normals, as a rounded box has, so an outline shell
            // pushed out along them closes around the box.
            for (int k = 0; k < 4; ++k) {
                const int i = faces[f][k];
                m->normals.push_back(glm::normalize(Vector3((i & 4) ? 1 : -1, (i & 2) ? 1 : -1, (i & 1) ? 1 : -1)));
            }
            m->subMeshes[0].insert(m->subMeshes[0].end(), {fb, fb + 1, fb + 2, fb, fb + 2, fb + 3});
        }
        (void)base;
        m->bindposes.push_back(bones[b]->WorldToLocalMatrix() * space.LocalToWorldMatrix());
    }
    m->RecalculateBounds();
    return m;
}

inline std::shared_ptr<Material> Toon(Color color)
{
    KWFramework::AddCharacterShaders();
    auto m = std::make_shared<Material>(Shader::Find(KWFramework::TOON_SHADER));
    m->SetColor("_Color", color);
    return m;
}

struct Character {
    SceneObject* object = nullptr;
    KWFramework::GCharacter* character = nullptr;
    SkinnedMeshRenderer* body = nullptr;
    std::map<std::string, Transform*> bones;
    std::shared_ptr<Material> skin;
};

inline Character MakeCharacter()
{
    Character c;
    c.object = SceneObject::Create("girl");
    c.bones = BuildBones(c.object->GetTransform(), Skeleton());
    SceneObject* bodyObject = SceneObject::Create("body");
    bodyObject->GetTransform().SetParent(&c.object->GetTransform(), false);
    c.body = bodyObject->AddComponent<SkinnedMeshRenderer>();
    c.body->sharedMesh = BoxesOn("body", {c.bones["Hips"], c.bones["Spine"], c.bones["Head"]},
                                 bodyObject->GetTransform(), 0.2f);
    c.body->bones = {c.bones["Hips"], c.bones["Spine"], c.bones["Head"]};
    c.skin = Toon({1.0f, 0.8f, 0.7f, 1});
    c.body->SetSharedMaterial(c.skin);
    c.character = c.object->AddComponent<KWFramework::GCharacter>();
    c.character->boneRoot = c.bones["Root"];
    c.character->rootSMR = c.body;
    c.character->hairRoot = c.bones["Head"];
    c.character->faceRoot = c.bones["Head"];
    c.character->handRoots = {c.bones["Hand"], nullptr};
    return c;
}

// A part: its own copy of the skeleton, with extra bones under one of them,
// a renderer rigged to the named bones (boxes offset so they show), and
// effect markers under the named bones.
struct Part {
    SceneObject* object = nullptr;
    std::map<std::string, Transform*> bones;
    SkinnedMeshRenderer* renderer = nullptr;
    std::shared_ptr<Material> material;
};

inline Part MakePart(const char* name, const std::vector<BoneDef>& extra, const std::vector<std::string>& rigged,
                     Color color, const std::vector<std::pair<std::string, std::string>>& markers = {},
                     float size = 0.12f, Vector3 offset = {0, 0, -0.25f})
{
    Part p;
    p.object = SceneObject::Create(name);
    std::vector<BoneDef> defs = Skeleton();
    defs.insert(defs.end(), extra.begin(), extra.end());
    p.bones = BuildBones(p.object->GetTransform(), defs);
    SceneObject* r = SceneObject::Create(std::string(name) + "_mesh");
    r->GetTransform().SetParent(&p.object->GetTransform(), false);
    p.renderer = r->AddComponent<SkinnedMeshRenderer>();
    std::vector<Transform*> bones;
    for (const std::string& b : rigged)
        bones.push_back(p.bones.at(b));
    p.renderer->sharedMesh = BoxesOn(name, bones, r->GetTransform(), size, offset);
    for (Transform* t : bones)
        p.renderer->bones.emplace_back(t);
    p.material = Toon(color);
    p.renderer->SetSharedMaterial(p.material);
    for (const auto& [marker, under] : markers) {
        SceneObject* m = SceneObject::Create(marker);
        m->GetTransform().SetParent(p.bones.at(under), false);
        m->GetTransform().SetLocalPosition({0.1f, 0, 0});
    }
    return p;
}

} // namespace CharacterFixture
