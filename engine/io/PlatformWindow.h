#pragma once
// A window of the platform's window system, made by the platform layer and
// handed to the graphics device, which draws into it through an EGL window
// surface and keeps it for its own life. The device reaches the window only
// through NativeWindowHandle, so an X11 window on Linux and the phone's
// ANativeWindow take one code path: EGL's platform display of the handle's
// kind, a window surface on its window.
#include <memory>
#include <string>

namespace Engine {

// What EGL needs to draw into a window: the platform (an EGL_PLATFORM_*_KHR
// value), the native display eglGetPlatformDisplay opens and the native
// window eglCreatePlatformWindowSurface takes.
//   X11:     EGL_PLATFORM_X11_KHR, the Xlib Display*, a pointer to the X
//            Window (which lives as long as the PlatformWindow)
//   Android: EGL_PLATFORM_ANDROID_KHR, EGL_DEFAULT_DISPLAY, the
//            ANativeWindow*
// visual is the window's pixel format as EGL_NATIVE_VISUAL_ID names it (the
// X visual's id; Android's window format), or 0 when any format will do.
struct NativeWindowHandle {
    unsigned platform = 0;
    void* display = nullptr;
    void* window = nullptr;
    int visual = 0;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    virtual NativeWindowHandle Native() const = 0;
    // Reads what the window system sent since the last call: the window's
    // size, its focus (told to Application::ReportFocus) and a request to
    // close it. Called by the device once per presented frame.
    virtual void PollEvents() = 0;
    // The window's size in pixels as last heard.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The user asked the window to close (or it is gone).
    virtual bool CloseRequested() const = 0;

    // A window of that size and title on the X display that $DISPLAY names,
    // mapped and ready to draw into. Null, with the reason in error, when
    // there is no display or the build has no X11.
    static std::unique_ptr<PlatformWindow> CreateX11(int width, int height, const std::string& title,
                                                     std::string& error);
#if defined(__ANDROID__)
    // The phone's window as the Java side hands it over (from a Surface
    // through ANativeWindow_fromSurface); acquired until the device lets it
    // go. Its size follows the surface's.
    static std::unique_ptr<PlatformWindow> FromAndroid(void* aNativeWindow);
#endif
};

} // namespace Engine
