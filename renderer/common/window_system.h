// The window-system calls of the renderer's window glue, behind one interface: the program uses
// SDL's (sdlWindowSystem), tests give their own to see what the glue asks for.
#pragma once

#include "rhi/render_types.h"

#include <cstdint>

struct SDL_Window;

namespace Vesmer {

class WindowSystem {
public:
    // A window's outer rectangle in screen coordinates.
    struct Rect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Rect &other) const = default;
    };

    virtual ~WindowSystem() = default;

    // The window that shows the native window `windowHandle`; none when there is none.
    virtual SDL_Window *findWindow(uint64_t windowHandle) = 0;
    // A visible, resizable window; none (printed) when it cannot be made.
    virtual SDL_Window *createWindow(const char *title, const Rect &rect) = 0;
    virtual void destroyWindow(SDL_Window *window) = 0;
    // The bounds of a display; false (printed) when unknown.
    virtual bool displayBounds(int32_t displayIndex, Rect &bounds) = 0;
    // The native window for swap chains; empty when unknown.
    virtual RenderWindow nativeWindow(SDL_Window *window) = 0;
    // Refresh rate in hertz of the current mode of the window's display (0 when the display
    // does not say); false (printed) when the mode cannot be read.
    virtual bool displayRefreshRate(SDL_Window *window, int32_t &hertz) = 0;
    virtual Rect windowRect(SDL_Window *window) = 0;
    virtual void setWindowRect(SDL_Window *window, const Rect &rect) = 0;
    virtual bool isMaximized(SDL_Window *window) = 0;
    // Borderless full screen on the window's display, or back to a framed window.
    virtual void setFullScreen(SDL_Window *window, bool fullScreen) = 0;
    virtual void maximize(SDL_Window *window) = 0;
    virtual void restore(SDL_Window *window) = 0;
    // Lets the user resize the window by its frame and maximise it.
    virtual void setResizable(SDL_Window *window) = 0;
};

// The SDL window system; its video subsystem is started by createWindow when needed.
WindowSystem &sdlWindowSystem();

} // namespace Vesmer
