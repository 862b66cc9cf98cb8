/*
 * Builds the world anew for each test and lets tests act on it as a player would. Box places
 * rectangles under the canvas, and Drag and Tap write the mouse state and then step the frame
 * loop, so that events travel through the input module to the widgets. The loop, the input state
 * and the console switch are static, which is why both SetUp and TearDown reset them. A test that
 * sets input by hand must run a frame before it checks the result.
 */
#pragma once
// A fresh world with an 800x600 screen canvas and an event system; helpers
// to build rectangles and to drive the pointer through the input service.
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "ui/UiComponents.h"

#include <gtest/gtest.h>

#include <memory>

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages stay off the console during a test; log captures them for checking.
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::Reset();
        Engine::Input::Reset();
        KWFramework::RegisterUiComponents();
        log = std::make_unique<Engine::LogCapture>();
        // The size is set before the canvas is made and updated, so that the canvas is laid out
        // for 800x600.
        Engine::Screen::SetResolution(800, 600);
        canvasObject = Engine::SceneObject::Create("Canvas");
        canvasObject->AddComponent<Engine::Canvas>();
        Engine::SceneObject* es = Engine::SceneObject::Create("EventSystem");
        es->AddComponent<Engine::EventSystem>();
        es->AddComponent<Engine::PointerInputModule>();
        Engine::Canvas::ForceUpdateCanvases();
    }
    void TearDown() override
    {
        // The world goes first, while the capture still exists, so anything logged during the
        // reset is still caught.
        Engine::FrameLoop::Reset();
        Engine::Input::Reset();
        log.reset();
        Engine::Log::SetConsoleEnabled(true);
    }

    static void Frames(int n, double dt = 0.02)
    {
        for (int i = 0; i < n; ++i)
            Engine::FrameLoop::Step(dt);
    }

    // A rectangle with its bottom-left corner at (x, y) of its parent's.
    Engine::UIRect* Box(const char* name, float x, float y, float w, float h, Engine::SceneObject* parent = nullptr)
    {
        Engine::SceneObject* o = Engine::SceneObject::Create(name);
        o->GetTransform().SetParent(&(parent ? parent : canvasObject)->GetTransform(), false);
        auto* r = o->AddComponent<Engine::UIRect>();
        // With anchors and pivot all at the bottom left, the size delta is the size itself and the
        // anchored position is the corner. A box at (100, 0) of 90 by 40 covers x from 100 to 190,
        // so a tap at (150, 20) hits it.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetSizeDelta({w, h});
        r->SetAnchoredPosition({x, y});
        return r;
    }

    // A drag with the left button from a to b in steps frames, released there.
    static void Drag(Engine::Vector2 a, Engine::Vector2 b, int steps, int button = 0)
    {
        Engine::Input::SetMousePosition(a);
        Engine::Input::SetMouseButton(button, true);
        Frames(1);
        // Each frame moves an equal share of the way, and the last has a factor of exactly 1, so
        // the pointer ends on b. With steps at 0 it never moves and is released at a.
        for (int i = 1; i <= steps; ++i) {
            Engine::Input::SetMousePosition(a + (b - a) * (float(i) / float(steps)));
            Frames(1);
        }
        Engine::Input::SetMouseButton(button, false);
        Frames(1);
    }
    // Moving, pressing and releasing each get their own frame. A press and release within one
    // frame would leave the button up by the time the frame reads it.
    static void Tap(Engine::Vector2 at)
    {
        Engine::Input::SetMousePosition(at);
        Frames(1);
        Engine::Input::SetMouseButton(0, true);
        Frames(1);
        Engine::Input::SetMouseButton(0, false);
        Frames(1);
    }

    std::unique_ptr<Engine::LogCapture> log;
    // Belongs to the world, not to the fixture, and is usable only between SetUp and TearDown.
    Engine::SceneObject* canvasObject = nullptr;
};
