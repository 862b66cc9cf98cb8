// The game camera's glide, turn, blur and shake by the numbers; the stage
// camera's limits and gyroscope; the fly camera.
#include "RenderFixture.h"

#include "engine/core/Random.h"
#include "engine/core/Rotation.h"
#include "engine/input/InputReplay.h"
#include "engine/runtime/Time.h"
#include "render/GameCamera.h"
#include "render/ScreenEffects.h"

#include <gmock/gmock.h>

using namespace Engine;
using KWFramework::CameraPosCfg;
using KWFramework::GStageCamera;
using KWFramework::KWCameraController;
using KWFramework::KWGameCamera;
using KWFramework::MotionBlurEffects;

namespace {

class GameCameraTest : public RenderTest {
protected:
    // A rig with a camera below it and a motion blur on that camera,
    // following a target at the origin.
    void MakeRig(std::vector<CameraPosCfg> presets)
    {
        target = SceneObject::Create("Player");
        SceneObject* rigObject = SceneObject::Create("Rig");
        SceneObject* cameraObject = SceneObject::Create("Camera");
        cameraObject->GetTransform().SetParent(&rigObject->GetTransform(), false);
        camera = cameraObject->AddComponent<Camera>();
        blur = cameraObject->AddComponent<MotionBlurEffects>();
        rig = rigObject->AddComponent<KWGameCamera>();
        rig->cameraConfigs = std::move(presets);
        rig->target = &target->GetTransform();
    }
    Vector3 RigPosition() const { return rig->GetTransform().Position(); }

    SceneObject* target = nullptr;
    Camera* camera = nullptr;
    MotionBlurEffects* blur = nullptr;
    KWGameCamera* rig = nullptr;
};

TEST_F(GameCameraTest, GlidesToThePresetByItsFactorThenFollowsAtATenth)
{
    MakeRig({{"far", {0, 0, -10}, {30, 0, 0}, 0.5f, 0.03f, 0.0f}});
    Frames(1);
    // From the origin halfway to (0, 0, -10) each frame, angles likewise.
    EXPECT_NEAR(RigPosition().z, -5.0f, 1e-4f);
    EXPECT_NEAR(rig->GetTransform().LocalEulerAngles().x, 15.0f, 1e-3f);
    Frames(1);
    EXPECT_NEAR(RigPosition().z, -7.5f, 1e-4f);
    Frames(20);
    EXPECT_FALSE(rig->m_bTranslate);
    EXPECT_FALSE(rig->m_bRotating);
    EXPECT_NEAR(rig->GetTransform().LocalEulerAngles().x, 30.0f, 1e-4f);
    // Once arrived, the rig trails a moving target by a tenth a frame.
    const float before = RigPosition().x;
    target->GetTransform().SetPosition({1, 0, 0});
    Frames(1);
    EXPECT_NEAR(RigPosition().x, before + (1.0f - before) * 0.1f, 1e-4f);
}

TEST_F(GameCameraTest, TimeScaleZeroHoldsTheGlideButNotTheFollow)
{
    MakeRig({{"a", {0, 0, -10}, {0, 0, 0}, 0.5f, 0.03f, 0.0f}});
    Time::SetTimeScale(0.0f);
    Frames(3);
    EXPECT_NEAR(RigPosition().z, 0.0f, 1e-5f);
    EXPECT_TRUE(rig->m_bTranslate);
    rig->Complete();
    EXPECT_NEAR(RigPosition().z, -10.0f, 1e-5f);
    target->GetTransform().SetPosition({0, 2, 0});
    Frames(1);
    EXPECT_NEAR(RigPosition().y, 0.2f, 1e-5f);
}

TEST_F(GameCameraTest, EditIndexAppliesOnTheNextFrameOnlyWhenItChangesOrRefreshIsSet)
{
    MakeRig({{"a", {0, 0, -4}, {}, 1.0f, 0.03f, 0.0f}, {"b", {0, 6, 0}, {}, 1.0f, 0.03f, 0.0f}});
    Frames(2);
    EXPECT_NEAR(RigPosition().z, -4.0f, 1e-5f);
    rig->SetOffset({0, 0, -8}); // not a preset
    rig->editIndex = 0;         // the index already applied: nothing
    Frames(2);
    EXPECT_NEAR(RigPosition().z, -8.0f, 1e-5f);
    rig->refresh = true;
    Frames(2);
    EXPECT_NEAR(RigPosition().z, -4.0f, 1e-5f);
    EXPECT_FALSE(rig->refresh);
    rig->editIndex = 1;
    Frames(2);
    EXPECT_NEAR(RigPosition().y, 6.0f, 1e-5f);
    EXPECT_EQ(rig->_editIndex, 1);
}

TEST_F(GameCameraTest, PresetsOutsideTheListOrUnknownNamesChangeNothing)
{
    MakeRig({{"a", {0, 0, -4}, {}, 1.0f, 0.03f, 0.0f}});
    Frames(2);
    rig->SetIndex(3);
    rig->SetIndex(-1);
    EXPECT_EQ(rig->m_offset, Vector3(0, 0, -4));
    EXPECT_EQ(rig->FindPreset("close-up"), -1);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "no camera preset named \"close-up\""));
    EXPECT_EQ(rig->FindPreset("a"), 0);
    // A rig with no presets at all starts without moving.
    FrameLoop::Reset();
    MakeRig({});
    Frames(2);
    EXPECT_EQ(RigPosition(), Vector3(0.0f));
}

