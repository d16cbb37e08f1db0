/*
 * Implements WindowSystem on SDL for X11 windows. findWindow maps a native X11 handle to an SDL
 * window and nativeWindow goes the other way, both through x11Window. createWindow and
 * destroyWindow form a pair that holds one reference on SDL's video subsystem per window. The
 * remaining methods pass a window or display request on to SDL.
 */
#include "common/window_system.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdio>

namespace Vesmer {

namespace {

// SDL numbers windows from 1 in creation order and offers no lookup by native window; a
// program makes few windows, so the search ends well before this.
constexpr uint32_t MaxWindowIdSearched = 1024;

bool x11Window(SDL_Window *window, SDL_SysWMinfo &info) {
    // SDL_GetWindowWMInfo reads the version from info and fails when it was not filled in first.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

class SDLWindowSystem final : public WindowSystem {
public:
    SDL_Window *findWindow(uint64_t windowHandle) override {
        if (windowHandle == 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            return nullptr;
        }
        for (uint32_t id = 1; id <= MaxWindowIdSearched; id++) {
            // Numbers of destroyed windows give null, so a gap does not end the search.
            SDL_Window *window = SDL_GetWindowFromID(id);
            SDL_SysWMinfo info;
            if (window != nullptr && x11Window(window, info) && info.info.x11.window == windowHandle) {
                return window;
            }
        }
        return nullptr;
    }

    SDL_Window *createWindow(const char *title, const Rect &rect) override {
        // SDL counts these calls, so each window created takes its own reference; a failed
        // creation gives it back below.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "SDL_InitSubSystem failed: %s\n", SDL_GetError());
            return nullptr;
        }
        SDL_Window *window = SDL_CreateWindow(title, rect.x, rect.y, rect.width, rect.height, SDL_WINDOW_RESIZABLE);
        if (window == nullptr) {
            fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        return window;
    }

    void destroyWindow(SDL_Window *window) override {
        // The window goes before the reference, since releasing the last one shuts the video
        // subsystem down. Only windows from createWindow belong here: findWindow takes no
        // reference for those it returns.
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool displayBounds(int32_t displayIndex, Rect &bounds) override {
        SDL_Rect rect;
        if (SDL_GetDisplayBounds(displayIndex, &rect) != 0) {
            fprintf(stderr, "SDL_GetDisplayBounds failed: %s\n", SDL_GetError());
            return false;
        }
        bounds = {rect.x, rect.y, rect.w, rect.h};
        return true;
    }

    RenderWindow nativeWindow(SDL_Window *window) override {
        SDL_SysWMinfo info;
        // Under another SDL backend, such as Wayland, the result is a default RenderWindow.
        if (!x11Window(window, info)) {
            return {};
        }
        return {info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
    }

    bool displayRefreshRate(SDL_Window *window, int32_t &hertz) override {
        const int display = SDL_GetWindowDisplayIndex(window);
        SDL_DisplayMode mode;
        // A negative display index skips the second call, and hertz stays unchanged on failure.
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
            fprintf(stderr, "SDL_GetCurrentDisplayMode failed: %s\n", SDL_GetError());
            return false;
        }
        // SDL gives 0 here when the rate is unspecified, and that still counts as success.
        hertz = mode.refresh_rate;
        return true;
    }

    Rect windowRect(SDL_Window *window) override {
        Rect rect;
        SDL_GetWindowPosition(window, &rect.x, &rect.y);
        SDL_GetWindowSize(window, &rect.width, &rect.height);
        return rect;
    }

    void setWindowRect(SDL_Window *window, const Rect &rect) override {
        SDL_SetWindowPosition(window, rect.x, rect.y);
        SDL_SetWindowSize(window, rect.width, rect.height);
    }

    bool isMaximized(SDL_Window *window) override {
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    }

    void setFullScreen(SDL_Window *window, bool fullScreen) override {
        // The desktop variant covers the screen at its current mode instead of switching modes; 0
        // returns to a window.
        if (SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
        }
    }

    void maximize(SDL_Window *window) override { SDL_MaximizeWindow(window); }
    void setResizable(SDL_Window *window) override { SDL_SetWindowResizable(window, SDL_TRUE); }

    void restore(SDL_Window *window) override { SDL_RestoreWindow(window); }
};

} // namespace

WindowSystem &sdlWindowSystem() {
    // Built on the first call; all callers share this one object.
    static SDLWindowSystem system;
    return system;
}

} // namespace Vesmer
