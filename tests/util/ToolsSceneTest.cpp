#include "util/Tools.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <gtest/gtest.h>

using namespace KWFramework;
using namespace Engine;

namespace {

class ToolsSceneTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::Reset(); }
    void TearDown() override { FrameLoop::Reset(); }

    // root -> body -> (hair [inactive], arm)
    SceneObject* Tree()
    {
        root = SceneObject::Create("root");
        body = Child(root, "body");
        hair = Child(body, "hair");
        arm = Child(body, "arm");
        hair->SetActive(false);
        return root;
    }
    static SceneObject* Child(SceneObject* parent, const char* name)
    {
        SceneObject* child = SceneObject::Create(name);
        child->GetTransform().SetParent(&parent->GetTransform(), false);
        return child;
    }

    SceneObject* root = nullptr;
    SceneObject* body = nullptr;
    SceneObject* hair = nullptr;
    SceneObject* arm = nullptr;
};

} // namespace

TEST_F(ToolsSceneTest, GetAnimClipLenght)
{
    SceneObject* go = SceneObject::Create("animated");
    auto* anim = go->AddComponent<Animation>();
    anim->AddClip(std::make_shared<AnimationClip>("idle", 1.5f));
    anim->AddClip(std::make_shared<AnimationClip>("run", 0.8f));
    anim->AddClip(std::make_shared<AnimationClip>("run", 2.0f), "run_fast");
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(anim, "idle"), 1.5f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(anim, "run"), 0.8f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(anim, "jump"), -1.0f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(static_cast<const Animation*>(nullptr), "idle"), -1.0f);
}

TEST_F(ToolsSceneTest, GetAnimClipLenghtOfAnAnimatorsController)
{
    auto* animator = SceneObject::Create("animated")->AddComponent<Animator>();
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(animator, "idle"), -1.0f); // no controller yet
    auto controller = std::make_shared<AnimatorController>("hero");
    controller->AddClip(std::make_shared<AnimationClip>("idle", 1.5f));
    controller->AddClip(std::make_shared<AnimationClip>("attack", 0.6f));
    controller->AddClip(std::make_shared<AnimationClip>("attack", 0.9f)); // a later one of the same name
    animator->runtimeAnimatorController = controller;
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(animator, "idle"), 1.5f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(animator, "attack"), 0.6f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(animator, "jump"), -1.0f);
    EXPECT_FLOAT_EQ(Tools::GetAnimClipLenght(static_cast<const Animator*>(nullptr), "idle"), -1.0f);
}

TEST_F(ToolsSceneTest, MaterialColourWritesOwnCopyAndReadsShared)
{
    Tree();
    const int color = Shader::PropertyToID("_Color");
    EXPECT_EQ(Shader::PropertyToID("_Color"), color);
    auto shared = std::make_shared<Material>(std::make_shared<Shader>("Standard"));
    shared->SetColor(color, Color(1, 1, 1, 1));

    auto* mine = arm->AddComponent<MeshRenderer>();
    mine->SetSharedMaterial(shared);
    SceneObject* other = SceneObject::Create("other");
    auto* theirs = other->AddComponent<MeshRenderer>();
    theirs->SetSharedMaterial(shared);

    Tools::ChangeMaterialColor(&root->GetTransform(), color, 0.5f, 0.25f, 0.125f, 1.0f);
    EXPECT_EQ(shared->GetColor(color), Color(1, 1, 1, 1));
    EXPECT_NE(mine->SharedMaterial(), shared);
    EXPECT_EQ(mine->SharedMaterial()->GetColor(color), Color(0.5f, 0.25f, 0.125f, 1.0f));

    float r, g, b, a;
    Tools::GetMaterialColor(&root->GetTransform(), color, r, g, b, a);
    EXPECT_EQ(Color(r, g, b, a), Color(0.5f, 0.25f, 0.125f, 1.0f));
    Tools::GetMaterialColor(&other->GetTransform(), color, r, g, b, a);
    EXPECT_EQ(Color(r, g, b, a), Color(1, 1, 1, 1));
}