TEST_F(GameCameraTest, GlideBlurRisesTowardsItsValueAndSwitchesOffWhenItsTimeRunsOut)
{
    MakeRig({{"a", {0, 0, -4}, {}, 0.5f, 0.2f, 0.05f}});
    Frames(1, 0.02);
    EXPECT_TRUE(blur->startBlur);
    EXPECT_NEAR(blur->Intensity, 0.1f, 1e-5f);
    Frames(1, 0.02);
    EXPECT_NEAR(blur->Intensity, 0.15f, 1e-5f);
    Frames(1, 0.02); // 0.06 s > 0.05 s
    EXPECT_FALSE(blur->startBlur);
    rig->SetBlur(0.3f, 1.0f);
    EXPECT_TRUE(blur->startBlur);
    EXPECT_EQ(blur->Intensity, 0.0f);
    rig->Complete();
    EXPECT_FALSE(blur->startBlur);
}

struct ShakeCase {
    int dir;
    bool x, y;
};

TEST_F(GameCameraTest, ShakeMovesOnlyAlongItsDirectionWithinItsIntensityAndReturnsToTheOrigin)
{
    for (const ShakeCase c : {ShakeCase{KWGameCamera::DIR_VERTICAL, false, true}, ShakeCase{KWGameCamera::DIR_HORIZON, true, false},
                              ShakeCase{KWGameCamera::DIR_ALL, true, true}, ShakeCase{7, false, false}}) {
        SCOPED_TRACE(c.dir);
        FrameLoop::Reset();
        Random::InitState(c.dir + 11);
        MakeRig({{"a", {0, 0, -4}, {}, 1.0f, 0.03f, 0.0f}});
        Frames(1);
        if (c.dir == KWGameCamera::DIR_VERTICAL)
            rig->SetShake(1.0f, 0.5f);
        else
            rig->SetShake(1.0f, 0.5f, c.dir);
        bool movedX = false, movedY = false;
        int frames = 0;
        // The shake runs out after 50 frames of 0.02 s (51 when the float sum
        // of the steps falls just short of the second).
        for (; frames < 60 && rig->m_shakeTime > 0.0f; ++frames) {
            Frames(1);
            const Vector3 p = camera->GetTransform().LocalPosition();
            if (rig->m_shakeTime <= 0.0f)
                break;
            EXPECT_GE(p.x, -0.5f);
            EXPECT_LE(p.x, 0.495f + 1e-6f);
            EXPECT_GE(p.y, -0.5f);
            EXPECT_LE(p.y, 0.495f + 1e-6f);
            EXPECT_EQ(p.z, 0.0f);
            movedX = movedX || p.x != 0.0f;
            movedY = movedY || p.y != 0.0f;
        }
        EXPECT_GE(frames, 49);
        EXPECT_LE(frames, 51);
        EXPECT_EQ(movedX, c.x);
        EXPECT_EQ(movedY, c.y);
        EXPECT_EQ(camera->GetTransform().LocalPosition(), Vector3(0.0f));
    }
}

