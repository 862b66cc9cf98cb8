// The tweening package as scripts drive it.
#include "luart/EngineBindings.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/TransformTweens.h"

#include <gtest/gtest.h>

using Engine::FrameLoop;
using Engine::SceneObject;

namespace {

// Drives tweens from Lua scripts and moves time forward by hand. The fixture binds the engine to
// one Lua state. A test starts a tween in a script, steps the frame loop with a fixed time step,
// then reads the outcome back through Lua globals, which outlive each DoString call.
class TweenBindingTest : public ::testing::Test {
protected:
    TweenBindingTest()
    {
        FrameLoop::Reset();
        LuaRT::BindEngine(s);
    }
    ~TweenBindingTest() override
    {
        // Closed by hand because the member s would otherwise be destroyed only after this body,
        // with the loop already reset.
        s.Close();
        FrameLoop::Reset();
    }
    void Frames(int n, double dt)
    {
        for (int i = 0; i < n; ++i)
            FrameLoop::Step(dt);
    }
    LuaRT::State s;
};

TEST_F(TweenBindingTest, BeginEaseAndFinishFromLua)
{
    s.DoString(R"LUA(
      go = SceneObject.Create("mover")
      t = TweenPosition.Begin(go, 0.4, Vector3(8, 0, 0))
      t.method = UITweener.EASE_IN_OUT
      done = 0
      t:SetOnFinished(function() done = done + 1; atEnd = go.transform.localPosition.x end)
    )LUA");
    // Two steps of 0.1 are half of 0.4, where the symmetric ease is also at half: 8 * 0.5 = 4.
    Frames(2, 0.1);
    EXPECT_NEAR(s.DoString("return go.transform.localPosition.x")[0].As<double>(), 4.0, 1e-4);
    // The fourth step completes the tween and the fifth runs past its end, yet done stays 1. atEnd
    // is read inside the callback, so 8 must be written before it runs.
    Frames(3, 0.1);
    EXPECT_EQ(s.DoString("return done")[0].As<int>(), 1);
    EXPECT_DOUBLE_EQ(s.DoString("return atEnd")[0].As<double>(), 8.0);
    // The common base finds every kind; reverse runs home.
    s.DoString(R"LUA(
      local base = go:GetComponent("TweenPosition")
      assert(base.duration > 0.39 and base.tweenFactor == 1)
      base:PlayReverse()
    )LUA");
    // The same callback fires again at the end of the reverse run, taking done to 2.
    Frames(5, 0.1);
    EXPECT_EQ(s.DoString("return done")[0].As<int>(), 2);
    EXPECT_DOUBLE_EQ(s.DoString("return go.transform.localPosition.x")[0].As<double>(), 0.0);
}

TEST_F(TweenBindingTest, FailingCallbackIsLoggedAndTweenOfDestroyedObjectRaises)
{
    Engine::Log::SetConsoleEnabled(false);
    Engine::LogCapture log;
    s.DoString(R"LUA(
      go = SceneObject.Create("mover")
      t = TweenScale.Begin(go, 0.1, Vector3(2, 2, 2))
      t:SetOnFinished(function() error("boom") end)
    )LUA");
    // The script error must not leave the frame step: it ends up in the log, and the scale still
    // reaches 2.
    Frames(2, 0.1);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "boom"));
    EXPECT_FLOAT_EQ(SceneObject::Find("mover")->GetTransform().LocalScale().x, 2.0f);
    s.DoString("Object.DestroyImmediate(go)");
    // The global t still holds the tween after its object is gone, so the call has to raise a Lua
    // error.
    EXPECT_THROW(s.DoString("t:PlayForward()"), LuaRT::LuaError);
    Engine::Log::SetConsoleEnabled(true);
}

} // namespace
