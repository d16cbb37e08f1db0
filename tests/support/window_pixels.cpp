/*
 * Reads back what X11 windows show, as 8-bit colour triples, and lists the titles of dialog
 * windows on the screen. The X connection passes between the functions as an untyped pointer,
 * either borrowed from an SDL window or opened separately, and the window as a plain number, with
 * null and 0 standing for failure. A window is normally redirected first, then polled: each round
 * captures the whole window and hands the pixels to the caller's check until it accepts them or
 * time runs out.
 */
#include "support/window_pixels.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <thread>

namespace fh_test {

namespace {

// A channel's value from its mask's place in the pixel.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no set bit for the loop below to stop at, and would be a zero divisor
    // afterwards.
    if (mask == 0) return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    // Scales the channel to 0..255 whatever its width: with mask 0xF800 and pixel 0x8000, the
    // shifts leave 31 and 16, giving 16 * 255 / 31 = 131.
    return static_cast<uint8_t>((pixel & mask) * 255 / mask);
}

}  // namespace

// The connection belongs to SDL, so it must not go to close_x_display. SDL needs the version
// filled in before it will answer the query.
void* window_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

// Null when no connection can be made; otherwise the caller ends it with close_x_display.
void* open_x_display() { return XOpenDisplay(nullptr); }

namespace {
// A window listed by the tree query can be gone by the time it is asked about (a box closing
// while the list is read); Xlib's default handler would end the process on that error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::vector<std::string> dialog_window_titles(void* display) {
    std::vector<std::string> titles;
    auto* x = static_cast<Display*>(display);
    if (x == nullptr) return titles;
    // Errors of earlier requests are delivered here, to the handler they were meant for, before
    // the process-wide handler is swapped.
    XSync(x, False);
    const XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom name_atom = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the root's direct children from the bottom of the stack up, which is also the order of
    // the titles.
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) {
        XSetErrorHandler(previous);
        return titles;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        // Only the first atom is read, so a window listing several types counts by its first one.
        const bool is_dialog = XGetWindowProperty(x, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &items,
                                                  &after, &value) == Success &&
                               value != nullptr && items == 1 && *reinterpret_cast<Atom*>(value) == dialog;
        if (value != nullptr) XFree(value);
        value = nullptr;
        // The title as the window's UTF-8 name.
        if (is_dialog && XGetWindowProperty(x, children[i], name_atom, 0, 1024, False, utf8, &actual, &format, &items,
                                            &after, &value) == Success &&
            value != nullptr && format == 8) {
            titles.emplace_back(reinterpret_cast<const char*>(value), items);
        }
        if (value != nullptr) XFree(value);
    }
    if (children != nullptr) XFree(children);
    // Errors of the requests above arrive by now, while they are still ignored.
    XSync(x, False);
    XSetErrorHandler(previous);
    return titles;
}

void close_x_display(void* display) {
    if (display != nullptr) XCloseDisplay(static_cast<Display*>(display));
}

uint64_t x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

bool redirect_window_on(void* display_pointer, uint64_t window) {
    Display* display = static_cast<Display*>(display_pointer);
    int event_base = 0, error_base = 0;
    if (display == nullptr || window == 0 || !XCompositeQueryExtension(display, &event_base, &error_base)) return false;
    // Gives the window off-screen storage while the server still draws it to the screen, so
    // covered parts keep their pixels. The redirection lasts no longer than the connection that
    // asked for it.
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    return true;
}

uint64_t redirect_window(SDL_Window* window) {
    const uint64_t id = x11_window_id(window);
    return redirect_window_on(window_display(window), id) ? id : 0;
}

std::vector<WindowPixel> window_pixels(uint64_t window, int& width, int& height, void* display_pointer) {
    Display* display = static_cast<Display*>(display_pointer);
    std::vector<WindowPixel> pixels;
    width = height = 0;
    XWindowAttributes attributes;
    if (display == nullptr || XGetWindowAttributes(display, window, &attributes) == 0) return pixels;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    width = attributes.width;
    height = attributes.height;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Rows run top to bottom, so texel (x, y) ends up at index y * width + x.
            pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                              channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

// An empty capture counts as not ready and never reaches `check`. The limit is tested only between
// rounds, so a slow round can overrun it; with 100 ms and the 20 ms pause, at most five rounds
// start.
bool wait_for_window(uint64_t window, void* display, const WindowCheck& check,
                     const std::function<void()>& before_each, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (before_each) before_each();
        int width = 0, height = 0;
        const std::vector<WindowPixel> pixels = window_pixels(window, width, height, display);
        if (!pixels.empty() && check(pixels, width, height)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace fh_test
