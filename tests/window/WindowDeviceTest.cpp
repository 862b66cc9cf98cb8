// The device in a real window: an EGL window surface on an X11 window of the
// virtual X server tests/support/with-xvfb.sh starts. What the window shows
// is read back from the X server itself, so these tests see the picture that
// reached the window, not only the device's own frame buffer.
#include "../engine/EngineFixture.h"

#include "PictureCompare.h"

#include "engine/assets/Texture.h"
#include "engine/core/Rotation.h"
#include "engine/io/Application.h"
#include "engine/io/PlatformWindow.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace Engine;

namespace {

// The corners run clockwise from the lower left and the texture coordinates run with them, so (0,
// 0) of the picture lies at the quad's lower left. A size of 1.5 gives h = 0.75 and corners at
// -0.75 and 0.75 around the object's position.
std::shared_ptr<Mesh> Quad(float size)
{
    auto m = std::make_shared<Mesh>("Quad");
    const float h = size * 0.5f;
    m->vertices = {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}};
    m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    m->subMeshes = {{0, 1, 2, 2, 3, 0}};
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Material> MaterialOf(const char* shader, Color color = {1, 1, 1, 1})
{
    auto m = std::make_shared<Material>(Shader::Find(shader));
    m->SetColor("_Color", color);
    return m;
}

SceneObject* Draw(const char* name, float size, const std::shared_ptr<Material>& material, Vector3 at)
{
    SceneObject* o = SceneObject::Create(name);
    o->AddComponent<MeshFilter>()->sharedMesh = Quad(size);
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    o->GetTransform().SetPosition(at);
    return o;
}

Camera* MakeCamera(Color background, Vector3 at, float size)
{
    SceneObject* o = SceneObject::Create("Camera");
    o->GetTransform().SetPosition(at);
    Camera* c = o->AddComponent<Camera>();
    c->backgroundColor = background;
    c->orthographic = true;
    c->orthographicSize = size;
    return c;
}

// What the X server shows in the window, bottom row first as the device's
// read-backs are.
std::shared_ptr<Texture> WindowPicture(const NativeWindowHandle& native, int width, int height)
{
    Display* display = static_cast<Display*>(native.display);
    const Window window = *static_cast<Window*>(native.window);
    // Waits until the server has handled what this connection sent before, so the image below is
    // not taken too early. False keeps events in the queue for the device to read.
    XSync(display, False);
    // The window has to be viewable and the rectangle inside it, or the server refuses the
    // request. The callers assert on the null that a failure gives.
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return nullptr;
    // Moves one colour out of the pixel by its mask and scales it to 0..255, whatever depth the
    // visual has. Mask 0xff0000 gives shift 16 and leaves the value as it is; a five-bit mask
    // turns 31 into 31 * 255 / 31 = 255. A zero mask skips the loop and gives 0.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return std::uint8_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    std::vector<Color32> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // X counts rows from the top, so row 0 of a 64 high image goes to row 63. Alpha is set
            // to 255 and not taken from the window.
            pixels[std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)] =
                Color32(channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask), 255);
        }
    XDestroyImage(image);
    return std::make_shared<Texture>("window", width, height, std::move(pixels));
}

