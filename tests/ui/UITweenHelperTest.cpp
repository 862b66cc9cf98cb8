// Previewing and editing the timing of the tweens under an object.
#include "../engine/EngineFixture.h"

#include "ui/UITweenHelper.h"
#include "engine/tween/TransformTweens.h"

#include <gtest/gtest.h>

using namespace KWFramework;
using Engine::SceneObject;

namespace {

class UITweenHelperTest : public EngineTest {};

TEST_F(UITweenHelperTest, PreviewsAtTheStepAndWritesEditedTimes)
{
    auto* root = SceneObject::Create("panel");
    auto* a = root->AddComponent<Engine::TweenPosition>();
    a->SetTo({10, 0, 0});
    a->SetDuration(2.0f);
    auto* child = SceneObject::Create("badge");
    child->GetTransform().SetParent(&root->GetTransform());
    auto* b = child->AddComponent<Engine::TweenScale>();
    b->SetTo({3, 3, 3});
    b->delay = 0.5f;
    b->SetDuration(1.0f);
    auto* helper = root->AddComponent<UITweenHelper>();
    helper->reset = true;
    helper->OnSettingsEdited(); // collects, resets
    // Collecting covers the object itself and its children: the panel's tween comes first and the
    // badge's second.
    ASSERT_EQ(helper->tweens.size(), 2u);
    EXPECT_EQ(helper->delayAndDuring[1].name, "badge");
    EXPECT_EQ(helper->delayAndDuring[1].delay, 0.5f);
    EXPECT_FALSE(helper->refresh);

    // At 1 s the panel's tween is half way through its 2 s, so x = 5. The badge has run (1 - 0.5)
    // / 1 = 0.5 of its time, so its scale is 1 + 0.5 * 2 = 2.
    helper->step = 1.0f / 3.0f; // 1 s of 3
    helper->OnSettingsEdited();
    EXPECT_NEAR(root->GetTransform().LocalPosition().x, 5.0f, 1e-4f);
    EXPECT_NEAR(child->GetTransform().LocalScale().x, 2.0f, 1e-4f); // half of its second after the delay

    // The edit changes only the helper's list. It reaches the tween when confirm is set, and
    // confirm clears itself afterwards so that one request is written once.
    helper->delayAndDuring[0].during = 4.0f;
    helper->confirm = true;
    helper->OnSettingsEdited();
    EXPECT_EQ(a->Duration(), 4.0f);
    EXPECT_FALSE(helper->confirm);

    // Removing the helper must end the preview at once, with no frame in between: the position is
    // back at its start and the tween is enabled.
    Engine::DestroyImmediate(helper);
    EXPECT_EQ(root->GetTransform().LocalPosition().x, 0.0f);
    EXPECT_TRUE(a->Enabled());
}

} // namespace
