// Real windows for the presenting tests: SDL windows on the X server (Xvfb under CTest) whose
// contents the server keeps off screen (Composite redirection), so windows of tests running at
// the same time cannot cover each other, and screenshots of them through XGetImage.
#pragma once

#include "vulkan_drawing.h"

#include "rhi/render_types.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace Vesmer {

// Starts SDL's video subsystem for the process (once); false, with the reason, when there is no
// usable X display.
bool startTestVideo(std::string &reason);

class TestWindow {
public:
    TestWindow(int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    bool isValid() const { return m_window != nullptr && m_handle != 0; }
    SDL_Window *sdl() const { return m_window; }
    // The X11 window id.
    uint64_t handle() const { return m_handle; }

    // Resizes the window and waits until the server has done it.
    void resize(int width, int height);

    // Reads the window's pixels, row by row as the server holds them (alpha 255), until `shown`
    // holds: false once `limit` has passed (see fh_test::wait_for_window).
    bool waitFor(const std::function<bool(const std::vector<Rgba> &pixels, int width, int height)> &shown,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    SDL_Window *m_window = nullptr;
    void *m_display = nullptr;
    uint64_t m_handle = 0;
};

// The input of a test's window, and only it: every test's window lies at the top left of one X
// server, whose one real pointer rests wherever it was left (at first the screen's centre). As
// windows of the tests running at the same time map, close or resize under it, the server sends
// each window enter, leave and motion events of that pointer, which would race the test's own
// events at the application and tell it where a pointer the test never moved went. From
// construction on, the SDL event filter in place then (the application's) sees pointer events,
// window enter and leave included, only when the test pushes them here; the server's are dropped
// before it. The test pumps events and pushes them on one thread.
class TestInput {
public:
    TestInput();
    // The filter wrapped is SDL's again, if this one still is.
    ~TestInput();
    TestInput(const TestInput &) = delete;
    TestInput &operator=(const TestInput &) = delete;

    // Pushes the event through the filter and empties SDL's queue: true when the filter let the
    // event into the queue.
    bool push(SDL_Event event);
    // Lets SDL read what the server sent and empties its queue.
    void drain();

private:
    static int filter(void *userdata, SDL_Event *event);

    int (*m_filter)(void *, SDL_Event *) = nullptr;
    void *m_filterUserdata = nullptr;
    std::atomic<bool> m_pushing{false};
};

// Waits until the window, of the given size, shows a picture of four coloured quadrants
// (`quadrants[row][column]`) filling `viewport` on black, then judges it with gtest expectations.
// Pixels near an edge of the picture or of a quadrant are not judged: the picture's last texel row
// and column are black by design, and minification picks either neighbour at an edge. The driver
// hands images to the server on a thread of its own, so the picture may show a little after the
// present; the wait is bounded far beyond any normal delay.
void expectQuadrantPicture(const TestWindow &window, int width, int height, const RenderViewport &viewport,
                           const Rgba (&quadrants)[2][2], float margin = 2.0f);

} // namespace Vesmer
