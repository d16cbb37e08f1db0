// Test kit: the pixels of a real window on the X server (Xvfb under CTest). A
// redirected window's contents are kept off screen (Composite), so windows of
// tests running at the same time cannot cover each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace fh_test {

struct WindowPixel {
    uint8_t r, g, b;
};

// The window's X11 id after redirecting its contents off screen; 0 when it is
// no X11 window or the server has no Composite extension.
uint64_t redirect_window(SDL_Window* window);
// The window's pixels, row by row, as the server holds them; empty (sizes 0)
// when they cannot be read. `display` is an X display connection (null: SDL's).
std::vector<WindowPixel> window_pixels(uint64_t window, int& width, int& height, void* display = nullptr);
// SDL's X display connection of the window, or null; the window's X11 id, or 0.
void* window_display(SDL_Window* window);
uint64_t x11_window_id(SDL_Window* window);
// A connection of the caller's own to the X server (null when none), for
// threads other than SDL's; closed with close_x_display.
void* open_x_display();
void close_x_display(void* display);
// The titles of the dialog windows (window type _NET_WM_WINDOW_TYPE_DIALOG, as
// message boxes are) that are mapped on the connection's screen.
std::vector<std::string> dialog_window_titles(void* display);
// Redirects the X11 window through the given connection (any client may);
// false when the server has no Composite extension.
bool redirect_window_on(void* display, uint64_t window);

// A look at the window's pixels: true once they show what the caller waits for.
using WindowCheck = std::function<bool(const std::vector<WindowPixel>& pixels, int width, int height)>;
// Reads the window's pixels until `check` holds, calling `before_each` first
// each time when it is given. A presented picture reaches the window some time
// after the renderer is done with it (the driver hands it to the X server on a
// thread of its own, and a busy machine slows every step of the way), so a
// test waits for the picture it is about, never for a time. False once `limit`
// has passed, which only a picture that never comes reaches.
bool wait_for_window(uint64_t window, void* display, const WindowCheck& check,
                     const std::function<void()>& before_each = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace fh_test
