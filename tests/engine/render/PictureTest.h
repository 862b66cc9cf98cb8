#pragma once
// Picture tests: a scene drawn headless on the EGL device and compared with
// a stored reference PNG (tests/engine/data/render/NAME.png) pixel by pixel.
// A picture that differs writes NAME.actual.png and NAME.diff.png under the
// build folder's picture-failures/, for a person to look at. With
// KW_UPDATE_PICTURES=1 in the environment a differing or missing reference
// is written anew instead (look at it before committing it).
#include "../EngineFixture.h"

#include "engine/assets/Texture.h"
#include "engine/render/Device.h"
#include "engine/render/Camera.h"

#include <filesystem>
#include <memory>
#include <string>

class PictureTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device for the test, at that screen size; skips the test when the
    // machine has no EGL device.
    bool UseScreen(int width, int height);
    // Renders one frame (cameras, canvases) and compares the screen.
    void ExpectPicture(const std::string& name);
    // Compares a picture already taken.
    void ExpectPicture(const std::string& name, const Engine::Texture& actual);
    Engine::Color32 ScreenPixel(int x, int y);

    // Most channels may differ by the tolerance; a few pixels (edges that
    // rasterise a little differently elsewhere) by anything.
    int channelTolerance = 6;
    double strayPixelFraction = 0.002;
};