class WindowDevice : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const char* display = std::getenv("DISPLAY");
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with no device having been opened.
        if (!display || !*display)
            GTEST_SKIP() << "no X display: these tests run under tests/support/with-xvfb.sh (ctest -R window)";
    }
    void TearDown() override
    {
        // The device is reset before the base fixture is torn down, the reverse of the order in
        // which a test sets them up.
        GraphicsDevice::Reset();
        EngineTest::TearDown();
    }

    // A window device of that size made current; its native window stays
    // reachable for reading back what the window shows.
    GraphicsDevice* OpenWindow(int width, int height)
    {
        std::string why;
        auto window = PlatformWindow::CreateX11(width, height, "window test", why);
        if (!window) {
            // ASSERT_ macros need a function that returns void, so the failure is recorded here
            // and null is returned; each test then stops at its own ASSERT_TRUE.
            ADD_FAILURE() << why;
            return nullptr;
        }
        // Has to be taken before the window is moved into the device below, which leaves the local
        // pointer empty.
        m_Window = window.get();
        auto device = GraphicsDevice::CreateForWindow(std::move(window), why);
        if (!device) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        Engine::Screen::SetResolution(width, height);
        GraphicsDevice::SetCurrent(std::move(device));
        return &GraphicsDevice::Current();
    }

    // A checker, a render texture seen through a second camera and a
    // rotated quad: textures, targets, buffers and programs on the device.
    std::shared_ptr<RenderTexture> BuildScene()
    {
        auto rt = std::make_shared<RenderTexture>(32, 32, 24, "view");
        // The two cameras share no layer: this one draws layer 8 into the texture and the main one
        // draws layer 0. The red quad can thus reach the screen only through the render texture.
        Camera* into = MakeCamera({1, 1, 0, 1}, {10, 0, -5}, 1.0f);
        into->targetTexture = rt;
        into->cullingMask = 1 << 8;
        into->depth = -1;
        Draw("seen", 1.0f, MaterialOf("Unlit/Color", {1, 0, 0, 1}), {10, 0, 0})->SetLayer(8);
        Camera* main = MakeCamera({0, 0, 0.2f, 1}, {0, 0, -5}, 2.0f);
        main->cullingMask = 1 << 0;
        auto shown = MaterialOf("Unlit/Texture");
        shown->SetTexture("_MainTex", rt);
        Draw("screen", 1.5f, shown, {-1, 0.8f, 0});
        std::vector<Color32> cells;
        // Adding the row number i / 4 shifts every second row by one cell. Cell 3 gives 3 + 0, odd
        // and blue; cell 4, the first of the next row, gives 4 + 1, also odd and blue, while cell
        // 0 above it is white.
        for (int i = 0; i < 16; ++i)
            cells.push_back((i + i / 4) % 2 ? Color32(0, 128, 255, 255) : Color32(255, 255, 255, 255));
        auto checker = std::make_shared<Texture>("checker", 4, 4, std::move(cells));
        // Point filtering keeps the cell borders hard; blended borders would make the comparison
        // depend on how a device interpolates.
        checker->filterMode = FilterMode::Point;
        auto checkered = MaterialOf("Unlit/Texture");
        checkered->SetTexture("_MainTex", checker);
        Draw("checker", 1.5f, checkered, {1, 0.8f, 0});
        Draw("turned", 1.2f, MaterialOf("Unlit/Color", {0, 1, 0, 1}), {0, -1, 0})
            ->GetTransform()
            .SetRotation(Euler(0, 0, 30));
        return rt;
    }

    // The name also names the files in the failures folder, so each comparison needs one of its
    // own or it would overwrite another's reference.
    static void ExpectSame(const std::string& name, const Texture& actual, const Texture& expected)
    {
        const fs::path failures = fs::path(KW_BINARY_DIR) / "picture-failures";
        fs::create_directories(failures);
        // The comparison reads its reference from a file.
        const fs::path reference = failures / (name + ".expected.png");
        const std::vector<std::uint8_t> png = expected.EncodeToPNG();
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before ComparePicture opens it.
        std::ofstream(reference, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                         std::streamsize(png.size()));
        const std::string why = KWTest::ComparePicture(name, actual, reference, failures);
        EXPECT_EQ(why, "");
    }

    // Not owned: the window was moved into the device, so this is good only as long as that device
    // keeps it.
    PlatformWindow* m_Window = nullptr;
};

TEST_F(WindowDevice, TheWindowShowsWhatTheHeadlessDeviceDraws)
{
    std::string why;
    auto headless = GraphicsDevice::CreateHeadless(96, 64, why);
    ASSERT_TRUE(headless) << why;
    GraphicsDevice::SetCurrent(std::move(headless));
    Engine::Screen::SetResolution(96, 64);
    // Built once, while the headless device is current. The window device later draws the same
    // objects, so it has to make its own textures, buffers and programs for them.
    BuildScene();
    Graphics::RenderFrame();
    auto offScreen = Engine::Screen::Capture();
    ASSERT_TRUE(offScreen);
    const std::string reference = fs::path(KW_SOURCE_DIR) / "tests/window/data/window_scene.png";
    // The headless picture is first held against a stored one. Without this, two devices that are
    // wrong in the same way would still agree with each other.
    EXPECT_EQ(KWTest::ComparePicture("window_scene", *offScreen, reference,
                                     fs::path(KW_BINARY_DIR) / "picture-failures"),
              "");

    GraphicsDevice* device = OpenWindow(96, 64);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->Description().ends_with(", in a window")) << device->Description();
    Graphics::RenderFrame();
    auto drawn = Engine::Screen::Capture();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(device->Present());
    auto shown = WindowPicture(m_Window->Native(), 96, 64);
    ASSERT_TRUE(shown);
    // Two comparisons tell where a difference arises: the first looks at what the device drew, the
    // second at what came through Present to the X server.
    ExpectSame("window_drawn", *drawn, *offScreen);
    ExpectSame("window_shown", *shown, *offScreen);
}

