#pragma once
// A fresh engine world per test; picture tests draw on one headless device
// for the whole program and compare with tests/render/data/NAME.png.
#include "../engine/EngineFixture.h"

#include "engine/assets/Texture.h"
#include "engine/core/Math.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

#include <memory>
#include <string>

class RenderTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The headless device at that screen size; false (the test skipped)
    // without EGL.
    bool UseScreen(int width, int height);
    void ExpectPicture(const std::string& name, const Engine::Texture& actual);
    // Renders a frame and compares the screen.
    void ExpectScreen(const std::string& name);

    // Scene pieces: a unit cube or a 10 x 10 plane (the XZ square from -5 to
    // 5) with a material of the shader, coloured.
    static Engine::SceneObject* Cube(const std::string& name, Engine::Vector3 position, Engine::Color color,
                                     const char* shader = "Legacy/Diffuse");
    static Engine::SceneObject* Plane(const std::string& name, Engine::Vector3 position, Engine::Color color,
                                      const char* shader = "Legacy/Diffuse");
    static Engine::Camera* MakeCamera(const std::string& name, Engine::Vector3 position, Engine::Vector3 euler,
                                      bool main = true);
    // A picture of vertical stripes and a square, sharp enough to show a blur.
    static std::shared_ptr<Engine::Texture> TestPattern(int width, int height);
};
