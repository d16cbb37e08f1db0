// A window system of the test's own: one window described by fields the test sets, every call
// that changes it logged.
#pragma once

#include "common/window_system.h"

#include <string>
#include <vector>

namespace Vesmer {

// Joins the four numbers with commas and no spaces, so {100, 50, 1280, 960} gives
// "100,50,1280,960"; the logged createWindow and setWindowRect entries end in this text.
inline std::string rectText(const WindowSystem::Rect &rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + "," + std::to_string(rect.width) + "," +
        std::to_string(rect.height);
}

class FakeWindowSystem final : public WindowSystem {
public:
    // A test makes the window unknown by asking for a handle other than the field's current value,
    // which gives null.
    SDL_Window *findWindow(uint64_t windowHandle) override {
        return windowHandle == handle ? window : nullptr;
    }
    SDL_Window *createWindow(const char *title, const Rect &created) override {
        // The entry is logged and the rectangle taken over even when a test has set `window` to
        // null to stand for a failed creation.
        calls.push_back(std::string("createWindow ") + title + " " + rectText(created));
        rect = created;
        return window;
    }
    void destroyWindow(SDL_Window *) override { calls.push_back("destroyWindow"); }
    bool displayBounds(int32_t displayIndex, Rect &bounds) override {
        // Display 0 is the one display there is; for another index the bounds are cleared as well
        // as false returned.
        bounds = displayIndex == 0 ? display0 : Rect{};
        return displayIndex == 0;
    }
    RenderWindow nativeWindow(SDL_Window *) override { return {this, handle}; }
    bool displayRefreshRate(SDL_Window *, int32_t &hertz) override {
        // The rate is written even when modeReadable is false, so a caller has to look at the
        // result before using it.
        hertz = refreshRate;
        return modeReadable;
    }
    Rect windowRect(SDL_Window *) override { return rect; }
    void setWindowRect(SDL_Window *, const Rect &newRect) override {
        calls.push_back("setWindowRect " + rectText(newRect));
        rect = newRect;
    }
    bool isMaximized(SDL_Window *) override { return maximized; }
    void setFullScreen(SDL_Window *, bool on) override {
        calls.push_back(on ? "setFullScreen on" : "setFullScreen off");
        // Turning full screen off leaves the rectangle at display0's size until setWindowRect is
        // called.
        if (on) {
            rect = display0;
        }
    }
    void maximize(SDL_Window *) override {
        calls.push_back("maximize");
        // Just the flag changes here; windowRect goes on giving the old rectangle.
        maximized = true;
    }
    void restore(SDL_Window *) override {
        calls.push_back("restore");
        maximized = false;
    }
    void setResizable(SDL_Window *) override { calls.push_back("setResizable"); }

    // Never dereferenced: only told apart from none.
    SDL_Window *window = reinterpret_cast<SDL_Window *>(0x1000);
    uint64_t handle = 0x400001;
    Rect display0 = {0, 0, 1920, 1080};
    Rect rect = {100, 50, 1280, 960};
    bool maximized = false;
    int32_t refreshRate = 60;
    bool modeReadable = true;
    std::vector<std::string> calls;
};

} // namespace Vesmer