TEST_F(WindowDevice, TheScreenFollowsTheWindowsSize)
{
    GraphicsDevice* device = OpenWindow(96, 64);
    ASSERT_TRUE(device);
    BuildScene();
    Graphics::RenderFrame();
    device->Present();
    const NativeWindowHandle native = m_Window->Native();
    Display* display = static_cast<Display*>(native.display);
    XResizeWindow(display, *static_cast<Window*>(native.window), 150, 100);
    // Once this returns the server has handled the resize, so its notice can be found by the next
    // Present.
    XSync(display, False);
    // The size is heard as the frame is shown; the scripts see it from then
    // on and the next frame draws at it.
    device->Present();
    EXPECT_EQ(Engine::Screen::Width(), 150);
    EXPECT_EQ(Engine::Screen::Height(), 100);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "the window is 150x100 now"));
    // Screen already has the new size after Present, but the device's own size is checked only
    // after this frame has been drawn.
    Graphics::RenderFrame();
    EXPECT_EQ(device->ScreenWidth(), 150);
    EXPECT_EQ(device->ScreenHeight(), 100);
    auto drawn = Engine::Screen::Capture();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->Width(), 150);
    device->Present();
    auto shown = WindowPicture(native, 150, 100);
    ASSERT_TRUE(shown);
    ExpectSame("window_resized", *shown, *drawn);
    // Drawn anew at the new size, not a stretched copy: the camera's aspect
    // follows, so the turned quad is still centred under the middle.
    EXPECT_EQ(drawn->GetPixel(75, 25), Color32(0, 255, 0, 255));
    // The camera shows 4 units over 100 rows, so 25 pixels are one unit. The turned quad's centre
    // (0, -1) falls on pixel (75, 25), while (5, 50) lies about 2.8 units left of the middle,
    // beyond the quads, and shows the background, whose blue is 0.2 * 255 = 51.
    EXPECT_EQ(drawn->GetPixel(5, 50), Color32(0, 0, 51, 255));
}

TEST_F(WindowDevice, AFrameAfterALostContextEqualsTheOneBefore)
{
    GraphicsDevice* device = OpenWindow(96, 64);
    ASSERT_TRUE(device);
    auto rt = BuildScene();
    Graphics::RenderFrame();
    auto before = Engine::Screen::Capture();
    ASSERT_TRUE(before);
    device->Present();
    // Kept from before the loss to show that a handle of the old context is no longer live
    // afterwards, although the render texture object itself stays the same.
    const TextureHandle old = rt->ColorHandle();
    const std::uint64_t generation = GraphicsDevice::Generation();

    ASSERT_TRUE(device->RecoverLostContext());
    EXPECT_GT(GraphicsDevice::Generation(), generation);
    EXPECT_FALSE(device->IsLive(old));
    // The scene is not built again, so this frame works only if its resources are made anew from
    // what the objects still hold.
    Graphics::RenderFrame();
    auto after = Engine::Screen::Capture();
    ASSERT_TRUE(after);
    EXPECT_TRUE(device->Present());
    ExpectSame("window_lost_context", *after, *before);
    // The new surface is on the same window, and the window shows it.
    auto shown = WindowPicture(m_Window->Native(), 96, 64);
    ASSERT_TRUE(shown);
    ExpectSame("window_lost_context_shown", *shown, *before);
    // The handle is asked for again after the frame, since the one the texture had before the loss
    // is stale.
    EXPECT_TRUE(device->IsLive(rt->ColorHandle()));
}

TEST_F(WindowDevice, FocusAndCloseComeFromTheWindowSystem)
{
    GraphicsDevice* device = OpenWindow(32, 32);
    ASSERT_TRUE(device);
    const NativeWindowHandle native = m_Window->Native();
    Display* display = static_cast<Display*>(native.display);
    const Window window = *static_cast<Window*>(native.window);
    // Focus takes several steps to reach the scripts: the server changes it, XSync waits for that,
    // Present reads the events, and one engine frame passes before IsFocused is asked.
    auto focusAndFrame = [&](Window to) {
        XSetInputFocus(display, to, RevertToParent, CurrentTime);
        XSync(display, False);
        device->Present();
        Frames(1);
        return Application::IsFocused();
    };
    EXPECT_TRUE(focusAndFrame(window));
    EXPECT_FALSE(focusAndFrame(DefaultRootWindow(display)));
    // Focus returns to the window first, because the failing request below leaves it where it is
    // and the answer must still be true.
    EXPECT_TRUE(focusAndFrame(window));
    // A failed request (no such window) is logged; the game goes on.
    EXPECT_TRUE(focusAndFrame(window + 12345));
    // Xlib's default error handler ends the process, so getting this far also shows that the error
    // went to a handler of the engine.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "X11: a request failed: BadWindow"));

    // The window manager's close button: WM_DELETE_WINDOW.
    EXPECT_TRUE(device->Present());
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 says that the data is an array of longs; the protocol's atom goes into the first
    // of them.
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client has selected.
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
    // A close request shows as a false result of Present; the same call just before the event was
    // sent returned true.
    EXPECT_FALSE(device->Present());
}

} // namespace