TEST_F(ToolsSceneTest, NoRendererWarnsAndReadsZero)
{
    Tree();
    // A renderer on an inactive object is not found.
    hair->AddComponent<SkinnedMeshRenderer>()->SetSharedMaterial(std::make_shared<Material>());
    LogCapture log;
    float r = 9, g = 9, b = 9, a = 9;
    Tools::GetMaterialColor(&root->GetTransform(), Shader::PropertyToID("_Color"), r, g, b, a);
    EXPECT_EQ(Color(r, g, b, a), Color(0, 0, 0, 0));
    Tools::ChangeMaterialColor(&root->GetTransform(), Shader::PropertyToID("_Color"), 1, 1, 1, 1);
    auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.level, LogLevel::Warning);
        EXPECT_EQ(e.text, "can't find render in transform.");
    }
}

TEST_F(ToolsSceneTest, ShadersAndMaterialsInChildren)
{
    Tree();
    auto original = std::make_shared<Shader>("Character");
    auto fallback = std::make_shared<Shader>("Fallback");
    auto shared = std::make_shared<Material>(original);
    auto* skinned = body->AddComponent<SkinnedMeshRenderer>();
    auto* mesh = arm->AddComponent<MeshRenderer>();
    auto* hidden = hair->AddComponent<SkinnedMeshRenderer>();
    for (Renderer* r : std::initializer_list<Renderer*>{skinned, mesh, hidden})
        r->SetSharedMaterials({shared, shared});

    Tools::setShaderInChildren(&root->GetTransform(), fallback);
    for (Renderer* r : std::initializer_list<Renderer*>{skinned, mesh}) {
        ASSERT_EQ(r->SharedMaterials().size(), 2u);
        for (auto& m : r->SharedMaterials()) {
            EXPECT_NE(m, shared);
            EXPECT_EQ(m->GetShader(), fallback);
        }
    }
    EXPECT_EQ(shared->GetShader(), original);
    EXPECT_EQ(hidden->SharedMaterial(), shared);
    Tools::setShaderInChildren(&root->GetTransform(), nullptr);
    EXPECT_EQ(mesh->SharedMaterial()->GetShader(), fallback);

    auto skin = std::make_shared<Material>(fallback);
    Tools::setSkinnedMeshRendererMatieralInChildren(root, skin);
    EXPECT_EQ(skinned->SharedMaterials(), (std::vector<std::shared_ptr<Material>>{skin}));
    EXPECT_NE(mesh->SharedMaterial(), skin);
    EXPECT_EQ(hidden->SharedMaterial(), shared);
    Tools::setSkinnedMeshRendererMatieralInChildren(root, nullptr);
    EXPECT_EQ(skinned->SharedMaterial(), skin);

    Material plain(original);
    Tools::resetMat(&plain, fallback);
    EXPECT_EQ(plain.GetShader(), fallback);
    Tools::resetMat(&plain, nullptr);
    EXPECT_EQ(plain.GetShader(), fallback);
}

TEST_F(ToolsSceneTest, LayersAndTransforms)
{
    Tree();
    Tools::setLayerInChildren(&body->GetTransform(), 5);
    EXPECT_EQ(root->Layer(), 0);
    for (SceneObject* o : {body, hair, arm})
        EXPECT_EQ(o->Layer(), 5) << o->Name();

    Tools::SetLocalPosition(body, 1, 2, 3);
    Tools::SetLocalPosition(arm, 1, 0, 0);
    float x, y, z;
    Tools::GetLocalPosition(arm, x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(1, 0, 0));
    Tools::GetPosition(arm, x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(2, 2, 3));
    Tools::SetPosition(arm, 0, 0, 0);
    Tools::GetLocalPosition(arm, x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(-1, -2, -3));
    Tools::SetLocalScale(body, 2, 2, 2);
    EXPECT_EQ(body->GetTransform().LocalScale(), Vector3(2, 2, 2));
    Tools::GetPosition(arm, x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(-1, -2, -3));
}

TEST(ToolsAssetTest, GetStringFromAsset)
{
    BundleAsset text("patch_notes", AssetKind::Text, {'h', 'i'});
    BundleAsset texture("icon", AssetKind::Texture, {0x89, 'P', 'N', 'G'});
    EXPECT_EQ(Tools::getStringFromAsset(&text), "hi");
    EXPECT_FALSE(Tools::getStringFromAsset(&texture).has_value());
    EXPECT_FALSE(Tools::getStringFromAsset(nullptr).has_value());
    text.Unload();
    EXPECT_FALSE(Tools::getStringFromAsset(&text).has_value());
}
