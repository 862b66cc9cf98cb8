// The platform windows: an X11 window on Linux (Xlib), the ANativeWindow on
// the phone.
#include "engine/io/PlatformWindow.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"

#if KW_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif
#if defined(__ANDROID__)
#include <android/native_window.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace Engine {

namespace {

// EGL's platform names (EGL_KHR_platform_x11, EGL_KHR_platform_android),
// kept here so the platform layer needs no EGL header.
constexpr unsigned EGL_PLATFORM_X11 = 0x31D5;
[[maybe_unused]] constexpr unsigned EGL_PLATFORM_ANDROID = 0x3141;

#if KW_HAVE_X11
class X11Window final : public PlatformWindow {
public:
    ~X11Window() override
    {
        if (m_Window)
            XDestroyWindow(m_Display, m_Window);
        if (m_Display)
            XCloseDisplay(m_Display);
    }

    bool Open(int width, int height, const std::string& title, std::string& error)
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) {
            error = "no X display (DISPLAY is not set)";
            return false;
        }
        m_Display = XOpenDisplay(name);
        if (!m_Display) {
            error = std::string("cannot open the X display ") + name;
            return false;
        }
        // Xlib's own handlers end the process on any failed request: one is
        // logged instead and the game goes on. A lost connection still ends
        // it (Xlib allows nothing else), said in the log first.
        XSetErrorHandler([](Display* display, XErrorEvent* e) {
            char text[256] = {};
            XGetErrorText(display, e->error_code, text, sizeof text);
            Log::Errorf("X11: a request failed: {} (request {}.{})", text, int(e->request_code), int(e->minor_code));
            return 0;
        });
        XSetIOErrorHandler([](Display*) {
            Log::Error("X11: the connection to the X display was lost; the run ends");
            return 0;
        });
        const int screen = DefaultScreen(m_Display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(m_Display, screen);
        attributes.event_mask = StructureNotifyMask | FocusChangeMask;
        m_Window = XCreateWindow(m_Display, RootWindow(m_Display, screen), 0, 0, unsigned(width), unsigned(height),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                 &attributes);
        if (!m_Window) {
            error = "the X server made no window";
            return false;
        }
        m_Width = width;
        m_Height = height;
        XStoreName(m_Display, m_Window, title.c_str());
        // The window manager's close button sends this message instead of
        // killing the connection.
        m_DeleteWindow = XInternAtom(m_Display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m_Display, m_Window, &m_DeleteWindow, 1);
        XMapWindow(m_Display, m_Window);
        // Drawn into only once shown: wait for the map, keeping what else
        // arrives for PollEvents.
        XEvent event;
        XIfEvent(
            m_Display, &event,
            [](Display*, XEvent* e, XPointer window) {
                return Bool(e->type == MapNotify && e->xmap.window == *reinterpret_cast<Window*>(window));
            },
            reinterpret_cast<XPointer>(&m_Window));
        XWindowAttributes got{};
        XGetWindowAttributes(m_Display, m_Window, &got);
        m_Visual = int(XVisualIDFromVisual(got.visual));
        return true;
    }

    NativeWindowHandle Native() const override
    {
        return {EGL_PLATFORM_X11, m_Display, const_cast<Window*>(&m_Window), m_Visual};
    }

    void PollEvents() override
    {
        while (XPending(m_Display)) {
            XEvent event;
            XNextEvent(m_Display, &event);
            switch (event.type) {
            case ConfigureNotify:
                m_Width = std::max(event.xconfigure.width, 1);
                m_Height = std::max(event.xconfigure.height, 1);
                break;
            case FocusIn:
            case FocusOut:
                // A keyboard grab (a menu, a drag) moves no focus.
                if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
                    Application::ReportFocus(event.type == FocusIn);
                break;
            case ClientMessage:
                if (Atom(event.xclient.data.l[0]) == m_DeleteWindow)
                    m_Closed = true;
                break;
            case DestroyNotify: m_Closed = true; break;
            default: break;
            }
        }
    }

    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    bool CloseRequested() const override { return m_Closed; }

private:
    Display* m_Display = nullptr;
    Window m_Window = 0;
    Atom m_DeleteWindow = 0;
    int m_Visual = 0;
    int m_Width = 0, m_Height = 0;
    bool m_Closed = false;
};
#endif

#if defined(__ANDROID__)
class AndroidWindow final : public PlatformWindow {
public:
    explicit AndroidWindow(ANativeWindow* window) : m_Window(window) { ANativeWindow_acquire(m_Window); }
    ~AndroidWindow() override { ANativeWindow_release(m_Window); }
    NativeWindowHandle Native() const override
    {
        return {EGL_PLATFORM_ANDROID, nullptr, m_Window, ANativeWindow_getFormat(m_Window)};
    }
    // Focus and the surface's end come from the activity through the Java
    // side, not from the window.
    void PollEvents() override {}
    int Width() const override { return std::max(ANativeWindow_getWidth(m_Window), 1); }
    int Height() const override { return std::max(ANativeWindow_getHeight(m_Window), 1); }
    bool CloseRequested() const override { return false; }

private:
    ANativeWindow* m_Window;
};
#endif

} // namespace

std::unique_ptr<PlatformWindow> PlatformWindow::CreateX11(int width, int height, const std::string& title,
                                                          std::string& error)
{
#if KW_HAVE_X11
    auto window = std::make_unique<X11Window>();
    if (!window->Open(std::max(width, 1), std::max(height, 1), title, error))
        return nullptr;
    return window;
#else
    (void)width, (void)height, (void)title;
    error = "this build has no X11 windows";
    return nullptr;
#endif
}

#if defined(__ANDROID__)
std::unique_ptr<PlatformWindow> PlatformWindow::FromAndroid(void* aNativeWindow)
{
    if (!aNativeWindow)
        return nullptr;
    return std::make_unique<AndroidWindow>(static_cast<ANativeWindow*>(aNativeWindow));
}
#endif

} // namespace Engine
