// Test kit: the pixels of a real window on the X server (Xvfb under CTest). A
// redirected window's contents are kept off screen (Composite), so windows of
// tests running at the same time cannot cover each other.
#pragma once

#include <cstdint>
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

}  // namespace fh_test
