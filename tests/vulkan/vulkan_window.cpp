/*
 * Gives a presenting test a real X11 window, reads back what the server shows in it, and keeps the
 * server's own pointer out of the test's events. startTestVideo has to succeed first, since
 * everything after it relies on SDL's x11 driver. A TestWindow ties the SDL window to its X handle
 * and display, through which resize and waitFor reach the server. expectQuadrantPicture compares
 * each screenshot inside waitFor's callback and keeps the latest, so its gtest expectations judge
 * those same pixels. TestInput stands apart from the windows and replaces SDL's event filter for
 * as long as it lives.
 */
#include "vulkan_window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>

#include <X11/Xlib.h>

#include "support/window_pixels.h"

namespace Vesmer {

bool startTestVideo(std::string &reason) {
    static bool started = false;
    static std::string failure;
    // The first outcome is kept: once failure holds text, later calls return the same reason
    // without trying again.
    if (!started && failure.empty()) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure = std::string("SDL's video subsystem did not start (is an X display set?): ") + SDL_GetError();
        } else if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
            failure = std::string("SDL's video driver is ") + SDL_GetCurrentVideoDriver() + ", not x11";
        } else {
            started = true;
        }
    }
    reason = failure;
    return started;
}

TestWindow::TestWindow(int width, int height) {
    m_window = SDL_CreateWindow("vulkan test", 0, 0, width, height, SDL_WINDOW_RESIZABLE);
    // On this return the handle stays 0, as it does when redirection fails, and isValid turns
    // false.
    if (m_window == nullptr) {
        return;
    }
    m_handle = fh_test::redirect_window(m_window);
    if (m_handle != 0) {
        m_display = fh_test::window_display(m_window);
    }
}

TestWindow::~TestWindow() {
    if (m_window != nullptr) {
        SDL_DestroyWindow(m_window);
    }
}

void TestWindow::resize(int width, int height) {
    SDL_SetWindowSize(m_window, width, height);
    // SDL has only sent the request by now; XSync returns once the server has processed what this
    // connection sent.
    XSync(static_cast<Display *>(m_display), False);
}

namespace {

// An event SDL makes of the X server's pointer for a window under it.
bool fromThePointer(const SDL_Event &event) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return true;
    case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_ENTER || event.window.event == SDL_WINDOWEVENT_LEAVE;
    default:
        return false;
    }
}

} // namespace

TestInput::TestInput() {
    // SDL reports false when no filter is set; the null kept then means that every event passes.
    if (SDL_GetEventFilter(&m_filter, &m_filterUserdata) != SDL_TRUE) {
        m_filter = nullptr;
        m_filterUserdata = nullptr;
    }
    SDL_SetEventFilter(&TestInput::filter, this);
}

TestInput::~TestInput() {
    SDL_EventFilter current = nullptr;
    void *currentUserdata = nullptr;
    // A filter installed after this one is left in place.
    if (SDL_GetEventFilter(&current, &currentUserdata) == SDL_TRUE && current == &TestInput::filter &&
        currentUserdata == this) {
        SDL_SetEventFilter(m_filter, m_filterUserdata);
    }
}

bool TestInput::push(SDL_Event event) {
    // SDL runs the filter inside SDL_PushEvent, so the flag covers just that call; it is down
    // again before drain lets the server's pointer events in.
    m_pushing = true;
    const bool queued = SDL_PushEvent(&event) == 1;
    m_pushing = false;
    drain();
    return queued;
}

void TestInput::drain() {
    SDL_Event polled;
    // The body is empty because the filter has already seen each event by the time it is polled.
    while (SDL_PollEvent(&polled)) {
    }
}

int TestInput::filter(void *userdata, SDL_Event *event) {
    auto *self = static_cast<TestInput *>(userdata);
    if (!self->m_pushing && fromThePointer(*event)) {
        return 0;
    }
    return self->m_filter != nullptr ? self->m_filter(self->m_filterUserdata, event) : 1;
}

namespace {

std::vector<Rgba> rgbaPixels(const std::vector<fh_test::WindowPixel> &pixels) {
    std::vector<Rgba> rgba;
    rgba.reserve(pixels.size());
    for (const fh_test::WindowPixel &p : pixels) {
        rgba.push_back({p.r, p.g, p.b, 255});
    }
    return rgba;
}

} // namespace

bool TestWindow::waitFor(const std::function<bool(const std::vector<Rgba> &pixels, int width, int height)> &shown,
                         std::chrono::milliseconds limit) const {
    return fh_test::wait_for_window(m_handle, m_display,
        [&](const std::vector<fh_test::WindowPixel> &pixels, int width, int height) {
            return shown(rgbaPixels(pixels), width, height);
        },
        {}, limit);
}

void expectQuadrantPicture(const TestWindow &window, int width, int height, const RenderViewport &viewport,
                           const Rgba (&quadrants)[2][2], float margin) {
    const Rgba black = {0, 0, 0, 255};
    auto expected = [&](int x, int y, bool &judged) {
        // Pixel centres are measured from the viewport's corner. With x 10, width 100 and margin
        // 2, pixel 12 gives 2.5 and is judged as column 0, while pixel 59 gives 49.5, too near the
        // middle at 50.
        const float px = float(x) + 0.5f - viewport.x;
        const float py = float(y) + 0.5f - viewport.y;
        const bool inside = px >= 0.0f && py >= 0.0f && px < viewport.width && py < viewport.height;
        auto near = [&](float p, float size) {
            return std::fabs(p) < margin || std::fabs(p - size) < margin || std::fabs(p - size / 2.0f) < margin;
        };
        judged = !near(px, viewport.width) && !near(py, viewport.height);
        if (!inside) {
            return black;
        }
        return quadrants[py * 2.0f < viewport.height ? 0 : 1][px * 2.0f < viewport.width ? 0 : 1];
    };

    int shotWidth = 0;
    int shotHeight = 0;
    std::vector<Rgba> pixels;
    uint32_t wrong = 0;
    uint32_t judgedCount = 0;
    window.waitFor([&](const std::vector<Rgba> &shown, int shownWidth, int shownHeight) {
        pixels = shown;
        shotWidth = shownWidth;
        shotHeight = shownHeight;
        // A wrong size ends the wait at once, before pixels is indexed by the expected size.
        if (shotWidth != width || shotHeight != height) {
            return true;  // judged below
        }
        wrong = 0;
        judgedCount = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                bool judged = false;
                const Rgba want = expected(x, y, judged);
                if (judged) {
                    judgedCount++;
                    wrong += pixels[size_t(y) * width + x] != want;
                }
            }
        }
        return wrong == 0;
    });
    // ASSERT_EQ leaves the function, so the listing below runs only on a screenshot of the right
    // size.
    ASSERT_EQ(shotWidth, width);
    ASSERT_EQ(shotHeight, height);
    // Keeps a large margin from passing with little compared: a 64x64 picture filling its window
    // at margin 2 judges 56 * 56 = 3136 pixels, above the 2048 needed.
    EXPECT_GT(judgedCount, uint32_t(width * height / 2));
    EXPECT_EQ(wrong, 0u);
    for (int y = 0, shown = 0; y < height && wrong != 0 && shown < 8; y++) {
        for (int x = 0; x < width && shown < 8; x++) {
            bool judged = false;
            const Rgba want = expected(x, y, judged);
            if (judged && pixels[size_t(y) * width + x] != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixels[size_t(y) * width + x] << ", expected "
                              << want;
                shown++;
            }
        }
    }
}

} // namespace Vesmer
