// The renderer's glue to the window it draws into. Normally the host owns the window (an SDL
// window) and the glue only watches it; without one the glue makes a window of its own. It
// answers the display's refresh rate, switches between a framed window and borderless full
// screen, tells whether the window moved, and routes SDL's input events to its listener when
// the listener asks for that (developer mode).
//
// Threads: setFullScreen, detectRefreshRate and sdlCheckFilterInstallation run on the graphics
// thread; detectWindowMoved, detectRefreshRate and refreshRate also on the present thread, so
// the rate and the corner are atomics; the event filter runs on the thread that pumps SDL's
// events.
#pragma once

#include "common/window_system.h"

#include <atomic>
#include <cstdint>

union SDL_Event;

namespace Vesmer {

class ApplicationWindow {
public:
    class Listener {
    public:
        // Whether the glue should route input at all.
        virtual bool usesInputFilters() = 0;
        // True when the listener consumed the event.
        virtual bool sdlEventFilter(SDL_Event *event) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr int32_t CreatedWidth = 1280;
    static constexpr int32_t CreatedHeight = 720;

    explicit ApplicationWindow(WindowSystem &windowSystem = sdlWindowSystem());
    // Puts the SDL event filter that was there before back, and closes a window of its own.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    // Watches the host's window, given by its native (X11) window id.
    void setup(uint64_t windowHandle, Listener *listener);
    // Watches the host's SDL window; the native window comes from it.
    void setup(SDL_Window *window, Listener *listener);
    // Makes a resizable 1280 x 720 window centred on display 0 and watches it; false (printed)
    // when no window could be made.
    bool createWindow(const char *title, Listener *listener);

    // Borderless full screen on, or back to the framed window as it was: maximised again, or at
    // its saved rectangle. Asking for the current state does nothing.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return m_fullScreen; }

    // Lets the user resize and maximise a window the host made fixed; nothing without a window.
    void makeResizable();

    // Reads the rate of the window's display: a rate ending in 9 is the next whole ten (59 Hz
    // is 60); an unknown (0) or unreadable rate keeps the stored one.
    void detectRefreshRate();
    uint32_t refreshRate() const { return m_monitorRefreshRate.load(std::memory_order_relaxed); }

    // True when the window's top-left corner differs from the last one seen (always on the
    // first call); remembers the new corner.
    bool detectWindowMoved();

    // Installs the glue's SDL event filter when the listener uses input filters and the window
    // is known, once; the Application calls it at every screen update.
    void sdlCheckFilterInstallation();

    // The native window the swap chain presents to; empty when the window is unknown.
    RenderWindow renderWindow() const;
    SDL_Window *sdlWindow() const { return m_sdlWindow; }
    uint64_t windowHandle() const { return m_windowHandle; }

    // The filter installed in SDL: the listener first; what it leaves goes to the filter that
    // was installed before (kept when there is none).
    static int sdlEventFilter(void *userdata, SDL_Event *event);

private:
    WindowSystem &m_windowSystem;
    uint64_t m_windowHandle = 0;
    Listener *m_listener = nullptr;
    std::atomic<uint32_t> m_monitorRefreshRate{0};
    bool m_fullScreen = false;
    bool m_maximizedBeforeFullScreen = false;
    // x in the high half, y in the low half, so a reader never sees half a corner.
    std::atomic<uint64_t> m_lastCorner;
    SDL_Window *m_sdlWindow = nullptr;
    // The window was made by createWindow and is closed with the glue.
    bool m_ownsWindow = false;
    int (*m_previousSDLFilter)(void *, SDL_Event *) = nullptr;
    void *m_previousSDLFilterUserdata = nullptr;
    bool m_sdlFilterInstalled = false;
    WindowSystem::Rect m_windowedRect;
};

// The refresh rate a display's reported rate stands for: one ending in 9 is the next whole ten.
uint32_t roundedRefreshRate(uint32_t hertz);

} // namespace Vesmer