TEST_F(GameCameraTest, WithoutATargetNothingAdvances)
{
    MakeRig({{"a", {0, 0, -4}, {}, 1.0f, 0.2f, 1.0f}});
    rig->target = nullptr;
    Frames(1);
    rig->SetShake(1.0f, 0.5f);
    Frames(5);
    EXPECT_EQ(RigPosition(), Vector3(0.0f));
    EXPECT_FLOAT_EQ(rig->m_shakeTime, 1.0f);
    EXPECT_EQ(camera->GetTransform().LocalPosition(), Vector3(0.0f));
}

// ---- the stage camera -----------------------------------------------------------------------

TEST_F(GameCameraTest, StageCameraTurnsToItsFixedYawsAndClampsWhatTheGyroscopeMoves)
{
    SceneObject* o = SceneObject::Create("Stage");
    o->GetTransform().SetLocalEulerAngles({20, 0, 0});
    auto* stage = o->AddComponent<GStageCamera>();
    EXPECT_TRUE(Input::GyroEnabled());
    EXPECT_NEAR(stage->x, 20.0f, 1e-3f);
    stage->LookRight();
    Frames(200);
    EXPECT_NEAR(o->GetTransform().LocalEulerAngles().y, 10.0f, 0.01f);
    EXPECT_NEAR(o->GetTransform().LocalEulerAngles().x, 20.0f, 0.01f);
    stage->SetRotation(45.0f);
    EXPECT_EQ(stage->curRot, 45.0f);
    Frames(1);
    EXPECT_EQ(stage->curRot, 45.0f); // not following the gyroscope
    stage->StartGyro();
    Frames(1);
    EXPECT_EQ(stage->curRot, 10.0f); // the next gyroscope update clamps it
    stage->LookLeft();
    EXPECT_EQ(stage->curRot, -10.0f);
    stage->LookCenter();
    EXPECT_EQ(stage->curRot, 0.0f);
}

TEST_F(GameCameraTest, StageCameraFollowsTheGyroscopeOfAReplayedInputFile)
{
    SceneObject* o = SceneObject::Create("Stage");
    auto* stage = o->AddComponent<GStageCamera>();
    stage->minRot = -30.0f;
    stage->maxRot = 30.0f;
    stage->StartGyro();
    // The phone turns about its vertical axis by 0.02 rad a frame of 0.02 s:
    // 1 rad/s, which moves the yaw by -0.1 degrees a frame.
    std::string text;
    for (int f = 1; f <= 12; ++f) {
        const float half = 0.01f * float(f);
        text += std::to_string(f) + " gyro 0 " + std::to_string(std::sin(half)) + " 0 " + std::to_string(std::cos(half)) + "\n";
    }
    InputReplay replay = InputReplay::Parse(text, "turn.input");
    replay.Attach(Time::FrameCount());
    Frames(12);
    replay.Detach();
    // Twelve frames of turning: the first attitude is 0.02 rad from rest too.
    EXPECT_NEAR(stage->curRot, -1.2f, 0.01f);
    // Turning on past the limit stops at it.
    stage->maxRot = 5.0f;
    stage->minRot = -1.0f;
    Frames(1);
    EXPECT_GE(stage->curRot, -1.0f);
}

TEST_F(GameCameraTest, FlyCameraMovesAlongItsOwnAxesAndTurnsByDragging)
{
    SceneObject* o = SceneObject::Create("Fly");
    o->GetTransform().SetEulerAngles({0, 90, 0});
    o->AddComponent<KWCameraController>()->speed = 0.5f;
    Input::SetAxis("Vertical", 1.0f);
    Frames(1);
    // Its forward is world +X after a quarter turn.
    EXPECT_NEAR(o->GetTransform().Position().x, 0.5f, 1e-5f);
    EXPECT_NEAR(o->GetTransform().Position().z, 0.0f, 1e-5f);
    Input::SetAxis("Vertical", 0.0f);
    Input::SetMousePosition({300, 200});
    Input::SetMouseButton(0, true);
    Frames(1);
    Input::SetMousePosition({200, 200});
    Frames(1);
    EXPECT_NEAR(o->GetTransform().EulerAngles().y, 100.0f, 1e-3f);
}

} // namespace
