/*
 * Runs the window operations through a WindowSystem and hooks SDL's event filter directly. Both
 * setup overloads and createWindow end in the handle overload, which records the listener and
 * makes sure the SDL window is looked up. Until that window is known, the operations that need it
 * return without effect. The filter goes in later, through a repeated check that acts once window
 * and listener are there, and the destructor takes it out before it destroys a window made here.
 * The refresh rate and the last corner use relaxed atomics because each stands alone and orders no
 * other data.
 */
#include "common/application_window.h"

#include <SDL2/SDL_events.h>

#include <climits>

namespace Vesmer {

namespace {

// The casts through uint32_t stop a negative y from sign-extending over x: (1, -1) packs to
// 0x00000001FFFFFFFF.
uint64_t packCorner(int32_t x, int32_t y) {
    return (uint64_t(uint32_t(x)) << 32) | uint32_t(y);
}

} // namespace

uint32_t roundedRefreshRate(uint32_t hertz) {
    // Displays report 59 for 59.94 Hz and 119 for 119.88 Hz; the frame pacing wants the whole rate.
    return hertz % 10 == 9 ? hertz + 1 : hertz;
}

// The starting corner is a position no real window reports, so the first detectWindowMoved sees a
// change.
ApplicationWindow::ApplicationWindow(WindowSystem &windowSystem)
    : m_windowSystem(windowSystem), m_lastCorner(packCorner(INT32_MAX, INT32_MAX)) {}

ApplicationWindow::~ApplicationWindow() {
    if (m_sdlFilterInstalled) {
        // Only while the glue's filter is still SDL's: a filter installed later stays.
        SDL_EventFilter current = nullptr;
        void *currentUserdata = nullptr;
        // The userdata is compared too, because another ApplicationWindow would install the same
        // static function.
        if (SDL_GetEventFilter(&current, &currentUserdata) == SDL_TRUE && current == &sdlEventFilter &&
            currentUserdata == this) {
            SDL_SetEventFilter(m_previousSDLFilter, m_previousSDLFilterUserdata);
        }
    }
    if (m_ownsWindow) {
        m_windowSystem.destroyWindow(m_sdlWindow);
    }
}

void ApplicationWindow::setup(uint64_t windowHandle, Listener *listener) {
    m_listener = listener;
    m_windowHandle = windowHandle;
    // Every window operation here goes through SDL, so the SDL window is wanted whether or
    // not input is routed.
    if (m_sdlWindow == nullptr) {
        m_sdlWindow = m_windowSystem.findWindow(windowHandle);
    }
}

void ApplicationWindow::setup(SDL_Window *window, Listener *listener) {
    // Stored before the call, so the handle overload finds it set and skips its lookup.
    m_sdlWindow = window;
    setup(m_windowSystem.nativeWindow(window).window, listener);
}

bool ApplicationWindow::createWindow(const char *title, Listener *listener) {
    WindowSystem::Rect bounds;
    if (!m_windowSystem.displayBounds(0, bounds)) {
        return false;
    }
    // The display's own origin is added because it need not be (0, 0). A 1920 x 1080 display at
    // the origin puts the window at (320, 180).
    const WindowSystem::Rect rect = {bounds.x + (bounds.width - CreatedWidth) / 2,
        bounds.y + (bounds.height - CreatedHeight) / 2, CreatedWidth, CreatedHeight};
    SDL_Window *window = m_windowSystem.createWindow(title, rect);
    if (window == nullptr) {
        return false;
    }
    m_sdlWindow = window;
    m_ownsWindow = true;
    setup(m_windowSystem.nativeWindow(window).window, listener);
    return true;
}

void ApplicationWindow::setFullScreen(bool fullScreen) {
    if (fullScreen == m_fullScreen || m_sdlWindow == nullptr) {
        return;
    }
    if (fullScreen) {
        // Both are read before the switch, while the window still reports its framed state.
        m_maximizedBeforeFullScreen = m_windowSystem.isMaximized(m_sdlWindow);
        m_windowedRect = m_windowSystem.windowRect(m_sdlWindow);
        m_windowSystem.setFullScreen(m_sdlWindow, true);
    } else {
        m_windowSystem.setFullScreen(m_sdlWindow, false);
        if (m_maximizedBeforeFullScreen) {
            m_windowSystem.maximize(m_sdlWindow);
        } else {
            m_windowSystem.setWindowRect(m_sdlWindow, m_windowedRect);
            m_windowSystem.restore(m_sdlWindow);
        }
    }
    m_fullScreen = fullScreen;
}

void ApplicationWindow::makeResizable() {
    if (m_sdlWindow != nullptr) {
        m_windowSystem.setResizable(m_sdlWindow);
    }
}

void ApplicationWindow::detectRefreshRate() {
    int32_t hertz = 0;
    // Rejecting rates of 0 and below also keeps the cast from turning a negative rate into a huge
    // one.
    if (m_sdlWindow == nullptr || !m_windowSystem.displayRefreshRate(m_sdlWindow, hertz) || hertz <= 0) {
        return;
    }
    m_monitorRefreshRate.store(roundedRefreshRate(static_cast<uint32_t>(hertz)), std::memory_order_relaxed);
}

bool ApplicationWindow::detectWindowMoved() {
    if (m_sdlWindow == nullptr) {
        return false;
    }
    const WindowSystem::Rect rect = m_windowSystem.windowRect(m_sdlWindow);
    const uint64_t corner = packCorner(rect.x, rect.y);
    // Storing and comparing in one exchange means that two threads seeing the same new corner
    // cannot both report the move.
    return m_lastCorner.exchange(corner, std::memory_order_relaxed) != corner;
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    if (m_sdlFilterInstalled || m_sdlWindow == nullptr || m_listener == nullptr || !m_listener->usesInputFilters()) {
        return;
    }
    // SDL holds one filter, so the old one is saved before it is replaced. The nulls make
    // sdlEventFilter keep the events its listener leaves.
    if (SDL_GetEventFilter(&m_previousSDLFilter, &m_previousSDLFilterUserdata) != SDL_TRUE) {
        m_previousSDLFilter = nullptr;
        m_previousSDLFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(&sdlEventFilter, this);
    m_sdlFilterInstalled = true;
}

RenderWindow ApplicationWindow::renderWindow() const {
    return m_sdlWindow != nullptr ? m_windowSystem.nativeWindow(m_sdlWindow) : RenderWindow{};
}

// SDL drops an event on 0 and keeps it on 1; userdata is the instance passed at installation.
int ApplicationWindow::sdlEventFilter(void *userdata, SDL_Event *event) {
    auto *self = static_cast<ApplicationWindow *>(userdata);
    if (self->m_listener->sdlEventFilter(event)) {
        return 0;
    }
    if (self->m_previousSDLFilter != nullptr) {
        return self->m_previousSDLFilter(self->m_previousSDLFilterUserdata, event);
    }
    return 1;
}

} // namespace Vesmer
